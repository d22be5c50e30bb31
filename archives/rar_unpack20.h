// RAR 2.0's compression (unpack version 20, and 26 for files over 2 GB):
// blocks of canonical prefix codes sent as deltas of the code lengths before,
// LZ matches over a window of up to 1 MiB with four remembered distances, and
// "multimedia" blocks that predict bytes per channel from the bytes before.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "archives/rar_lz.h"
#include "archives/source.h"

namespace korvo::archives {

class Rar20Decoder {
 public:
  Rar20Decoder();

  // Decodes one member of `produce` bytes, appending the first `keep` of them
  // to `out`. `solid` continues with the window, codes and predictors the
  // member before left (its codes too: a solid member need not send its own).
  // False on a damaged stream.
  bool decodeMember(std::span<const std::uint8_t> packed, std::uint64_t produce, std::size_t keep,
                    std::string& out, bool solid);
  // Decoding gives up (false) once `budget` is over: a stop requested
  // reaches a member of gigabytes within a few thousand steps.
  void watch(ReadBudget* budget) { budget_ = budget; }

 private:
  ReadBudget* budget_ = nullptr;
  struct Predictor {
    int lastByte = 0, lastDelta = 0;
    int deltas[4] = {};
    int weights[5] = {};
    std::uint32_t errors[11] = {};
    std::uint32_t count = 0;
  };

  void reset();
  bool readCodes(rarlz::BitReader& in);
  bool match(rarlz::BitReader& in, int symbol, std::uint64_t& left);
  std::uint8_t predict(int delta);
  bool copy(std::uint32_t distance, std::uint32_t length, std::uint64_t& left);

  rarlz::Window window_;
  std::array<std::uint8_t, 4 * 257> lengths_{};
  rarlz::PrefixCode main_, distance_, repeat_;
  std::array<rarlz::PrefixCode, 4> audio_;
  bool codesRead_ = false;
  bool audioBlock_ = false;
  unsigned channels_ = 1, channel_ = 0;
  int channelDelta_ = 0;
  std::array<Predictor, 4> predictors_{};
  std::array<std::uint32_t, 4> oldDistances_{};
  std::uint32_t oldIndex_ = 0, lastDistance_ = 0, lastLength_ = 0;
};

// A whole member, not solid: the first min(originalSize, limit) bytes
// appended to `out`. False on a damaged stream.
bool decodeRar20(std::span<const std::uint8_t> packed, std::size_t originalSize, std::size_t limit,
                 std::string& out);

}  // namespace korvo::archives
