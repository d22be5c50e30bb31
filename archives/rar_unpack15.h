// RAR's first compression, written by RAR 1.3 and 1.4 ("RE~^" archives) and
// RAR 1.5 (unpack version 15): fixed prefix codes chosen by running averages,
// symbols ranked by adaptive move-to-front tables, short and long LZ matches
// in a 64 KiB window, and a stretch of plain literals when matches run dry.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "archives/rar_lz.h"
#include "archives/source.h"

namespace korvo::archives {

class Rar15Decoder {
 public:
  Rar15Decoder();

  // Decodes one member of `produce` bytes, appending the first `keep` of them
  // to `out`. `solid` continues from the window, tables and averages the
  // member before left; otherwise all start afresh. False on a damaged stream
  // (the decoder's state is then unusable for a following solid member).
  bool decodeMember(std::span<const std::uint8_t> packed, std::uint64_t produce, std::size_t keep,
                    std::string& out, bool solid);
  // Decoding gives up (false) once `budget` is over: a stop requested
  // reaches a member of gigabytes within a few thousand steps.
  void watch(ReadBudget* budget) { budget_ = budget; }

 private:
  ReadBudget* budget_ = nullptr;
  void reset();
  bool literal(rarlz::BitReader& in, std::uint64_t& left);
  bool longMatch(rarlz::BitReader& in, std::uint64_t& left);
  bool shortMatch(rarlz::BitReader& in, std::uint64_t& left);
  bool nextFlags(rarlz::BitReader& in);
  bool copy(std::uint32_t distance, std::uint32_t length, std::uint64_t& left);

  rarlz::Window window_;
  // Ranked symbols: high byte the value, low byte its use count.
  std::array<std::uint32_t, 256> literals_{}, distances_{}, flagBytes_{};
  std::array<std::uint32_t, 256> literalPlaces_{}, distancePlaces_{}, flagPlaces_{};
  std::array<std::uint32_t, 256> shortDistances_{};
  std::uint32_t literalAverage_ = 0, distanceAverage_ = 0;
  std::uint32_t shortAverage_ = 0, longAverage_ = 0, nearAverage_ = 0;
  std::uint32_t literalWeight_ = 0, matchWeight_ = 0, literalRun_ = 0;
  std::uint32_t farDistance_ = 0;
  bool altShortCodes_ = false;
  std::array<std::uint32_t, 4> oldDistances_{};
  std::uint32_t oldIndex_ = 0, lastDistance_ = 0, lastLength_ = 0;
  // Per member.
  int flagCount_ = 0;
  std::uint32_t flagBits_ = 0;
  bool plainRun_ = false;
  int repeats_ = 0;
};

// A whole member, not solid: the first min(originalSize, limit) bytes
// appended to `out`. False on a damaged stream.
bool decodeRar15(std::span<const std::uint8_t> packed, std::size_t originalSize, std::size_t limit,
                 std::string& out);

}  // namespace korvo::archives
