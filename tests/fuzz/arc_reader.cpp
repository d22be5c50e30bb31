// The ARC and PAK reader over any bytes, and each of its method decoders over
// any stream: the first byte picks which (0 the whole reader, else method
// byte % 12), the next two the claimed original size in KiB.
#include <cstddef>
#include <cstdint>
#include <string>

#include "archives/arc.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const int mode = data[0] % 12;
  const std::size_t originalSize =
      static_cast<std::size_t>(data[1] | data[2] << 8) * 1024 + data[2];
  std::string out;
  if (mode == 0) {
    korvo::archives::MemorySource source(data + 3, size - 3);
    korvo::archives::readArcDescription(source, out);
    if (out.size() > korvo::archives::kDescriptionCap) __builtin_trap();
    return 0;
  }
  korvo::archives::decodeArcMethod(mode, {data + 3, size - 3}, originalSize,
                                   korvo::archives::kDescriptionCap, out);
  if (out.size() > korvo::archives::kDescriptionCap || out.size() > originalSize) __builtin_trap();
  return 0;
}
