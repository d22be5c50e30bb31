// AMGC's block decoder straight on any bytes: the first byte picks fixed
// codes (odd) or each block's own, the rest is a member's blocks, each a
// method byte, a 2-byte length and its payload. A block never yields more
// than twice its length (CR LF from CR) nor takes more bytes than it has.
#include <cstdlib>
#include <span>
#include <string>

#include "archives/amgc_method.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  korvo::archives::AmgcBlockDecoder decoder((data[0] & 1) != 0);
  std::span<const std::uint8_t> rest(data + 1, size - 1);
  while (rest.size() >= 3) {
    const std::uint8_t method = rest[0];
    const std::size_t length = rest[1] | static_cast<std::size_t>(rest[2]) << 8;
    rest = rest.subspan(3);
    std::string block;
    const auto taken = decoder.decodeBlock(method, length, rest, block);
    if (!taken) break;
    if (*taken > rest.size() || block.size() > 2 * length) std::abort();
    rest = rest.subspan(*taken);
  }
  return 0;
}
