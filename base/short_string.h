// ShortString: a length-prefixed byte string of code page 437, copied by value.
//
// The DOS program kept every text in a Pascal string of at most 255 bytes, and
// many fields had a smaller cap (a path 79, a directory part 67). CappedString<N>
// is such a field: storing or appending more than N bytes cuts the value at N,
// silently, exactly as the assignment to a shorter string type did.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace korvo {

template <std::size_t Cap>
class CappedString {
  static_assert(Cap >= 1 && Cap <= 255, "a DOS string holds at most 255 bytes");

 public:
  static constexpr std::size_t kCap = Cap;

  constexpr CappedString() = default;
  CappedString(std::string_view text) { assign(text); }  // NOLINT: implicit on purpose
  CappedString(const char* text) { assign(std::string_view(text)); }  // NOLINT
  CappedString(const std::string& text) { assign(std::string_view(text)); }  // NOLINT
  template <std::size_t Other>
  CappedString(const CappedString<Other>& other) {  // NOLINT: cuts like a Pascal assignment
    assign(other.view());
  }

  void assign(std::string_view text) {
    length_ = static_cast<std::uint8_t>(std::min(text.size(), Cap));
    if (length_ != 0) std::memcpy(bytes_, text.data(), length_);
  }
  CappedString& append(std::string_view text) {
    const std::size_t room = Cap - length_;
    const std::size_t count = std::min(room, text.size());
    if (count != 0) std::memcpy(bytes_ + length_, text.data(), count);
    length_ = static_cast<std::uint8_t>(length_ + count);
    return *this;
  }
  CappedString& append(char c) {
    if (length_ < Cap) bytes_[length_++] = c;
    return *this;
  }
  template <std::size_t Other>
  CappedString& append(const CappedString<Other>& other) {
    return append(other.view());
  }
  CappedString& operator+=(std::string_view text) { return append(text); }
  CappedString& operator+=(char c) { return append(c); }
  template <std::size_t Other>
  CappedString& operator+=(const CappedString<Other>& other) {
    return append(other.view());
  }

  // Keeps the first `count` bytes (no effect when the text is shorter).
  void truncate(std::size_t count) {
    if (count < length_) length_ = static_cast<std::uint8_t>(count);
  }
  void clear() { length_ = 0; }

  std::size_t length() const { return length_; }
  std::size_t size() const { return length_; }
  bool empty() const { return length_ == 0; }
  const char* data() const { return bytes_; }
  char* data() { return bytes_; }
  char operator[](std::size_t i) const { return bytes_[i]; }
  char& operator[](std::size_t i) { return bytes_[i]; }
  unsigned char byteAt(std::size_t i) const { return static_cast<unsigned char>(bytes_[i]); }
  char back() const { return bytes_[length_ - 1]; }
  std::string_view view() const { return std::string_view(bytes_, length_); }
  operator std::string_view() const { return view(); }  // NOLINT: a string is its bytes
  std::string str() const { return std::string(bytes_, length_); }
  // The first `count` bytes, or all of them.
  std::string_view head(std::size_t count) const {
    return std::string_view(bytes_, std::min<std::size_t>(count, length_));
  }

  friend bool operator==(const CappedString& a, const CappedString& b) {
    return a.view() == b.view();
  }
  friend bool operator==(const CappedString& a, std::string_view b) { return a.view() == b; }
  friend bool operator==(const CappedString& a, const char* b) {
    return a.view() == std::string_view(b);
  }
  friend bool operator==(const CappedString& a, const std::string& b) {
    return a.view() == std::string_view(b);
  }

 private:
  std::uint8_t length_ = 0;
  char bytes_[Cap]{};
};

template <std::size_t A, std::size_t B>
bool operator==(const CappedString<A>& a, const CappedString<B>& b) {
  return a.view() == b.view();
}

using ShortString = CappedString<255>;
using PathString = CappedString<79>;  // a file name or path as DOS uses it
using DirString = CappedString<67>;   // a directory part

// Concatenation into a full ShortString (cut at 255).
template <std::size_t A>
ShortString operator+(const CappedString<A>& a, std::string_view b) {
  ShortString result(a.view());
  result.append(b);
  return result;
}
template <std::size_t A, std::size_t B>
ShortString operator+(const CappedString<A>& a, const CappedString<B>& b) {
  ShortString result(a.view());
  result.append(b.view());
  return result;
}

}  // namespace korvo
