// BSArc's PPM decoder straight on any bytes: the first byte picks block mode
// (odd: one model through every member), the next two the size of each
// member; the rest is cut into members of the sizes the following bytes
// give. No member yields more than it was asked for.
#include <cstdlib>
#include <span>
#include <string>

#include "archives/bsarc_ppm.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const bool blockMode = (data[0] & 1) != 0;
  const std::size_t originalSize = data[1] | static_cast<std::size_t>(data[2]) << 8;
  korvo::archives::BsarcPpmDecoder decoder(blockMode);
  std::span<const std::uint8_t> rest(data + 3, size - 3);
  while (rest.size() >= 2) {
    const std::size_t packed = std::min<std::size_t>(rest[0] | rest[1] << 8, rest.size() - 2);
    const auto member = rest.subspan(2, packed);
    rest = rest.subspan(2 + packed);
    std::string out;
    const bool last = rest.size() < 2;
    const bool ok = decoder.decodeMember(member, originalSize, originalSize, blockMode && !last, out);
    if (out.size() > originalSize) std::abort();
    if (!ok) break;
  }
  return 0;
}
