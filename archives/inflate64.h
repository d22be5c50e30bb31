// Inflate for Deflate (ZIP method 8) and Deflate64 (method 9, PKWARE's
// "enhanced deflate"): a 64 KiB window, length code 285 with 16 extra bits
// (lengths 3 to 65538) and distance codes 30 and 31.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace korvo::archives {

// Appends the first min(originalSize, limit) bytes of the raw stream
// `packed`: Deflate64 when `deflate64`, else plain Deflate. False when the
// stream is damaged or ends (final block and all) before them.
bool decodeInflate(std::span<const std::uint8_t> packed, std::size_t originalSize,
                   std::size_t limit, bool deflate64, std::string& out);

}  // namespace korvo::archives
