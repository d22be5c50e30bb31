// PKZIP's Implode (ZIP method 6): a 4 KiB or 8 KiB sliding dictionary whose
// literals, lengths and distances are coded by two or three Shannon-Fano trees
// stored at the start of the data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace korvo::archives {

// Appends the first min(originalSize, limit) bytes that `packed` expands to;
// `bigDictionary` (general purpose bit 1) selects 8 KiB, `literalTree` (bit 2)
// three trees. False when the stream is damaged or ends before them.
bool decodeImplode(std::span<const std::uint8_t> packed, std::size_t originalSize,
                   std::size_t limit, bool bigDictionary, bool literalTree,
                   std::string& out);

}  // namespace korvo::archives
