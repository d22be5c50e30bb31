// The search through 255-byte windows with any word (up to 255 bytes) in any
// description, checked against a plain search of the whole upper-cased text:
// the windows must find the word wherever it occurs, and nowhere else.
#include <string>

#include "fuzz_input.h"
#include "catalog/capture.h"
#include "base/text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  korvo::fuzz::Input input(data, size);
  const korvo::ShortString word(input.piece(255));
  const std::string_view text = input.rest(korvo::kMaxDescriptionRead);
  const bool found =
      korvo::searchDescription(text.data(), static_cast<std::int32_t>(text.size()), word);
  // An empty word is never searched for (no /S: means no search), and an empty
  // description has no window to hold even that.
  if (word.empty()) return 0;
  std::string upper(text);
  korvo::upperBytes(upper.data(), upper.size());
  if (found != (upper.find(word.view()) != std::string::npos)) std::abort();
  return 0;
}
