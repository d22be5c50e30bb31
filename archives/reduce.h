// PKZIP's Reduce (ZIP methods 2 to 5, compression factors 1 to 4): bytes drawn
// through per-byte follower sets, then expanded as DLE-escaped back references.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace korvo::archives {

// Appends the first min(originalSize, limit) bytes that `packed` expands to
// with compression factor `factor` (1 to 4: method 2 to 5); false when the
// stream is damaged or ends before them.
bool decodeReduce(std::span<const std::uint8_t> packed, std::size_t originalSize,
                  std::size_t limit, int factor, std::string& out);

}  // namespace korvo::archives
