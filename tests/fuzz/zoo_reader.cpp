// The Zoo reader over any bytes, and its LZW decoder over any stream: an odd
// first byte feeds the decoder (the next two bytes the claimed original size
// in KiB), an even one the whole reader.
#include <cstddef>
#include <cstdint>
#include <string>

#include "archives/arc_lzw.h"
#include "archives/zoo.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  std::string out;
  if ((data[0] & 1) == 0) {
    korvo::archives::MemorySource source(data + 1, size - 1);
    korvo::archives::readZooDescription(source, out);
    if (out.size() > korvo::archives::kDescriptionCap) __builtin_trap();
    return 0;
  }
  const std::size_t originalSize =
      static_cast<std::size_t>(data[1] | data[2] << 8) * 1024 + data[2];
  korvo::archives::decodeZooLzw({data + 3, size - 3}, originalSize,
                                korvo::archives::kDescriptionCap, out);
  if (out.size() > korvo::archives::kDescriptionCap || out.size() > originalSize) __builtin_trap();
  return 0;
}
