// The list file being written: its handle from the creation to the trailer, the
// colours and lines of its style, the line work area of the entry writer, and
// whether a write of the header or trailer stored less than asked.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/short_string.h"
#include "catalog/capture.h"
#include "catalog/list_format.h"
#include "dos/dos.h"

namespace korvo {

// ANSI colour strings for the list; all empty without /ANSI.
struct ColorSet {
  CappedString<16> frame, normal, highlight, plain, rule, reset;
};

// How the list looks, fixed before the walk.
struct ListStyle {
  bool ansi = false;      // "/ANSI"
  ColorSet colors;        // from ansi
  ShortString frameLine;  // above and below the header
  ShortString ruleLine;   // after each entry
};

// ColorSet, rule line and frame line for /ANSI or plain text.
ListStyle buildColorsAndLines(bool ansi);

class ListFile {
 public:
  // `pathLines`: each entry begins with its path line (/SUB without ":NO").
  ListFile(dos::Machine& machine, dos::Handle handle, const ListStyle& style, bool pathLines)
      : machine_(machine), handle_(handle), style_(style), pathLines_(pathLines) {}
  ListFile(const ListFile&) = delete;
  ListFile& operator=(const ListFile&) = delete;

  const ListStyle& style() const { return style_; }
  bool pathLines() const { return pathLines_; }
  dos::Handle handle() const { return handle_; }
  dos::Machine& machine() const { return machine_; }
  // A write of the header or trailer, or the close, stored less or failed.
  bool writeShort() const { return writeShort_; }

  // An entry's write: a failure ends the run with the DOS error, or 101 for a
  // short write.
  void writeChecked(std::string_view bytes);
  // A write of the header or trailer: a failure is only noted in writeShort.
  void writeUnexamined(std::string_view bytes);
  // Writes out what the entries left in the buffer (a failure ends the run as
  // in writeChecked).
  void flush();
  // Moves to `position` from the start, or to the end, after a flush.
  void seekTo(std::int64_t position);
  void seekToEnd();
  // Closes the file after a flush, noting a failure in writeShort.
  void close();

  // Room for one description line behind its margin.
  char* lineWork() { return lineWork_.data(); }

 private:
  static constexpr std::size_t kBufferSize = 64 * 1024;
  void writeNow(std::string_view bytes);

  dos::Machine& machine_;
  dos::Handle handle_;
  std::string pending_ = [] {
    std::string buffer;
    buffer.reserve(kBufferSize);
    return buffer;
  }();
  const ListStyle style_;
  const bool pathLines_;
  bool writeShort_ = false;
  std::array<char, kDescriptionCapacity> lineWork_{};
};

}  // namespace korvo
