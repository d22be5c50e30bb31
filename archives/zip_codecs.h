// The ZIP methods whose format is exactly a library's: Deflate (zlib), bzip2
// (libbz2) and LZMA (liblzma, behind ZIP's own four-byte header).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace korvo::archives {

// Each appends the first min(originalSize, limit) bytes that `packed` expands
// to, and is false when the stream is damaged or ends before them.

// Method 8: a raw Deflate stream.
bool decodeDeflate(std::span<const std::uint8_t> packed, std::size_t originalSize,
                   std::size_t limit, std::string& out);
// Method 12: a bzip2 stream ("BZh" and its blocks).
bool decodeBzip2(std::span<const std::uint8_t> packed, std::size_t originalSize,
                 std::size_t limit, std::string& out);
// Method 14: version (2 bytes), properties size (2, LE, 5), the LZMA
// properties, then the raw LZMA stream, with or without an end marker.
bool decodeZipLzma(std::span<const std::uint8_t> packed, std::size_t originalSize,
                   std::size_t limit, std::string& out);

}  // namespace korvo::archives
