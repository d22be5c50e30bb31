// The LZW methods of ARC, PAK and Zoo: ARC 4's crunching (fixed 12-bit codes
// into a hashed string table, methods 5 to 7), Unix compress's dynamic codes
// as ARC 5 crunches (method 8) and squashes (method 9), Zoo's own variant
// (method 1) and PAK's crushing (method 10).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace korvo::archives {

// Each decoder appends at most min(originalSize, limit) bytes to `out` and
// answers false when the stream is damaged or ends before that many.

// ARC 4: method 5 (old hash, no run-length stage), 6 (old hash) and 7 (the
// faster hash of ARC 4.6), the last two followed by the 90h run-length stage.
enum class CrunchHash { kOld, kFast };
bool decodeCrunched(std::span<const std::uint8_t> packed, std::size_t originalSize,
                    std::size_t limit, std::string& out, CrunchHash hash, bool runLength);

// compress in block mode: 9-bit codes growing to `maxBits`, code 256 clears the
// table. ARC's method 8 is maxBits 12 with the run-length stage (its leading
// bits byte already taken off), method 9 is maxBits 13 without.
bool decodeCompressed(std::span<const std::uint8_t> packed, std::size_t originalSize,
                      std::size_t limit, std::string& out, int maxBits, bool runLength);

// Zoo's method 1: 9- to 13-bit codes, 256 clears, 257 ends the stream.
bool decodeZooLzw(std::span<const std::uint8_t> packed, std::size_t originalSize, std::size_t limit,
                  std::string& out);

// PAK's crushing: LZW into a table of 8192 strings with codes of 1 to 13 bits,
// a literal flag while literals are frequent, the least used strings replaced
// once the table is full, then the run-length stage.
bool decodeCrushed(std::span<const std::uint8_t> packed, std::size_t originalSize,
                   std::size_t limit, std::string& out);

}  // namespace korvo::archives
