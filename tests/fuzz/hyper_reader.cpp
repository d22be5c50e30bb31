// The Hyper reader on any bytes, and its packed method on its own (where no
// checksum stands in front of it): an input that starts 1Ah or "MZ" is an
// archive; any other is a selector byte, the original size (2 bytes) and a
// packed stream. The description is never more than kDescriptionCap.
#include <cstdlib>
#include <string>

#include "archives/hyper.h"
#include "archives/hyper_method.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace korvo::archives;
  std::string description;
  if (size > 0 && (data[0] == 0x1A || data[0] == 'M')) {
    MemorySource source(data, size);
    readHyperDescription(source, description);
  } else if (size >= 3) {
    const std::size_t originalSize = data[1] | static_cast<std::size_t>(data[2]) << 8;
    decodeHyper({data + 3, size - 3}, originalSize, kDescriptionCap, description, 0x26);
  }
  if (description.size() > kDescriptionCap) std::abort();
  return 0;
}
