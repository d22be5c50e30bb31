#include "catalog/capture.h"

#include <algorithm>
#include <cstring>

#include "catalog/file_ops.h"
#include "catalog/run_end.h"
#include "base/text.h"

namespace korvo {
namespace {

constexpr std::int32_t kWindow = 255;

// Reads the whole description with one read; a description larger than the
// buffer allows is read up to what fits with the CR LF still to come.
void readDescription(RunState& state) {
  dos::Handle handle;
  const PathString name(state.descriptionPath);  // as the existence test used it
  if (const dos::Error error = dos::openFile(name.view(), handle)) {
    endRunWithError(error);
  }
  std::int64_t size = 0;
  if (const dos::Error error = dos::fileSize(handle, size)) endRunWithError(error);
  const auto wanted =
      static_cast<std::uint32_t>(std::min<std::int64_t>(size, kMaxDescriptionRead));
  std::uint32_t got = 0;
  if (const dos::Error error = dos::readFile(handle, state.description.bytes.data(), wanted, got)) {
    endRunWithError(error);
  }
  if (got != wanted) endRunWithError(kShortRead);
  state.description.length = static_cast<std::int32_t>(got);
  if (const dos::Error error = dos::closeFile(handle)) endRunWithError(error);
}

}  // namespace

bool searchDescription(const char* bytes, std::int32_t length, const ShortString& word) {
  const auto wordLength = static_cast<std::int32_t>(word.length());
  // Neighbouring windows overlap by 10 plus the word's length, so every
  // occurrence lies whole in one of them. A word too long for that overlap
  // advances by one byte, so the search still ends and still finds it.
  const std::int32_t advance = std::max<std::int32_t>(1, kWindow - 10 - wordLength);
  char window[kWindow];
  for (std::int32_t position = 0; position < length; position += advance) {
    const std::int32_t count = std::min(kWindow, length - position);
    std::memcpy(window, bytes + position, static_cast<std::size_t>(count));
    upperBytes(window, static_cast<std::size_t>(count));
    if (std::string_view(window, static_cast<std::size_t>(count)).find(word.view()) !=
        std::string_view::npos) {
      return true;
    }
  }
  return false;
}

bool captureDescription(RunState& state, std::string_view fullName) {
  ArchiveVisit& visit = state.visit;
  const RunOptions& options = state.options;
  if (visit.extracted) {
    visit.qualifies = true;
    if (fileExists(state.descriptionPath.view())) {
      readDescription(state);
      if (!options.searchWord.empty() &&
          !searchDescription(state.description.bytes.data(), state.description.length,
                             options.searchWord)) {
        visit.qualifies = false;
      }
    } else {
      std::memcpy(state.description.bytes.data(), kNoDescriptionText.data(),
                  kNoDescriptionText.size());
      state.description.length = static_cast<std::int32_t>(kNoDescriptionText.size());
      if (!options.searchWord.empty()) visit.qualifies = false;
      if (options.noEmpty) visit.qualifies = false;
    }
  }
  pulseTick(state.screen);
  drawText(state.screen, PathString(fullName).view(), 1, 10, 0);
  return visit.qualifies;
}

}  // namespace korvo
