// The pieces the old RAR decoders share: a most-significant-bit-first reader
// over one member's packed bytes, a canonical prefix code, and the sliding
// window that solid archives carry from member to member.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace korvo::archives::rarlz {

// Bits of the packed stream, first bit in the top of each byte. Past the end
// it reads zeros and says so through overrun(), so a decoder checks once per
// step instead of at every read.
class BitReader {
 public:
  explicit BitReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  // The next 16 bits without consuming them.
  std::uint32_t peek16() const {
    const std::size_t byte = static_cast<std::size_t>(position_ >> 3);
    std::uint32_t window = 0;
    for (std::size_t i = 0; i < 3; ++i) {
      window = (window << 8) | (byte + i < bytes_.size() ? bytes_[byte + i] : 0u);
    }
    return (window >> (8 - (position_ & 7))) & 0xFFFFu;
  }
  void skip(unsigned count) { position_ += count; }
  // `count` (0 to 16) bits as a number.
  std::uint32_t bits(unsigned count) {
    if (count == 0) return 0;
    const std::uint32_t value = peek16() >> (16 - count);
    position_ += count;
    return value;
  }
  bool bit() { return bits(1) != 0; }
  bool overrun() const { return position_ > static_cast<std::uint64_t>(bytes_.size()) * 8; }
  // Bytes from the one the next bit is in to the end.
  std::size_t bytesLeft() const {
    const std::uint64_t used = position_ >> 3;
    return used >= bytes_.size() ? 0 : bytes_.size() - static_cast<std::size_t>(used);
  }

 private:
  std::span<const std::uint8_t> bytes_;
  std::uint64_t position_ = 0;
};

// A canonical prefix code from code lengths (0 = unused symbol), shorter codes
// numerically first, symbols of one length in their order. Over-full length
// sets are refused; an incomplete set decodes until it meets an unused code.
class PrefixCode {
 public:
  static constexpr unsigned kMaxLength = 15;

  bool build(const std::uint8_t* lengths, std::size_t symbolCount) {
    counts_.fill(0);
    symbols_.assign(symbolCount, 0);
    for (std::size_t i = 0; i < symbolCount; ++i) {
      if (lengths[i] > kMaxLength) return false;
      ++counts_[lengths[i]];
    }
    counts_[0] = 0;
    std::int32_t room = 1;
    for (unsigned length = 1; length <= kMaxLength; ++length) {
      room = room * 2 - counts_[length];
      if (room < 0) return false;
    }
    std::array<std::uint16_t, kMaxLength + 2> offsets{};
    for (unsigned length = 1; length <= kMaxLength; ++length) {
      offsets[length + 1] = static_cast<std::uint16_t>(offsets[length] + counts_[length]);
    }
    for (std::size_t i = 0; i < symbolCount; ++i) {
      if (lengths[i] != 0) symbols_[offsets[lengths[i]]++] = static_cast<std::uint16_t>(i);
    }
    return true;
  }

  // The next symbol, or -1 for a code no symbol has.
  int decode(BitReader& in) const {
    const std::uint32_t peeked = in.peek16();
    std::uint32_t first = 0;  // first code of this length
    std::uint32_t index = 0;  // symbols_ index of that code
    for (unsigned length = 1; length <= kMaxLength; ++length) {
      const std::uint32_t code = peeked >> (16 - length);
      const std::uint32_t count = counts_[length];
      if (code - first < count) {
        in.skip(length);
        return symbols_[index + (code - first)];
      }
      index += count;
      first = (first + count) << 1;
    }
    return -1;
  }

 private:
  std::array<std::uint16_t, kMaxLength + 1> counts_{};
  std::vector<std::uint16_t> symbols_;
};

// The sliding window. Every byte a member yields passes through it; the first
// `limit` bytes of the member being read are also appended to its output.
class Window {
 public:
  // The bytes are left as they come: copy() reads only bytes put since the
  // last clear(), and a 2 MiB window zeroed for each archive was most of the
  // cost of reading a small one.
  explicit Window(std::size_t sizePowerOfTwo)
      : bytes_(std::make_unique_for_overwrite<std::uint8_t[]>(sizePowerOfTwo)),
        mask_(sizePowerOfTwo - 1) {}

  // Forgets every byte: the start of a non-solid member. The old bytes may
  // stay, as no copy reaches further back than the bytes put since.
  void clear() { total_ = 0; }
  // Starts a member: `out` takes up to `limit` of its bytes.
  void startMember(std::string* out, std::size_t limit) {
    out_ = out;
    limit_ = limit;
    memberBytes_ = 0;
  }
  std::uint64_t memberBytes() const { return memberBytes_; }

  void put(std::uint8_t byte) {
    bytes_[static_cast<std::size_t>(total_) & mask_] = byte;
    ++total_;
    if (memberBytes_++ < limit_) out_->push_back(static_cast<char>(byte));
  }
  // Copies `length` bytes from `distance` back, but no more than `room` of
  // them. False when the distance reaches before the first byte or beyond the
  // window.
  bool copy(std::uint32_t distance, std::uint32_t length, std::uint64_t room) {
    if (length == 0) return true;
    if (distance == 0 || distance > total_ || distance > mask_) return false;
    if (length > room) length = static_cast<std::uint32_t>(room);
    for (std::uint32_t i = 0; i < length; ++i) {
      put(bytes_[static_cast<std::size_t>(total_ - distance) & mask_]);
    }
    return true;
  }

 private:
  std::unique_ptr<std::uint8_t[]> bytes_;
  std::size_t mask_;
  std::uint64_t total_ = 0;
  std::string* out_ = nullptr;
  std::size_t limit_ = 0;
  std::uint64_t memberBytes_ = 0;
};

}  // namespace korvo::archives::rarlz
