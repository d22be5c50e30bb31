#include "archives/rar_unpack15.h"

#include <initializer_list>
#include <utility>
#include <vector>

namespace korvo::archives {
namespace {

using rarlz::BitReader;
using rarlz::PrefixCode;

// The fixed codes, as runs of (code length, symbol count) over symbols in
// order. Five codes of 257 symbols for literals and distance ranks (which one
// the running averages choose) and two of 256 for long match lengths.
PrefixCode codeFromRuns(std::initializer_list<std::pair<int, int>> runs) {
  // The order of the runs is the order of the symbols: {4, 8}, {5, 8} gives symbols 0 to 7 four
  // bits and symbols 8 to 15 five.
  std::vector<std::uint8_t> lengths;
  for (const auto& [length, count] : runs)
    lengths.insert(lengths.end(), count, std::uint8_t(length));
  PrefixCode code;
  code.build(lengths.data(), lengths.size());
  return code;
}

struct FixedCodes {
  PrefixCode rank[5] = {
      codeFromRuns({{4, 8}, {5, 8}, {6, 8}, {7, 9}, {12, 224}}),
      codeFromRuns({{5, 4}, {6, 40}, {7, 16}, {8, 16}, {9, 4}, {11, 47}, {12, 130}}),
      codeFromRuns({{5, 2}, {6, 5}, {7, 46}, {8, 64}, {9, 116}, {10, 24}}),
      codeFromRuns({{6, 2}, {7, 14}, {8, 202}, {9, 33}, {10, 6}}),
      codeFromRuns({{8, 255}, {9, 2}}),
  };
  PrefixCode length1 = codeFromRuns(
      {{2, 2}, {3, 1}, {4, 2}, {5, 2}, {6, 4}, {7, 5}, {8, 4}, {9, 4}, {10, 8}, {12, 224}});
  PrefixCode length2 = codeFromRuns(
      {{3, 5}, {4, 2}, {5, 2}, {6, 4}, {7, 5}, {8, 4}, {9, 4}, {10, 8}, {11, 2}, {12, 220}});
};

// Built on the first call and only read afterwards, so decoders can share the one set.
const FixedCodes& fixedCodes() {
  static const FixedCodes codes;
  return codes;
}

// The short match selector: codes (top bits of a byte) and their lengths, in
// selector order, for a low and a high running average of short lengths. The
// stream can switch to a second set in which selector 1 (low) or 3 (high)
// takes four bits and frees 1011 for selector 14.
struct ShortCode {
  std::uint8_t pattern;
  std::uint8_t length;
};
constexpr ShortCode kShortLow[15] = {{0x00, 1}, {0xA0, 3}, {0xD0, 4}, {0xE0, 4}, {0xF0, 5},
                                     {0xF8, 6}, {0xFC, 7}, {0xFE, 8}, {0xFF, 8}, {0xC0, 4},
                                     {0x80, 4}, {0x90, 5}, {0x98, 6}, {0x9C, 6}, {0xB0, 4}};
constexpr ShortCode kShortHigh[15] = {{0x00, 2}, {0x40, 3}, {0x60, 3}, {0xA0, 3}, {0xD0, 4},
                                      {0xE0, 4}, {0xF0, 5}, {0xF8, 6}, {0xFC, 6}, {0xC0, 4},
                                      {0x80, 4}, {0x90, 5}, {0x98, 6}, {0x9C, 6}, {0xB0, 4}};

// Tries the codes in selector order against the next eight bits and skips only the bits of the one
// that fits. Each of the four sets covers all byte values without overlap, so -1 is merely a
// guard.
int shortSelector(BitReader& in, bool high, bool alternative) {
  const std::uint32_t byte = in.peek16() >> 8;
  const ShortCode* codes = high ? kShortHigh : kShortLow;
  const int widened = high ? 3 : 1;
  for (int selector = 0; selector < 15; ++selector) {
    unsigned length = codes[selector].length;
    // With byte 0xB5 and the low set, three bits match 0xA0 and give selector 1; in the
    // alternative set the fourth bit differs, and the search goes on to 0xB0, selector 14.
    if (selector == widened && alternative) length = 4;
    if (selector == 14 && !alternative) continue;
    // Keeps the top `length` bits of the byte: length 3 gives 0xE0.
    const std::uint32_t mask = (0xFF00u >> length) & 0xFFu;
    if (((byte ^ codes[selector].pattern) & mask) == 0) {
      in.skip(length);
      return selector;
    }
  }
  return -1;
}

// Takes the value ranked at `index` and moves it up one place among values
// used as often, counting the use; when a count would pass `limit`, all counts
// are first brought back to eight levels.
void resetRanks(std::array<std::uint32_t, 256>& table, std::array<std::uint32_t, 256>& places) {
  // Only the count in the low byte changes, so the order of the values stays: entries 0 to 31 get
  // count 7, the last 32 get count 0.
  for (std::size_t i = 0; i < 256; ++i) table[i] = (table[i] & ~0xFFu) | (7 - i / 32);
  places.fill(0);
  // places[c] is the index where the entries with count c begin: 0 for count 7, 32 for 6, up to
  // 224 for 0.
  for (std::uint32_t i = 0; i < 7; ++i) places[i] = (7 - i) * 32;
}

// Swaps the entry with the first one of its count group, then raises its count, which makes it the
// last of the group above. Straight after resetRanks, index 40 has count 6 and places[6] is 32, so
// the entry moves to 32 with count 7 and places[6] becomes 33.
std::uint32_t takeRanked(std::array<std::uint32_t, 256>& table,
                         std::array<std::uint32_t, 256>& places, std::uint32_t limit,
                         std::size_t index) {
  std::uint32_t value = table[index];
  // Keeps the count inside its byte; a count of 0xFF plus one would carry into the value above it.
  // The entry is read again because the reset rewrote its count, though not its position.
  if ((value & 0xFF) >= limit) {
    resetRanks(table, places);
    value = table[index];
  }
  const std::size_t moved = places[value & 0xFF]++ & 0xFF;
  table[index] = table[moved];
  table[moved] = value + 1;
  return value >> 8;
}

}  // namespace

Rar15Decoder::Rar15Decoder() : window_(0x10000) { reset(); }

// Sets the state a member that is not solid starts from. The per-member flag and run fields are
// left out because decodeMember sets them on each call, solid or not.
void Rar15Decoder::reset() {
  window_.clear();
  for (std::uint32_t i = 0; i < 256; ++i) {
    // Flag bytes start as 0, 255, 254 and so on down to 1, while literals and distances start in
    // rising order.
    flagBytes_[i] = ((0u - i) & 0xFF) << 8;
    literals_[i] = i << 8;
    distances_[i] = i << 8;
    shortDistances_[i] = i;
  }
  flagPlaces_.fill(0);
  literalPlaces_.fill(0);
  // Distances begin spread over eight count levels; flag bytes and literals begin with all counts
  // at zero in one group.
  resetRanks(distances_, distancePlaces_);
  literalAverage_ = 0x3500;
  distanceAverage_ = shortAverage_ = longAverage_ = nearAverage_ = 0;
  // Equal weights make the first flag bit 1 mean a literal, since a match is expected only when
  // its weight is greater.
  literalWeight_ = matchWeight_ = 0x80;
  literalRun_ = 0;
  farDistance_ = 0x2001;
  altShortCodes_ = false;
  oldDistances_.fill(0);
  oldIndex_ = lastDistance_ = lastLength_ = 0;
}

bool Rar15Decoder::copy(std::uint32_t distance, std::uint32_t length, std::uint64_t& left) {
  if (!window_.copy(distance, length, left)) return false;
  // A match may run past the member's end; `left` then stops at zero instead of wrapping. Length
  // 10 with 4 left gives 0.
  left -= length < left ? length : left;
  return true;
}

bool Rar15Decoder::nextFlags(BitReader& in) {
  const int place = fixedCodes().rank[2].decode(in);
  // The code has 257 symbols but the table 256 entries, so symbol 256 has to be refused.
  if (place < 0 || place > 255) return false;
  flagBits_ = takeRanked(flagBytes_, flagPlaces_, 0xFF, static_cast<std::size_t>(place));
  flagCount_ = 8;
  return true;
}

bool Rar15Decoder::literal(BitReader& in, std::uint64_t& left) {
  const FixedCodes& codes = fixedCodes();
  const int table = literalAverage_ < 0x0E00   ? 0
                    : literalAverage_ < 0x3600 ? 1
                    : literalAverage_ < 0x5E00 ? 2
                    : literalAverage_ < 0x7600 ? 3
                                               : 4;
  int place = codes.rank[table].decode(in);
  if (place < 0) return false;
  // In a plain run no flags are read, so symbol 0 serves as the way out and symbols 1 to 256 stand
  // for places 0 to 255.
  if (plainRun_) {
    // Symbol 0 leaves the run of literals or codes a short match of its own.
    if (place == 0) {
      if (in.bit()) {
        plainRun_ = false;
        literalRun_ = 0;
        return true;
      }
      const std::uint32_t length = in.bit() ? 4 : 3;
      const int high = codes.rank[2].decode(in);
      if (high < 0) return false;
      // This match leaves the remembered distances, averages and weights as they were.
      const std::uint32_t distance = (static_cast<std::uint32_t>(high) << 5) | in.bits(5);
      return copy(distance, length, left);
    }
    --place;
  } else {
    place &= 0xFF;
    // From the 17th literal in a row on, a run begins once the flag byte is used up, so no flag
    // bits are left waiting. The current literal is still finished the normal way.
    if (literalRun_++ >= 16 && flagCount_ == 0) plainRun_ = true;
  }
  // Settles near 256 times the typical place, so the bound 0x0E00 stands for place 14. From
  // 0x3500, place 0 gives 0x3500 - 0x35 = 0x34CB.
  literalAverage_ += static_cast<std::uint32_t>(place);
  literalAverage_ -= literalAverage_ >> 8;
  literalWeight_ += 16;
  // Halving the other weight lets the expected kind swing quickly: from 0x80 each, the eighth
  // literal sets this one to 0x90 and the match weight to 0x40.
  if (literalWeight_ > 0xFF) {
    literalWeight_ = 0x90;
    matchWeight_ >>= 1;
  }
  window_.put(static_cast<std::uint8_t>(
      takeRanked(literals_, literalPlaces_, 0xA1, static_cast<std::size_t>(place))));
  --left;
  return true;
}

bool Rar15Decoder::longMatch(BitReader& in, std::uint64_t& left) {
  const FixedCodes& codes = fixedCodes();
  literalRun_ = 0;
  matchWeight_ += 16;
  if (matchWeight_ > 0xFF) {
    matchWeight_ = 0x90;
    literalWeight_ >>= 1;
  }
  int rawLength;
  if (longAverage_ >= 122) {
    rawLength = codes.length2.decode(in);
  } else if (longAverage_ >= 64) {
    rawLength = codes.length1.decode(in);
  } else {
    // Unary up to eight zeros; eight zeros are followed by the length itself.
    rawLength = 0;
    while (rawLength < 8 && !in.bit()) ++rawLength;
    if (rawLength == 8) rawLength = static_cast<int>(in.bits(8));
  }
  if (rawLength < 0) return false;
  const int table = distanceAverage_ < 0x0700 ? 0 : distanceAverage_ < 0x2900 ? 1 : 2;
  const int place = codes.rank[table].decode(in);
  if (place < 0 || place > 255) return false;
  // The ranked value gives the upper eight bits and the stream the lower seven, so distances stay
  // below 0x8000.
  const std::uint32_t distance =
      (takeRanked(distances_, distancePlaces_, 0xFF, static_cast<std::size_t>(place)) << 7) |
      in.bits(7);

  const std::uint32_t rawLen = static_cast<std::uint32_t>(rawLength);
  // Raw length 2 gives 13 at distance 100, 5 at distance 0x1000, and 6 at 0x2100 while the far
  // threshold is 0x2001.
  std::uint32_t length = rawLen + 3;
  if (distance >= farDistance_) ++length;
  if (distance <= 256) length += 8;
  // The far threshold for the next match follows the averages as they stood
  // before this one.
  const std::uint32_t oldNear = nearAverage_;
  const std::uint32_t oldLong = longAverage_;
  // Raw lengths 1 and 4 leave the near average alone. It is held to 0 to 255: the shift takes one
  // off at 256, and the test above zero prevents wrapping.
  if (rawLen != 1 && rawLen != 4) {
    if (rawLen == 0 && distance <= farDistance_) {
      ++nearAverage_;
      nearAverage_ -= nearAverage_ >> 8;
    } else if (nearAverage_ > 0) {
      --nearAverage_;
    }
  }
  farDistance_ =
      (oldNear > 0xB0 || (literalAverage_ >= 0x2A00 && oldLong < 0x40)) ? 0x7F00 : 0x2001;
  // Settles near 32 times the typical raw length, so the bounds 64 and 122 lie at about 2 and just
  // under 4.
  longAverage_ += rawLen;
  longAverage_ -= longAverage_ >> 5;
  distanceAverage_ += static_cast<std::uint32_t>(place);
  distanceAverage_ -= distanceAverage_ >> 8;

  oldDistances_[oldIndex_++ & 3] = distance;
  lastDistance_ = distance;
  lastLength_ = length;
  return copy(distance, length, left);
}

bool Rar15Decoder::shortMatch(BitReader& in, std::uint64_t& left) {
  const FixedCodes& codes = fixedCodes();
  literalRun_ = 0;
  // After two repeats by selector 9, a single bit says whether to repeat again, and the count
  // stays at 2 while it is 1. Literals and long matches in between do not clear the count.
  if (repeats_ == 2) {
    if (in.bit()) return copy(lastDistance_, lastLength_, left);
    repeats_ = 0;
  }
  const int selector = shortSelector(in, shortAverage_ >= 37, altShortCodes_);
  if (selector < 0) return false;
  if (selector < 9) {
    repeats_ = 0;
    shortAverage_ += static_cast<std::uint32_t>(selector);
    shortAverage_ -= shortAverage_ >> 4;
    const int decoded = codes.rank[2].decode(in);
    if (decoded < 0) return false;
    // Symbol 256 wraps to place 0.
    const std::size_t place = static_cast<std::size_t>(decoded) & 0xFF;
    std::uint32_t distance = shortDistances_[place];
    // A used distance trades places with its neighbour in front, so it climbs one step per use.
    // The table holds distances less one, giving 1 to 256.
    if (place != 0) {
      shortDistances_[place] = shortDistances_[place - 1];
      shortDistances_[place - 1] = distance;
    }
    ++distance;
    const std::uint32_t length = static_cast<std::uint32_t>(selector) + 2;
    oldDistances_[oldIndex_++ & 3] = distance;
    lastDistance_ = distance;
    lastLength_ = length;
    return copy(distance, length, left);
  }
  // A repeat does not enter the ring of old distances, and neither does selector 14.
  if (selector == 9) {
    ++repeats_;
    return copy(lastDistance_, lastLength_, left);
  }
  repeats_ = 0;
  if (selector == 14) {
    const int decoded = codes.length2.decode(in);
    if (decoded < 0) return false;
    const std::uint32_t length = static_cast<std::uint32_t>(decoded) + 5;
    // Covers 0x8000 to 0xFFFF, the part of the window that long matches cannot reach.
    const std::uint32_t distance = in.bits(15) + 0x8000;
    lastDistance_ = distance;
    lastLength_ = length;
    return copy(distance, length, left);
  }
  // 10 to 13: one of the last four distances with a coded length.
  const std::uint32_t distance =
      oldDistances_[(oldIndex_ - static_cast<std::uint32_t>(selector - 9)) & 3];
  const int decoded = codes.length1.decode(in);
  if (decoded < 0) return false;
  std::uint32_t length = static_cast<std::uint32_t>(decoded) + 2;
  // Symbol 255 after selector 10 switches the selector set and produces no bytes. The test must
  // come before the additions below, or symbol 254 at a distance over 256 would also arrive here
  // as 0x101.
  if (length == 0x101 && selector == 10) {
    altShortCodes_ = !altShortCodes_;
    return true;
  }
  if (distance > 256) ++length;
  if (distance >= farDistance_) ++length;
  oldDistances_[oldIndex_++ & 3] = distance;
  lastDistance_ = distance;
  lastLength_ = length;
  return copy(distance, length, left);
}

bool Rar15Decoder::decodeMember(std::span<const std::uint8_t> packed, std::uint64_t produce,
                                std::size_t keep, std::string& out, bool solid) {
  if (!solid) reset();
  flagCount_ = 0;
  flagBits_ = 0;
  plainRun_ = false;
  repeats_ = 0;
  window_.startMember(&out, keep);
  BitReader in(packed);
  std::uint64_t left = produce;
  // One flag bit: -1 when the flag byte cannot be read.
  const auto flag = [&]() -> int {
    if (flagCount_ == 0 && !nextFlags(in)) return -1;
    --flagCount_;
    return static_cast<int>((flagBits_ >> flagCount_) & 1);
  };
  std::uint32_t steps = 0;
  while (left > 0) {
    if ((++steps & 0xFFF) == 0 && budget_ != nullptr && budget_->over()) return false;
    bool ok;
    if (plainRun_) {
      ok = literal(in, left);
    } else {
      const bool expectMatch = matchWeight_ > literalWeight_;
      const int first = flag();
      if (first < 0) return false;
      if (first == 1) {
        ok = expectMatch ? longMatch(in, left) : literal(in, left);
      } else {
        const int second = flag();
        if (second < 0) return false;
        if (second == 1) {
          ok = expectMatch ? literal(in, left) : longMatch(in, left);
        } else {
          ok = shortMatch(in, left);
        }
      }
    }
    if (!ok || in.overrun()) return false;
  }
  return true;
}

bool decodeRar15(std::span<const std::uint8_t> packed, std::size_t originalSize, std::size_t limit,
                 std::string& out) {
  auto decoder = std::make_unique<Rar15Decoder>();
  // Decoding stops at the smaller size, so packed data beyond it is neither read nor checked.
  const std::size_t produce = originalSize < limit ? originalSize : limit;
  return decoder->decodeMember(packed, produce, limit, out, false);
}

}  // namespace korvo::archives
