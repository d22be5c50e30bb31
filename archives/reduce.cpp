/*
 * Undoes two layers in one loop: a follower-set stage yields one byte at a time, and a four-state
 * machine turns those bytes into literals or back references. The sets must be read in full first,
 * since the packed bytes follow them in the same bit stream. Output is sized up front and cut back
 * to its old length if decoding stops early.
 */
#include "archives/reduce.h"

#include <algorithm>
#include <array>

#include "archives/lsb_bit_reader.h"

namespace korvo::archives {

namespace {

constexpr std::uint8_t kDle = 144;
constexpr std::uint32_t kMostFollowers = 32;

struct FollowerSet {
  std::uint8_t size = 0;
  std::uint8_t indexBits = 0;
  std::array<std::uint8_t, kMostFollowers> bytes;
};

// Bits of an index into a set of `size` followers: enough for size - 1, and
// at least one.
std::uint8_t indexBitsFor(std::uint32_t size) {
  // Sizes 0, 1 and 2 give 1 bit, 5 gives 3, and 32 gives 5.
  std::uint8_t bits = 1;
  while ((1u << bits) < size) ++bits;
  return bits;
}

}  // namespace

bool decodeReduce(std::span<const std::uint8_t> packed, std::size_t originalSize, std::size_t limit,
                  int factor, std::string& out) {
  if (factor < 1 || factor > 4) return false;
  const std::size_t want = std::min(originalSize, limit);
  if (want == 0) return true;

  LsbBitReader in(packed);
  // The sets come first, the one of byte 255 first.
  std::array<FollowerSet, 256> sets;
  for (int j = 255; j >= 0; --j) {
    FollowerSet& set = sets[static_cast<std::size_t>(j)];
    const std::uint32_t size = in.bits(6);
    if (size > kMostFollowers) return false;
    set.size = static_cast<std::uint8_t>(size);
    set.indexBits = indexBitsFor(size);
    for (std::uint32_t i = 0; i < size; ++i) set.bytes[i] = static_cast<std::uint8_t>(in.bits(8));
  }
  if (in.overrun()) return false;

  const std::size_t base = out.size();
  out.resize(base + want);
  char* const dst = out.data() + base;
  // The factor splits the byte after DLE: with factor 2 the low 6 bits are length (mask 63) and
  // the top 2 are distance.
  const unsigned lengthMask = 0xFFu >> factor;
  std::size_t done = 0;
  std::uint8_t last = 0;
  int state = 0;
  unsigned length = 0;
  unsigned high = 0;  // the distance bits of the byte after DLE

  while (done < want) {
    // The next byte of the follower-set stage.
    const FollowerSet& set = sets[last];
    std::uint8_t c;
    // An empty set has no flag bit in the stream, so the size test must come first.
    if (set.size == 0 || in.bit() != 0) {
      c = static_cast<std::uint8_t>(in.bits(8));
    } else {
      const std::uint32_t index = in.bits(set.indexBits);
      // Rounding up to whole bits lets an index overshoot: 5 followers take 3 bits, which reach 7.
      if (index >= set.size) break;
      c = set.bytes[index];
    }
    if (in.overrun()) break;
    // The next set is chosen by this stage's byte, even when it is a DLE, length or distance byte
    // and not output.
    last = c;

    switch (state) {
      case 0:
        if (c == kDle) {
          state = 1;
        } else {
          dst[done++] = static_cast<char>(c);
        }
        break;
      case 1:
        if (c == 0) {
          dst[done++] = static_cast<char>(kDle);
          state = 0;
        } else {
          length = c & lengthMask;
          high = c >> (8 - factor);
          // A length field of all ones means that another length byte follows.
          state = length == lengthMask ? 2 : 3;
        }
        break;
      case 2:
        length += c;
        state = 3;
        break;
      default: {
        // Bytes before the start of the output read as zeros.
        const std::size_t distance = high * 256u + c + 1u;
        const std::size_t count = std::min<std::size_t>(length + 3u, want - done);
        // Copying forward byte by byte lets a reference overlap its own output: distance 1 repeats
        // the last byte.
        for (std::size_t i = 0; i < count; ++i, ++done)
          dst[done] = done >= distance ? dst[done - distance] : '\0';
        state = 0;
        break;
      }
    }
  }
  if (done < want) {
    out.resize(base);
    return false;
  }
  return true;
}

}  // namespace korvo::archives
