#include "archives/squeeze.h"

#include <algorithm>
#include <array>

#include "archives/arc_stages.h"

namespace korvo::archives {

bool decodePacked(std::span<const std::uint8_t> packed, std::size_t originalSize, std::size_t limit,
                  std::string& out) {
  const std::size_t wanted = std::min(originalSize, limit);
  if (wanted == 0) return true;
  OutputSink output(out, wanted);
  Rle90Sink rle(output);
  for (const std::uint8_t byte : packed) {
    if (!rle.put(byte)) break;
  }
  return output.full() && !rle.damaged();
}

namespace {

// A tree of at most 256 nodes holds the 257 symbols (256 bytes and the end).
constexpr int kMaxNodes = 256;
constexpr int kEndSymbol = 256;

}  // namespace

bool decodeSqueezed(std::span<const std::uint8_t> packed, std::size_t originalSize,
                    std::size_t limit, std::string& out) {
  const std::size_t wanted = std::min(originalSize, limit);
  if (wanted == 0) return true;
  if (packed.size() < 2) return false;
  const int nodeCount = packed[0] | packed[1] << 8;
  if (nodeCount > kMaxNodes) return false;
  const std::size_t treeBytes = 2 + static_cast<std::size_t>(nodeCount) * 4;
  if (packed.size() < treeBytes) return false;
  // Each node has two children: a node index (0 or more) or a leaf -(symbol+1).
  // An empty tree stands for an empty file: its root leads to the end at once.
  std::array<std::int16_t, 2 * kMaxNodes> children;
  children[0] = children[1] = -(kEndSymbol + 1);
  for (int i = 0; i < 2 * nodeCount; ++i) {
    const std::size_t at = 2 + static_cast<std::size_t>(i) * 2;
    children[static_cast<std::size_t>(i)] =
        static_cast<std::int16_t>(packed[at] | packed[at + 1] << 8);
  }
  for (int i = 0; i < 2 * std::max(nodeCount, 1); ++i) {
    const int child = children[static_cast<std::size_t>(i)];
    if (child >= std::max(nodeCount, 1) || child < -(kEndSymbol + 1)) return false;
  }

  OutputSink output(out, wanted);
  Rle90Sink rle(output);
  ArcLsbReader bits(packed.subspan(treeBytes));
  for (;;) {
    int node = 0;
    // A path longer than the node count walks a loop: the tree is damaged.
    int steps = 0;
    while (node >= 0) {
      if (++steps > kMaxNodes + 1) return false;
      std::uint32_t bit;
      if (!bits.read(1, bit)) return false;
      node = children[static_cast<std::size_t>(2 * node) + bit];
    }
    const int symbol = -(node + 1);
    if (symbol == kEndSymbol) break;
    if (!rle.put(static_cast<std::uint8_t>(symbol))) break;
  }
  return output.full() && !rle.damaged();
}

}  // namespace korvo::archives
