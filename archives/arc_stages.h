// The pieces the ARC, PAK and Zoo readers share: little-endian fields, bit
// readers in both bit orders, and the stages a decoded byte passes through on
// its way out (ARC's run-length stage with its 90h escape, then the member's
// output with its cap).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "archives/byte_order.h"
#include "archives/source.h"

namespace korvo::archives {


// ArchiveSource::readSome for any length: asking for nothing reads nothing
// (a source is never handed an empty buffer).
inline bool readUpTo(ArchiveSource& archive, std::uint64_t offset, std::size_t length,
                     std::vector<std::uint8_t>& bytes) {
  bytes.clear();
  return length == 0 || archive.readSome(offset, length, bytes);
}

// Where a decoder puts its bytes. put() answers false once no more are
// wanted (the output is full or a later stage found the data damaged): the
// decoder then stops.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual bool put(std::uint8_t byte) = 0;
};

// The member's own output: appends to `out` until it holds `end` bytes.
class OutputSink final : public ByteSink {
 public:
  OutputSink(std::string& out, std::size_t wanted) : out_(out), end_(out.size() + wanted) {}
  bool put(std::uint8_t byte) override {
    out_.push_back(static_cast<char>(byte));
    return out_.size() < end_;
  }
  bool full() const { return out_.size() >= end_; }

 private:
  std::string& out_;
  std::size_t end_;
};

// ARC's run-length stage: 90h n repeats the byte before it n-1 more times,
// 90h 00h stands for 90h itself. A count of 1 is never written and is taken
// for damage, as is a run before any byte.
class Rle90Sink final : public ByteSink {
 public:
  explicit Rle90Sink(ByteSink& next) : next_(next) {}
  bool put(std::uint8_t byte) override;
  bool damaged() const { return damaged_; }

 private:
  ByteSink& next_;
  std::uint8_t last_ = 0;
  bool haveLast_ = false;
  bool escape_ = false;
  bool damaged_ = false;
};

inline bool Rle90Sink::put(std::uint8_t byte) {
  if (!escape_) {
    if (byte == 0x90) {
      escape_ = true;
      return true;
    }
    last_ = byte;
    haveLast_ = true;
    return next_.put(byte);
  }
  escape_ = false;
  if (byte == 0) {
    last_ = 0x90;
    haveLast_ = true;
    return next_.put(0x90);
  }
  if (byte == 1 || !haveLast_) {
    damaged_ = true;
    return false;
  }
  for (int i = 1; i < byte; ++i) {
    if (!next_.put(last_)) return false;
  }
  return true;
}

// Bits taken from the low end of each byte first (compress, Zoo, squeeze, PAK).
// Its own name: lsb_bit_reader.h has ZIP's, and one name for two classes
// would be one class to the linker.
class ArcLsbReader {
 public:
  explicit ArcLsbReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  // The next `count` bits (at most 24), or false past the end.
  bool read(int count, std::uint32_t& value) {
    while (held_ < count) {
      if (next_ >= bytes_.size()) return false;
      bits_ |= static_cast<std::uint32_t>(bytes_[next_++]) << held_;
      held_ += 8;
    }
    value = bits_ & ((1u << count) - 1);
    bits_ = count < 32 ? bits_ >> count : 0;
    held_ -= count;
    return true;
  }
  bool skip(std::uint64_t count) {
    std::uint32_t ignored;
    while (count > 0) {
      const int step = count > 16 ? 16 : static_cast<int>(count);
      if (!read(step, ignored)) return false;
      count -= static_cast<std::uint64_t>(step);
    }
    return true;
  }
  std::uint64_t bitsLeft() const {
    return static_cast<std::uint64_t>(bytes_.size() - next_) * 8 +
           static_cast<std::uint64_t>(held_);
  }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t next_ = 0;
  std::uint32_t bits_ = 0;
  int held_ = 0;
};

// Bits taken from the high end of each byte first (ARC 4's fixed 12-bit codes).
class ArcMsbReader {
 public:
  explicit ArcMsbReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  bool read(int count, std::uint32_t& value) {
    while (held_ < count) {
      if (next_ >= bytes_.size()) return false;
      bits_ = bits_ << 8 | bytes_[next_++];
      held_ += 8;
    }
    held_ -= count;
    value = (bits_ >> held_) & ((1u << count) - 1);
    return true;
  }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t next_ = 0;
  std::uint32_t bits_ = 0;
  int held_ = 0;
};

}  // namespace korvo::archives
