// The old RAR reader on any bytes, and its two decoders on the same bytes as
// a packed stream: each must end, stay within its bounds and keep the
// description rule (at most kDescriptionCap bytes, nothing on failure).
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "archives/rar_old.h"
#include "archives/rar_unpack15.h"
#include "archives/rar_unpack20.h"
#include "archives/source.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace korvo::archives;
  MemorySource source(data, size);
  std::string description = "untouched";
  const ReadResult result = readOldRarDescription(source, description);
  if (result == ReadResult::kFound && description.size() > kDescriptionCap) std::abort();
  if (result != ReadResult::kFound && description != "untouched") std::abort();

  const std::span<const std::uint8_t> packed(data, size);
  std::string out;
  decodeRar15(packed, kDescriptionCap, kDescriptionCap, out);
  if (out.size() > kDescriptionCap) std::abort();
  out.clear();
  decodeRar20(packed, kDescriptionCap, 4096, out);
  if (out.size() > 4096) std::abort();
  return 0;
}
