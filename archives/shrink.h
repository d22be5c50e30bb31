// PKZIP's Shrink (ZIP method 1): LZW with codes of 9 to 13 bits whose width
// and partial clearing the compressor signals through code 256.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace korvo::archives {

// Appends the first min(originalSize, limit) bytes that `packed` expands to;
// false when the stream is damaged or ends before them.
bool decodeShrink(std::span<const std::uint8_t> packed, std::size_t originalSize,
                  std::size_t limit, std::string& out);

}  // namespace korvo::archives
