#include "archives/distill.h"

#include <algorithm>
#include <array>
#include <vector>

#include "archives/arc_stages.h"

namespace korvo::archives {
namespace {

// The fixed code of a distance's high six bits: each row is the code's length
// and its bits, the first bit read in the lowest place.
struct DistanceCode {
  std::uint8_t length;
  std::uint8_t bits;
};
constexpr std::array<DistanceCode, 64> kDistanceCodes = {{
    {3, 0x00}, {4, 0x02}, {4, 0x04}, {4, 0x0C}, {5, 0x01}, {5, 0x06}, {5, 0x0A}, {5, 0x0E},
    {5, 0x11}, {5, 0x16}, {5, 0x1A}, {5, 0x1E}, {6, 0x05}, {6, 0x09}, {6, 0x0D}, {6, 0x15},
    {6, 0x19}, {6, 0x1D}, {6, 0x25}, {6, 0x29}, {6, 0x2D}, {6, 0x35}, {6, 0x39}, {6, 0x3D},
    {7, 0x03}, {7, 0x07}, {7, 0x0B}, {7, 0x13}, {7, 0x17}, {7, 0x1B}, {7, 0x23}, {7, 0x27},
    {7, 0x2B}, {7, 0x33}, {7, 0x37}, {7, 0x3B}, {7, 0x43}, {7, 0x47}, {7, 0x4B}, {7, 0x53},
    {7, 0x57}, {7, 0x5B}, {7, 0x63}, {7, 0x67}, {7, 0x6B}, {7, 0x73}, {7, 0x77}, {7, 0x7B},
    {8, 0x0F}, {8, 0x1F}, {8, 0x2F}, {8, 0x3F}, {8, 0x4F}, {8, 0x5F}, {8, 0x6F}, {8, 0x7F},
    {8, 0x8F}, {8, 0x9F}, {8, 0xAF}, {8, 0xBF}, {8, 0xCF}, {8, 0xDF}, {8, 0xEF}, {8, 0xFF},
}};

constexpr std::size_t kWindow = 8192;
constexpr int kMinNodes = 2;
constexpr int kMaxNodes = 0x274;
constexpr int kMaxDepth = 64;
constexpr int kEnd = 256;

bool readDistanceCode(ArcLsbReader& bits, int& symbol) {
  std::uint32_t value = 0;
  for (int length = 1; length <= 8; ++length) {
    std::uint32_t bit;
    if (!bits.read(1, bit)) return false;
    value |= bit << (length - 1);
    for (std::size_t i = 0; i < kDistanceCodes.size(); ++i) {
      if (kDistanceCodes[i].length == length && kDistanceCodes[i].bits == value) {
        symbol = static_cast<int>(i);
        return true;
      }
    }
  }
  return false;
}

// The low bits sent with a distance: as many as reach back to the start.
int extraDistanceBits(std::size_t position) {
  int extra = 0;
  while (extra < 7 && position >= (std::size_t{0x40} << extra) - 0x3C) ++extra;
  return extra;
}

}  // namespace

bool decodeDistilled(std::span<const std::uint8_t> packed, std::size_t originalSize,
                     std::size_t limit, std::string& out) {
  const std::size_t wanted = std::min(originalSize, limit);
  if (wanted == 0) return true;
  if (packed.size() < 3) return false;
  const int nodeCount = packed[0] | packed[1] << 8;
  const int entryBits = packed[2];
  if (nodeCount < kMinNodes || nodeCount > kMaxNodes || entryBits < 1 || entryBits > 16) {
    return false;
  }
  ArcLsbReader bits(packed.subspan(3));
  // Entries below nodeCount are inner nodes (the two children at n and n+1),
  // the rest leaves of the symbol entry - nodeCount; the root is nodeCount-2.
  std::vector<int> tree(static_cast<std::size_t>(nodeCount));
  for (int& entry : tree) {
    std::uint32_t value;
    if (!bits.read(entryBits, value)) return false;
    entry = static_cast<int>(value);
  }

  OutputSink output(out, wanted);
  std::array<std::uint8_t, kWindow> window;
  window.fill(0x20);
  std::size_t position = 0;
  auto emit = [&](std::uint8_t byte) {
    window[position % kWindow] = byte;
    ++position;
    return output.put(byte);
  };
  for (;;) {
    int node = nodeCount - 2;
    for (int depth = 0; node < nodeCount; ++depth) {
      std::uint32_t bit;
      if (depth == kMaxDepth || !bits.read(1, bit)) return false;
      const std::size_t at = static_cast<std::size_t>(node) + bit;
      if (at >= tree.size()) return false;
      node = tree[at];
    }
    const int symbol = node - nodeCount;
    if (symbol < 256) {
      if (!emit(static_cast<std::uint8_t>(symbol))) break;
      continue;
    }
    if (symbol == kEnd) break;
    const int length = symbol - 257 + 3;
    int high;
    if (!readDistanceCode(bits, high)) return false;
    const int extra = extraDistanceBits(position);
    std::uint32_t low = 0;
    if (extra > 0 && !bits.read(extra, low)) return false;
    const std::size_t distance = (static_cast<std::size_t>(high) << extra) + low + 1;
    bool more = true;
    for (int i = 0; i < length && more; ++i) {
      // A distance before the start reaches into a window of spaces.
      more = emit(window[(position - distance) % kWindow]);
    }
    if (!more) break;
  }
  return output.full();
}

}  // namespace korvo::archives
