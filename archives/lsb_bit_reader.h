// Bits taken least significant first from a byte span, as PKZIP's methods
// (Shrink, Reduce, Implode, Deflate) pack them. Reading past the end yields
// zero bits and sets overrun(), so a decoder's loop needs no check per bit and
// tests the flag where a damaged stream would show.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace korvo::archives {

class LsbBitReader {
 public:
  explicit LsbBitReader(std::span<const std::uint8_t> bytes)
      : next_(bytes.data()), end_(bytes.data() + bytes.size()) {}

  // The next `count` bits (0 to 32), the first read in the lowest bit.
  std::uint32_t bits(int count) {
    if (held_ < count) refill(count);
    const std::uint32_t value =
        static_cast<std::uint32_t>(buffer_ & ((std::uint64_t{1} << count) - 1));
    buffer_ >>= count;
    held_ -= count;
    return value;
  }
  std::uint32_t bit() { return bits(1); }

  // Drops the bits up to the next byte boundary of the input.
  void alignToByte() { bits(held_ % 8); }

  bool overrun() const { return overrun_; }

 private:
  void refill(int count) {
    while (held_ <= 56 && next_ != end_) {
      buffer_ |= std::uint64_t{*next_++} << held_;
      held_ += 8;
    }
    if (held_ < count) {
      overrun_ = true;
      held_ = count;  // the missing high bits of buffer_ are already zero
    }
  }

  const std::uint8_t* next_;
  const std::uint8_t* end_;
  std::uint64_t buffer_ = 0;
  int held_ = 0;
  bool overrun_ = false;
};

}  // namespace korvo::archives
