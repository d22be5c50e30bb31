/*
 * Turns a packed member back into bytes, one prefix-coded symbol at a time. decodeMember loops
 * until the requested bytes are made: in an LZ block a symbol is a literal for the window or goes
 * to match and copy, while in an audio block it is an error that predict turns into a byte for the
 * current channel. A reserved symbol in either kind of block calls readCodes, which replaces the
 * codes and may switch the kind. Window, code lengths, predictors and remembered distances live in
 * the decoder, so members of a solid archive must be decoded in order on the same object.
 */
#include "archives/rar_unpack20.h"

#include <cstdlib>
#include <memory>

namespace korvo::archives {
namespace {

using rarlz::BitReader;

constexpr std::size_t kMainSymbols = 298;
constexpr std::size_t kDistanceSymbols = 48;
constexpr std::size_t kRepeatSymbols = 28;
constexpr std::size_t kAudioSymbols = 257;
constexpr std::size_t kPreSymbols = 19;

// The base of each length slot, to which kLengthBits[slot] extra bits are added. Slot 8 covers 8
// to 9 and slot 27 covers 224 to 255; match then adds 2 or 3.
constexpr std::uint32_t kLengthBase[28] = {0,  1,  2,  3,   4,   5,   6,   7,  8,  10,
                                           12, 14, 16, 20,  24,  28,  32,  40, 48, 56,
                                           64, 80, 96, 112, 128, 160, 192, 224};
constexpr std::uint8_t kLengthBits[28] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2,
                                          2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5};
constexpr std::uint32_t kDistanceBase[48] = {
    0,      1,      2,      3,      4,      6,      8,      12,     16,     24,     32,     48,
    64,     96,     128,    192,    256,    384,    512,    768,    1024,   1536,   2048,   3072,
    4096,   6144,   8192,   12288,  16384,  24576,  32768,  49152,  65536,  98304,  131072, 196608,
    262144, 327680, 393216, 458752, 524288, 589824, 655360, 720896, 786432, 851968, 917504, 983040};
constexpr std::uint8_t kDistanceBits[48] = {
    0,  0,  0,  0,  1,  1,  2,  2,  3,  3,  4,  4,  5,  5,  6,  6,  7,  7,  8,  8,  9,  9,  10, 10,
    11, 11, 12, 12, 13, 13, 14, 14, 15, 15, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16};
// Distances less one for matches of two bytes: slot 0 reaches 1 to 4, slot 7 reaches 193 to 256.
constexpr std::uint32_t kShortBase[8] = {0, 4, 8, 16, 32, 64, 128, 192};
constexpr std::uint8_t kShortBits[8] = {2, 2, 3, 4, 5, 6, 6, 6};

// The symbols that send new codes: 269 in an LZ block, 256 in an audio block.
constexpr int kNewCodes = 269;
constexpr int kNewAudioCodes = 256;

}  // namespace

// 0x200000 is 2 MiB, twice the longest distance match can form: 983040 + 1 + 65535 is 1 MiB.
Rar20Decoder::Rar20Decoder() : window_(0x200000) { reset(); }

// The prefix codes themselves are left as they are; clearing codesRead_ makes decodeMember read
// new ones before it decodes with them.
void Rar20Decoder::reset() {
  window_.clear();
  lengths_.fill(0);
  codesRead_ = false;
  audioBlock_ = false;
  channels_ = 1;
  channel_ = 0;
  channelDelta_ = 0;
  predictors_.fill(Predictor{});
  oldDistances_.fill(0);
  oldIndex_ = lastDistance_ = lastLength_ = 0;
}

// Clears codesRead_ first, so that lengths or codes left half replaced by a failure are not taken
// for usable ones by a later solid member.
bool Rar20Decoder::readCodes(BitReader& in) {
  codesRead_ = false;
  audioBlock_ = in.bit();
  if (!in.bit()) lengths_.fill(0);  // else the new lengths are deltas of the old
  std::size_t count = kMainSymbols + kDistanceSymbols + kRepeatSymbols;
  if (audioBlock_) {
    channels_ = in.bits(2) + 1;
    // A block before may have had more channels: with channel_ at 3 and two channels now, decoding
    // would go on with a code this block does not build.
    if (channel_ >= channels_) channel_ = 0;
    count = kAudioSymbols * channels_;
  }
  std::uint8_t preLengths[kPreSymbols];
  for (std::uint8_t& length : preLengths) length = static_cast<std::uint8_t>(in.bits(4));
  rarlz::PrefixCode pre;
  if (!pre.build(preLengths, kPreSymbols)) return false;
  for (std::size_t i = 0; i < count;) {
    const int symbol = pre.decode(in);
    if (symbol < 0 || in.overrun()) return false;
    // Symbols below 16 are added to the old length modulo 16, so an old 14 plus 3 gives 1. 16
    // repeats the length before it 3 to 6 times, 17 writes 3 to 10 zeros and 18 writes 11 to 138.
    // A run that passes the end of the table is cut there, not refused.
    if (symbol < 16) {
      lengths_[i] = static_cast<std::uint8_t>((lengths_[i] + symbol) & 0x0F);
      ++i;
    } else if (symbol == 16) {
      // There is no length before the first one to repeat.
      if (i == 0) return false;
      for (std::uint32_t n = in.bits(2) + 3; n > 0 && i < count; --n, ++i) {
        lengths_[i] = lengths_[i - 1];
      }
    } else {
      std::uint32_t n = symbol == 17 ? in.bits(3) + 3 : in.bits(7) + 11;
      for (; n > 0 && i < count; --n) lengths_[i++] = 0;
    }
  }
  if (audioBlock_) {
    for (unsigned c = 0; c < channels_; ++c) {
      if (!audio_[c].build(&lengths_[c * kAudioSymbols], kAudioSymbols)) return false;
    }
  } else if (!main_.build(&lengths_[0], kMainSymbols) ||
             !distance_.build(&lengths_[kMainSymbols], kDistanceSymbols) ||
             !repeat_.build(&lengths_[kMainSymbols + kDistanceSymbols], kRepeatSymbols)) {
    return false;
  }
  codesRead_ = true;
  return !in.overrun();
}

// Each match, repeats included, enters the ring of four distances, so the ring can hold the same
// distance more than once.
bool Rar20Decoder::copy(std::uint32_t distance, std::uint32_t length, std::uint64_t& left) {
  oldDistances_[oldIndex_++ & 3] = distance;
  lastDistance_ = distance;
  lastLength_ = length;
  if (!window_.copy(distance, length, left)) return false;
  // Clamped because a match may reach past the member's end: length 10 with 4 left must give 0,
  // not wrap round.
  left -= length < left ? length : left;
  return true;
}

// Expects symbols 256 to 297 except 269, which decodeMember takes for itself. 256 repeats the last
// match whole, 257 to 260 reuse a distance, 261 to 268 are two-byte matches and 270 up are length
// slots. False when a code cannot be decoded or the window refuses the copy.
bool Rar20Decoder::match(BitReader& in, int symbol, std::uint64_t& left) {
  if (symbol == 256) return copy(lastDistance_, lastLength_, left);
  // 257 picks the newest distance and 260 the oldest, as oldIndex_ points one past the newest.
  if (symbol < 261) {
    // One of the last four distances, with a length of its own.
    const std::uint32_t distance =
        oldDistances_[(oldIndex_ - static_cast<std::uint32_t>(symbol - 256)) & 3];
    const int slot = repeat_.decode(in);
    if (slot < 0) return false;
    std::uint32_t length = kLengthBase[slot] + 2 + in.bits(kLengthBits[slot]);
    // Far matches gain length without sending it: slot 0 at distance 0x40000 gives 2 + 3 = 5
    // bytes.
    if (distance >= 0x101) ++length;
    if (distance >= 0x2000) ++length;
    if (distance >= 0x40000) ++length;
    return copy(distance, length, left);
  }
  if (symbol < 269) {
    const int slot = symbol - 261;
    return copy(kShortBase[slot] + 1 + in.bits(kShortBits[slot]), 2, left);
  }
  const int lengthSlot = symbol - 270;
  std::uint32_t length = kLengthBase[lengthSlot] + 3 + in.bits(kLengthBits[lengthSlot]);
  const int slot = distance_.decode(in);
  if (slot < 0) return false;
  const std::uint32_t distance = kDistanceBase[slot] + 1 + in.bits(kDistanceBits[slot]);
  // A new distance has two such steps, not three, over a base of 3: slot 0 at distance 0x2000
  // gives 4 bytes.
  if (distance >= 0x2000) ++length;
  if (distance >= 0x40000) ++length;
  return copy(distance, length, left);
}

// The audio predictor: the byte is predicted from the channel's last byte
// and deltas with adaptive weights, and the stream sends the error; every 32
// bytes the weight whose change would have erred least is moved one step.
std::uint8_t Rar20Decoder::predict(int delta) {
  Predictor& p = predictors_[channel_];
  ++p.count;
  // Shifted from the oldest down, and deltas[1] taken before deltas[0] is overwritten. It holds
  // the change between deltas: 2 followed by 5 gives 3.
  p.deltas[3] = p.deltas[2];
  p.deltas[2] = p.deltas[1];
  p.deltas[1] = p.lastDelta - p.deltas[0];
  p.deltas[0] = p.lastDelta;
  // The sum is in eighths, so with all weights at zero the prediction is the last byte itself.
  // channelDelta_ comes from the byte decoded just before, whichever channel that was.
  const int predicted =
      ((8 * p.lastByte + p.weights[0] * p.deltas[0] + p.weights[1] * p.deltas[1] +
        p.weights[2] * p.deltas[2] + p.weights[3] * p.deltas[3] + p.weights[4] * channelDelta_) >>
       3) &
      0xFF;
  const int byte = (predicted - delta) & 0xFF;
  // Scaled by 8 to match the sum, where one step of a weight moves the result by exactly its
  // delta.
  const int error = static_cast<int>(static_cast<std::int8_t>(delta)) * 8;
  const int others[5] = {p.deltas[0], p.deltas[1], p.deltas[2], p.deltas[3], channelDelta_};
  // errors[0] totals the error with the weights unchanged; for weight i, 1 + 2i totals it with the
  // weight one lower and 2 + 2i with it one higher.
  p.errors[0] += static_cast<std::uint32_t>(std::abs(error));
  for (int i = 0; i < 5; ++i) {
    p.errors[1 + 2 * i] += static_cast<std::uint32_t>(std::abs(error - others[i]));
    p.errors[2 + 2 * i] += static_cast<std::uint32_t>(std::abs(error + others[i]));
  }
  // The delta is a signed byte, as RAR's audio filter keeps it.
  // NOLINTNEXTLINE(bugprone-signed-char-misuse)
  channelDelta_ = p.lastDelta = static_cast<std::int8_t>(byte - p.lastByte);
  p.lastByte = byte;
  if ((p.count & 0x1F) == 0) {
    int best = 0;
    for (int i = 1; i < 11; ++i) {
      // Strictly less, so a tie goes to the lower index and leaving the weights alone wins over an
      // equal change.
      if (p.errors[i] < p.errors[best]) best = i;
    }
    for (std::uint32_t& e : p.errors) e = 0;
    if (best > 0) {
      int& weight = p.weights[(best - 1) / 2];
      if (best % 2 == 1) {
        if (weight >= -16) --weight;
      } else if (weight < 16) {
        ++weight;
      }
    }
  }
  return static_cast<std::uint8_t>(byte);
}

bool Rar20Decoder::decodeMember(std::span<const std::uint8_t> packed, std::uint64_t produce,
                                std::size_t keep, std::string& out, bool solid) {
  if (!solid) reset();
  window_.startMember(&out, keep);
  // An empty member reads no codes and leaves those in force for the next solid member.
  if (produce == 0) return true;
  BitReader in(packed);
  if (!codesRead_ && !readCodes(in)) return false;
  std::uint64_t left = produce;
  std::uint32_t steps = 0;
  while (left > 0) {
    if ((++steps & 0xFFF) == 0 && budget_ != nullptr && budget_->over()) return false;
    if (audioBlock_) {
      const int symbol = audio_[channel_].decode(in);
      if (symbol < 0) return false;
      if (symbol == kNewAudioCodes) {
        if (!readCodes(in)) return false;
        continue;
      }
      window_.put(predict(symbol));
      --left;
      // Moves on only after predict has used channel_, and not for the symbol that sends new
      // codes.
      if (++channel_ == channels_) channel_ = 0;
    } else {
      const int symbol = main_.decode(in);
      if (symbol < 0) return false;
      if (symbol < 256) {
        window_.put(static_cast<std::uint8_t>(symbol));
        --left;
      } else if (symbol == kNewCodes) {
        if (!readCodes(in)) return false;
      } else if (!match(in, symbol, left)) {
        return false;
      }
    }
    if (in.overrun()) return false;
  }
  // A member may end with the codes the next member of a solid archive uses.
  if (in.bytesLeft() >= 5) {
    const int symbol = audioBlock_ ? audio_[channel_].decode(in) : main_.decode(in);
    // The result is ignored, as this member is already complete. If the codes cannot be built,
    // codesRead_ stays false and the next solid member must bring its own.
    if (symbol == (audioBlock_ ? kNewAudioCodes : kNewCodes)) readCodes(in);
  }
  return true;
}

bool decodeRar20(std::span<const std::uint8_t> packed, std::size_t originalSize, std::size_t limit,
                 std::string& out) {
  auto decoder = std::make_unique<Rar20Decoder>();
  // Decoding stops at the limit, so bytes beyond it cost no work.
  const std::size_t produce = originalSize < limit ? originalSize : limit;
  return decoder->decodeMember(packed, produce, limit, out, false);
}

}  // namespace korvo::archives
