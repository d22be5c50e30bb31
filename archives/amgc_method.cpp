#include "archives/amgc_method.h"

#include <algorithm>
#include <array>

namespace korvo::archives {
namespace {

// AMGC's buffer: the previous block below kWindow, the block being decoded
// from kWindow on.
constexpr std::size_t kWindow = 32003;
constexpr std::size_t kLargestBlock = 32000;

constexpr std::uint8_t kCompressed = 0x01;
constexpr std::uint8_t kCrLfAsCr = 0x02;

constexpr int kLiterals = 256;
constexpr int kLiteralsAndLengths = 288;
constexpr int kDistances = 32;
constexpr int kLengthCodes = 16;
// A code length is a symbol of the code-length code (at most 15) plus a
// 4-bit base.
constexpr int kLongestCode = 30;

// Length symbol 256 + i copies kLengthBase[i] + (kLengthExtra[i] bits)
// bytes: AMGC's handlers for the 32 length symbols, read from its decoder.
// Symbol 256 is a match of two, not an end code; 287 sends the length whole.
constexpr std::array<std::uint16_t, 32> kLengthBase = {
    2,  3,  4,  5,  6,  7,  8,  9,  10,  12,  14,  16,  18,  22,  26,  30,
    34, 42, 50, 58, 66, 82, 98, 114, 130, 162, 194, 226, 258, 322, 450, 2};
constexpr std::array<std::uint8_t, 32> kLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1,
                                                       1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4,
                                                       4, 4, 5, 5, 5, 5, 6, 7, 8, 15};
constexpr std::array<std::uint32_t, 32> kDistanceBase = {
    1,   2,   3,   4,   5,    6,    8,    10,   14,   18,   26,    34,    50,    66,    98,    130,
    194, 258, 386, 514, 770, 1026, 1538, 2050, 3074, 4098, 6146, 8194, 12290, 16386, 24578, 32770};
constexpr std::array<std::uint8_t, 32> kDistanceExtra = {0, 0, 0, 0, 0, 1, 1, 2,  2,  3,  3,
                                                         4, 4, 5, 5, 6, 6, 7, 7,  8,  8,  9,
                                                         9, 10, 10, 11, 11, 12, 12, 13, 13, 15};

// AMGC's bit order: the mask walks each byte from bit 0 to bit 7. at_ is
// the byte the next bit comes from, so a block that ends on a byte boundary
// has already stepped onto the next byte, and AMGC still counts one more:
// the block took at_ + 1 bytes either way.
class BitReader {
 public:
  explicit BitReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  int bit() {
    if (at_ >= bytes_.size()) {
      overrun_ = true;
      return 0;
    }
    const int value = (bytes_[at_] & mask_) != 0 ? 1 : 0;
    mask_ = static_cast<std::uint8_t>(mask_ << 1);
    if (mask_ == 0) {
      mask_ = 1;
      ++at_;
    }
    return value;
  }
  std::uint32_t bits(int count) {
    std::uint32_t value = 0;
    for (int i = 0; i < count; ++i) value |= static_cast<std::uint32_t>(bit()) << i;
    return value;
  }
  std::size_t taken() const { return at_ + 1; }
  bool overrun() const { return overrun_ || taken() > bytes_.size(); }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t at_ = 0;
  std::uint8_t mask_ = 1;
  bool overrun_ = false;
};

// A canonical Huffman code, assigned as AMGC assigns it (shorter codes first,
// equal lengths by symbol) and read a bit at a time with the first bit the
// code's highest. AMGC's own codes are complete, or a single code of zeros;
// an oversubscribed set of lengths is damage.
class Code {
 public:
  bool build(std::span<const std::uint8_t> lengths) {
    counts_.fill(0);
    for (const std::uint8_t length : lengths) ++counts_[length];
    counts_[0] = 0;
    std::int64_t left = 1;
    for (int length = 1; length <= kLongestCode; ++length) {
      left = 2 * left - counts_[length];
      if (left < 0) return false;
    }
    std::array<std::uint16_t, kLongestCode + 2> next{};
    for (int length = 1; length <= kLongestCode; ++length)
      next[length + 1] = static_cast<std::uint16_t>(next[length] + counts_[length]);
    for (std::size_t symbol = 0; symbol < lengths.size(); ++symbol)
      if (lengths[symbol] != 0) symbols_[next[lengths[symbol]]++] = static_cast<std::uint16_t>(symbol);
    return true;
  }

  // The next symbol, or -1 for a code the table does not hold.
  int decode(BitReader& reader) const {
    std::int64_t code = 0;
    std::int64_t first = 0;
    std::int64_t index = 0;
    for (int length = 1; length <= kLongestCode; ++length) {
      code |= reader.bit();
      const std::int64_t count = counts_[length];
      if (code - first < count) return symbols_[static_cast<std::size_t>(index + code - first)];
      index += count;
      first = (first + count) << 1;
      code <<= 1;
      if (reader.overrun()) return -1;
    }
    return -1;
  }

 private:
  std::array<std::uint16_t, kLongestCode + 1> counts_{};
  std::array<std::uint16_t, kLiteralsAndLengths> symbols_{};
};

// A run of code lengths: a count (in `countBits`), then if it is not zero a
// base (4 bits) and that many symbols of the code-length code, each 0 for an
// unused symbol or the length less the base. The lengths after the run are 0.
bool readLengths(BitReader& reader, const Code& lengthCode, int countBits,
                 std::span<std::uint8_t> lengths) {
  const std::size_t count = reader.bits(countBits);
  if (count == 0) return true;
  if (count > lengths.size()) return false;
  const int base = static_cast<int>(reader.bits(4));
  for (std::size_t i = 0; i < count; ++i) {
    const int symbol = lengthCode.decode(reader);
    if (symbol < 0) return false;
    lengths[i] = static_cast<std::uint8_t>(symbol == 0 ? 0 : symbol + base);
  }
  return !reader.overrun();
}

struct Codes {
  Code literals;
  Code distances;
};

// The codes of a "Super Fast" member: Deflate's fixed literal code and 5-bit
// distances.
bool buildFixedCodes(Codes& codes) {
  std::array<std::uint8_t, kLiteralsAndLengths> literals{};
  std::fill(literals.begin(), literals.begin() + 144, 8);
  std::fill(literals.begin() + 144, literals.begin() + 256, 9);
  std::fill(literals.begin() + 256, literals.begin() + 280, 7);
  std::fill(literals.begin() + 280, literals.end(), 8);
  std::array<std::uint8_t, kDistances> distances{};
  distances.fill(5);
  return codes.literals.build(literals) && codes.distances.build(distances);
}

// A block's own codes: the code-length code (a count less one in 4 bits, then
// that many 4-bit lengths for its symbols 0, 1, ...), then the distance
// lengths, the lengths of the 32 length symbols and the literal lengths.
bool readCodes(BitReader& reader, Codes& codes) {
  std::array<std::uint8_t, kLengthCodes> lengthLengths{};
  const std::size_t used = reader.bits(4) + 1;
  for (std::size_t i = 0; i < used; ++i) lengthLengths[i] = static_cast<std::uint8_t>(reader.bits(4));
  Code lengthCode;
  if (!lengthCode.build(lengthLengths)) return false;
  std::array<std::uint8_t, kDistances> distances{};
  std::array<std::uint8_t, kLiteralsAndLengths> literals{};
  return readLengths(reader, lengthCode, 6, distances) &&
         readLengths(reader, lengthCode, 6, std::span(literals).subspan(kLiterals)) &&
         readLengths(reader, lengthCode, 9, std::span(literals).first(kLiterals)) &&
         codes.literals.build(literals) && codes.distances.build(distances);
}

}  // namespace

AmgcBlockDecoder::AmgcBlockDecoder(bool fixedCodes)
    : fixedCodes_(fixedCodes), window_(2 * kWindow, 0) {}

bool AmgcBlockDecoder::inflate(std::span<const std::uint8_t> payload, std::size_t length,
                               std::size_t& taken) {
  BitReader reader(payload);
  Codes codes;
  if (!(fixedCodes_ ? buildFixedCodes(codes) : readCodes(reader, codes))) return false;
  std::uint8_t* buffer = window_.data();
  std::size_t at = kWindow;
  const std::size_t end = kWindow + length;
  while (at < end) {
    const int symbol = codes.literals.decode(reader);
    if (symbol < 0) return false;
    if (symbol < kLiterals) {
      buffer[at++] = static_cast<std::uint8_t>(symbol);
      continue;
    }
    const std::size_t lengthCode = static_cast<std::size_t>(symbol - kLiterals);
    const std::size_t count = kLengthBase[lengthCode] + reader.bits(kLengthExtra[lengthCode]);
    const int distanceCode = codes.distances.decode(reader);
    if (distanceCode < 0) return false;
    const std::size_t distance = kDistanceBase[static_cast<std::size_t>(distanceCode)] +
                                 reader.bits(kDistanceExtra[static_cast<std::size_t>(distanceCode)]);
    // AMGC's copy has no checks: its own streams never reach outside the
    // buffer or past the block.
    if (distance > at || count > end - at || reader.overrun()) return false;
    for (std::size_t i = 0; i < count; ++i, ++at) buffer[at] = buffer[at - distance];
  }
  if (reader.overrun()) return false;
  taken = reader.taken();
  return true;
}

std::optional<std::size_t> AmgcBlockDecoder::decodeBlock(std::uint8_t method, std::size_t length,
                                                         std::span<const std::uint8_t> payload,
                                                         std::string& out) {
  if (length > kLargestBlock || method > (kCompressed | kCrLfAsCr)) return std::nullopt;
  // The move of the upper half down, for the bytes the last block changed.
  std::copy_n(window_.begin() + kWindow, lastLength_, window_.begin());
  lastLength_ = length;
  std::size_t taken = 0;
  if (method == 0) {
    if (payload.size() < length) return std::nullopt;
    std::copy_n(payload.begin(), length, window_.begin() + kWindow);
    taken = length;
  } else if (!inflate(payload, length, taken)) {
    return std::nullopt;
  }
  const auto block = window_.begin() + kWindow;
  if ((method & kCrLfAsCr) == 0) {
    out.append(block, block + static_cast<std::ptrdiff_t>(length));
  } else {
    for (auto byte = block; byte != block + static_cast<std::ptrdiff_t>(length); ++byte) {
      out.push_back(static_cast<char>(*byte));
      if (*byte == '\r') out.push_back('\n');
    }
  }
  return taken;
}

}  // namespace korvo::archives
