// PAK's distilling (method 11): LZ77 over an 8 KiB window, the literals,
// lengths and the end in one Huffman tree sent ahead of the data, the high
// bits of each distance in a fixed code and as many low bits as the output so
// far can need.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace korvo::archives {

// Appends at most min(originalSize, limit) bytes to `out`; false when the
// stream is damaged or ends before that many.
bool decodeDistilled(std::span<const std::uint8_t> packed, std::size_t originalSize,
                     std::size_t limit, std::string& out);

}  // namespace korvo::archives
