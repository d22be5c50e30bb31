// ARC's oldest methods: packing (the run-length stage alone, method 3) and
// squeezing (a Huffman tree ahead of the codes, then the run-length stage,
// method 4, as in the CP/M and DOS SQ programs).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace korvo::archives {

// Each decoder appends at most min(originalSize, limit) bytes to `out` and
// answers false when the stream is damaged or ends before that many.
bool decodePacked(std::span<const std::uint8_t> packed, std::size_t originalSize, std::size_t limit,
                  std::string& out);
bool decodeSqueezed(std::span<const std::uint8_t> packed, std::size_t originalSize,
                    std::size_t limit, std::string& out);

}  // namespace korvo::archives
