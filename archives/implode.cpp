#include "archives/implode.h"

#include <algorithm>
#include <array>

#include "archives/lsb_bit_reader.h"

namespace korvo::archives {

namespace {

constexpr int kLongest = 16;

// A Shannon-Fano tree as PKZIP builds it: codes handed out from the longest
// length up, counting down from all ones, and stored bit-reversed. Read bit by
// bit, that is the canonical code of the same lengths with every bit
// inverted, so it decodes as a canonical code of the inverted bits.
struct Tree {
  std::array<std::uint16_t, kLongest + 1> count{};
  std::array<std::uint16_t, 256> symbol{};
};

// The tree's lengths, run-length coded in `in`: a byte count less one, then
// bytes of (values at this length less one) << 4 | (length less one).
bool readTree(LsbBitReader& in, std::size_t values, Tree& tree) {
  std::array<std::uint8_t, 256> length{};
  const std::uint32_t bytes = in.bits(8) + 1;
  std::size_t filled = 0;
  for (std::uint32_t i = 0; i < bytes; ++i) {
    const std::uint32_t byte = in.bits(8);
    const std::uint32_t run = (byte >> 4) + 1;
    if (filled + run > values) return false;
    for (std::uint32_t k = 0; k < run; ++k)
      length[filled++] = static_cast<std::uint8_t>((byte & 15) + 1);
  }
  if (in.overrun() || filled != values) return false;

  for (std::size_t v = 0; v < values; ++v) ++tree.count[length[v]];
  // A complete prefix code only: anything else was not built as above.
  std::uint32_t room = 1;
  for (int len = 1; len <= kLongest; ++len) {
    room <<= 1;
    if (tree.count[static_cast<std::size_t>(len)] > room) return false;
    room -= tree.count[static_cast<std::size_t>(len)];
  }
  if (room != 0) return false;

  std::array<std::uint16_t, kLongest + 2> offset{};
  for (int len = 1; len <= kLongest; ++len)
    offset[static_cast<std::size_t>(len) + 1] = static_cast<std::uint16_t>(
        offset[static_cast<std::size_t>(len)] + tree.count[static_cast<std::size_t>(len)]);
  for (std::size_t v = 0; v < values; ++v)
    tree.symbol[offset[length[v]]++] = static_cast<std::uint16_t>(v);
  return true;
}

std::uint32_t decodeSymbol(LsbBitReader& in, const Tree& tree) {
  std::uint32_t code = 0;
  std::uint32_t first = 0;
  std::uint32_t index = 0;
  for (int len = 1; len <= kLongest; ++len) {
    code |= in.bit() ^ 1u;
    const std::uint32_t count = tree.count[static_cast<std::size_t>(len)];
    if (code - first < count) return tree.symbol[index + code - first];
    index += count;
    first = (first + count) << 1;
    code <<= 1;
  }
  return 0;  // unreachable for a complete code
}

}  // namespace

bool decodeImplode(std::span<const std::uint8_t> packed, std::size_t originalSize,
                   std::size_t limit, bool bigDictionary, bool literalTree, std::string& out) {
  const std::size_t want = std::min(originalSize, limit);
  if (want == 0) return true;

  LsbBitReader in(packed);
  Tree literals;
  Tree lengths;
  Tree distances;
  if (literalTree && !readTree(in, 256, literals)) return false;
  if (!readTree(in, 64, lengths) || !readTree(in, 64, distances)) return false;

  const std::size_t base = out.size();
  out.resize(base + want);
  char* const dst = out.data() + base;
  const int lowBits = bigDictionary ? 7 : 6;
  const std::uint32_t shortest = literalTree ? 3 : 2;
  std::size_t done = 0;

  while (done < want && !in.overrun()) {
    if (in.bit() != 0) {
      const std::uint32_t c = literalTree ? decodeSymbol(in, literals) : in.bits(8);
      dst[done++] = static_cast<char>(c);
      continue;
    }
    const std::uint32_t low = in.bits(lowBits);
    const std::size_t distance = ((decodeSymbol(in, distances) << lowBits) | low) + 1;
    std::uint32_t length = decodeSymbol(in, lengths) + shortest;
    if (length == 63 + shortest) length += in.bits(8);
    if (in.overrun()) break;
    // Bytes before the start of the output read as zeros.
    const std::size_t count = std::min<std::size_t>(length, want - done);
    for (std::size_t i = 0; i < count; ++i, ++done)
      dst[done] = done >= distance ? dst[done - distance] : '\0';
  }
  if (done < want || in.overrun()) {
    out.resize(base);
    return false;
  }
  return true;
}

}  // namespace korvo::archives
