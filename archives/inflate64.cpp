/*
 * Expands a raw Deflate or Deflate64 stream onto the end of a string, stopping once the wanted
 * bytes are there. `decodeInflate` makes room and hands it to an `Inflater`, whose `run` reads
 * each block header and passes the block to `stored`, `fixedBlock` or `dynamicBlock`. The last two
 * build the literal and distance codes and leave the symbols to `codes`. All of them share one bit
 * reader and `done_`, the count of bytes written. The output is also the window: matches copy from
 * bytes already written.
 */
#include "archives/inflate64.h"

#include <algorithm>
#include <array>

#include "archives/lsb_bit_reader.h"

namespace korvo::archives {

namespace {

constexpr int kLongest = 15;
constexpr std::size_t kLiteralCodes = 288;
constexpr std::size_t kDistanceCodes = 32;

// `count[n]` is the number of codes of n bits. `symbol` holds the used symbols by rising code
// length, and by value within a length, so a code's rank among all codes is its index.
struct Huffman {
  std::array<std::uint16_t, kLongest + 1> count{};
  std::array<std::uint16_t, kLiteralCodes> symbol{};
};

// A canonical code from its lengths (0: unused). Over-subscribed and
// incomplete sets fail, except that a literal or distance code may be empty or
// one code of one bit (what is not in it then fails when decoded).
bool build(Huffman& code, const std::uint8_t* lengths, std::size_t n, bool oneAllowed = true) {
  code.count.fill(0);
  // A length indexes `count` directly, so it must not exceed 15. The callers pass constants, 3-bit
  // fields or symbols below 16.
  for (std::size_t i = 0; i < n; ++i) ++code.count[lengths[i]];
  code.count[0] = 0;
  // `room` is the number of codes still free at each length. The fixed literal code has 24 codes
  // of 7 bits, 152 of 8 and 112 of 9: 128 - 24 = 104, 208 - 152 = 56, 112 - 112 = 0, so it is
  // complete.
  int room = 1;
  for (int len = 1; len <= kLongest; ++len) {
    room <<= 1;
    room -= code.count[static_cast<std::size_t>(len)];
    if (room < 0) return false;
  }
  if (room != 0) {
    std::size_t used = 0;
    for (int len = 1; len <= kLongest; ++len) used += code.count[static_cast<std::size_t>(len)];
    if (!oneAllowed || used > 1 || (used == 1 && code.count[1] != 1)) return false;
  }
  // `offset[len]` is where the symbols of that length start; the loop also writes `offset[16]`,
  // hence the extra element.
  std::array<std::uint16_t, kLongest + 2> offset{};
  for (int len = 1; len <= kLongest; ++len)
    offset[static_cast<std::size_t>(len) + 1] = static_cast<std::uint16_t>(
        offset[static_cast<std::size_t>(len)] + code.count[static_cast<std::size_t>(len)]);
  for (std::size_t i = 0; i < n; ++i)
    if (lengths[i] != 0) code.symbol[offset[lengths[i]]++] = static_cast<std::uint16_t>(i);
  return true;
}

// The next symbol, or -1 for a code that is not in the set.
int decode(LsbBitReader& in, const Huffman& code) {
  // `first` is the lowest code of the current length and `index` the number of shorter codes. With
  // lengths 1, 2, 2 for A, B, C, the bits 1, 0 miss at length 1, then `first` is 2, `bits` is 2
  // and `index` is 1, which gives B.
  std::uint32_t bits = 0;
  std::uint32_t first = 0;
  std::uint32_t index = 0;
  for (int len = 1; len <= kLongest; ++len) {
    bits |= in.bit();
    const std::uint32_t count = code.count[static_cast<std::size_t>(len)];
    if (bits - first < count) return code.symbol[index + bits - first];
    index += count;
    first = (first + count) << 1;
    bits <<= 1;
  }
  return -1;
}

constexpr std::array<std::uint16_t, 29> kLengthBase = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                                       15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                                       67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<std::uint8_t, 29> kLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                       2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
// The last two entries are reached only in Deflate64. Symbol 6 has base 9 and two extra bits, so
// it covers distances 9 to 12.
constexpr std::array<std::uint32_t, kDistanceCodes> kDistanceBase = {
    1,    2,    3,    4,    5,    7,     9,     13,    17,    25,   33,
    49,   65,   97,   129,  193,  257,   385,   513,   769,   1025, 1537,
    2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577, 32769, 49153};
constexpr std::array<std::uint8_t, kDistanceCodes> kDistanceExtra = {
    0, 0, 0, 0, 1, 1, 2,  2,  3,  3,  4,  4,  5,  5,  6,  6,
    7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14};

// Decodes one stream only, as neither the bit position nor `done_` is ever reset. `dst` must have
// room for `want` bytes and stay in place during `run`.
class Inflater {
 public:
  Inflater(std::span<const std::uint8_t> packed, char* dst, std::size_t want, bool deflate64)
      : in_(packed), dst_(dst), want_(want), deflate64_(deflate64) {}

  // Blocks after the wanted bytes are not read. Type 3 leaves `ok` false and fails.
  bool run() {
    bool last = false;
    while (!last && done_ < want_) {
      last = in_.bit() != 0;
      const std::uint32_t type = in_.bits(2);
      if (in_.overrun()) return false;
      bool ok = false;
      if (type == 0) {
        ok = stored();
      } else if (type == 1) {
        ok = fixedBlock();
      } else if (type == 2) {
        ok = dynamicBlock();
      }
      if (!ok) return false;
    }
    return done_ == want_;
  }

 private:
  bool stored() {
    // The length starts on a byte boundary, so the rest of the header's byte is dropped.
    in_.alignToByte();
    const std::uint32_t length = in_.bits(16);
    const std::uint32_t check = in_.bits(16);
    if (in_.overrun() || (length ^ 0xFFFFu) != check) return false;
    for (std::uint32_t i = 0; i < length && done_ < want_; ++i)
      dst_[done_++] = static_cast<char>(in_.bits(8));
    return !in_.overrun();
  }

  bool fixedBlock() {
    std::array<std::uint8_t, kLiteralCodes + kDistanceCodes> lengths;
    std::fill(lengths.begin(), lengths.begin() + 144, std::uint8_t{8});
    std::fill(lengths.begin() + 144, lengths.begin() + 256, std::uint8_t{9});
    std::fill(lengths.begin() + 256, lengths.begin() + 280, std::uint8_t{7});
    std::fill(lengths.begin() + 280, lengths.begin() + kLiteralCodes, std::uint8_t{8});
    // All 32 distance codes are needed to make the 5-bit code complete; `codes` rejects 30 and 31
    // for plain Deflate.
    std::fill(lengths.begin() + kLiteralCodes, lengths.end(), std::uint8_t{5});
    if (!build(literals_, lengths.data(), kLiteralCodes) ||
        !build(distances_, lengths.data() + kLiteralCodes, kDistanceCodes))
      return false;
    return codes();
  }

  bool dynamicBlock() {
    const std::uint32_t literalCount = in_.bits(5) + 257;
    const std::uint32_t distanceCount = in_.bits(5) + 1;
    const std::uint32_t lengthCount = in_.bits(4) + 4;
    if (literalCount > 286 || (distanceCount > 30 && !deflate64_)) return false;
    // Lengths arrive in this order, and those beyond `lengthCount` stay 0, meaning unused.
    static constexpr std::array<std::uint8_t, 19> kOrder = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                            11, 4,  12, 3, 13, 2, 14, 1, 15};
    std::array<std::uint8_t, 19> lengthLengths{};
    for (std::uint32_t i = 0; i < lengthCount; ++i)
      lengthLengths[kOrder[i]] = static_cast<std::uint8_t>(in_.bits(3));
    Huffman lengthCode;
    if (in_.overrun() || !build(lengthCode, lengthLengths.data(), lengthLengths.size(), false))
      return false;

    // Literal and distance lengths form one sequence, so a repeat may run from the first set into
    // the second; they are split at `literalCount` only afterwards.
    std::array<std::uint8_t, kLiteralCodes + kDistanceCodes> lengths{};
    const std::uint32_t total = literalCount + distanceCount;
    std::uint32_t i = 0;
    while (i < total) {
      const int symbol = decode(in_, lengthCode);
      if (symbol < 0 || in_.overrun()) return false;
      if (symbol < 16) {
        lengths[i++] = static_cast<std::uint8_t>(symbol);
        continue;
      }
      std::uint8_t value = 0;
      std::uint32_t repeat;
      if (symbol == 16) {
        if (i == 0) return false;
        value = lengths[i - 1];
        repeat = 3 + in_.bits(2);
      } else if (symbol == 17) {
        repeat = 3 + in_.bits(3);
      } else {
        repeat = 11 + in_.bits(7);
      }
      // Keeps the repeat inside the announced lengths, and so inside the array.
      if (i + repeat > total) return false;
      while (repeat-- != 0) lengths[i++] = value;
    }
    if (lengths[256] == 0) return false;  // no end of block
    if (!build(literals_, lengths.data(), literalCount) ||
        !build(distances_, lengths.data() + literalCount, distanceCount))
      return false;
    return codes();
  }

  // Returns true at the end-of-block symbol or once the output is full. In the second case the
  // rest of the block stays unread, which is harmless because `run` stops too.
  bool codes() {
    while (done_ < want_) {
      const int symbol = decode(in_, literals_);
      if (symbol < 0 || in_.overrun()) return false;
      if (symbol < 256) {
        dst_[done_++] = static_cast<char>(symbol);
        continue;
      }
      if (symbol == 256) return true;
      const std::size_t lengthIndex = static_cast<std::size_t>(symbol) - 257;
      // The fixed code also has symbols 286 and 287, which stand for no length.
      if (lengthIndex >= kLengthBase.size()) return false;
      std::size_t length;
      if (lengthIndex == 28 && deflate64_) {
        length = 3 + in_.bits(16);
      } else {
        // Symbol 266 has index 9: base 13 and one extra bit, so length 13 or 14.
        length = kLengthBase[lengthIndex] + in_.bits(kLengthExtra[lengthIndex]);
      }
      const int distanceSymbol = decode(in_, distances_);
      if (distanceSymbol < 0 || (distanceSymbol >= 30 && !deflate64_)) return false;
      const std::size_t d = static_cast<std::size_t>(distanceSymbol);
      const std::size_t distance = kDistanceBase[d] + in_.bits(kDistanceExtra[d]);
      // A match may not reach before this stream's first byte, which also keeps text already in
      // the caller's string out of the window.
      if (in_.overrun() || distance > done_) return false;
      const std::size_t count = std::min(length, want_ - done_);
      // Copied byte by byte in rising order because source and target may overlap: distance 1
      // repeats the last byte `count` times.
      for (std::size_t i = 0; i < count; ++i, ++done_) dst_[done_] = dst_[done_ - distance];
    }
    return true;
  }

  LsbBitReader in_;
  char* dst_;
  std::size_t want_;
  bool deflate64_;
  std::size_t done_ = 0;
  Huffman literals_;
  Huffman distances_;
};

}  // namespace

bool decodeInflate(std::span<const std::uint8_t> packed, std::size_t originalSize,
                   std::size_t limit, bool deflate64, std::string& out) {
  const std::size_t want = std::min(originalSize, limit);
  if (want == 0) return true;
  const std::size_t base = out.size();
  // Grown before the pointer is taken, since a later resize could move the buffer. A failed run
  // cuts the string back to its old length.
  out.resize(base + want);
  Inflater inflater(packed, out.data() + base, want, deflate64);
  if (!inflater.run()) {
    out.resize(base);
    return false;
  }
  return true;
}

}  // namespace korvo::archives
