// The list file being written: its handle from the creation to the trailer, the
// colours and lines of its style, the buffer the entries go out through, the
// path line of the last directory, and whether a write of the header or trailer
// stored less than asked.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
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
  // short write. The entries go out through the buffer: one write per 64 KiB
  // instead of one per line, the buffer written out before the bytes that do
  // not fit. The list stands under its temporary name until the run ends, so
  // nothing can tell when its bytes reached the disk; a failure is one either way.
  void writeChecked(std::string_view bytes) {
    if (used_ + bytes.size() > kBufferSize || bytes.size() >= kBufferSize) {
      writeOverflowing(bytes);
      return;
    }
    std::memcpy(buffer_.get() + used_, bytes.data(), bytes.size());
    used_ += bytes.size();
  }
  // writeChecked of `margin` blanks, then `head` and `tail`: a description
  // line written straight into the buffer.
  void writeIndented(std::size_t margin, std::string_view head, std::string_view tail);

  // Room for a line of at most kLineRoom bytes made in place at the end of the
  // buffer; commitLine(count) then takes its first `count` bytes as
  // writeChecked would take them.
  static constexpr std::size_t kLineRoom = 256;
  char* lineRoom() { return buffer_.get() + used_; }
  void commitLine(std::size_t count);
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

  // The path line made last and the directory part of the name it was made
  // for, as the name had it: an entry in the same directory reuses the line.
  std::string_view pathLine(std::string_view rawDir) const {
    return rawDir == pathLineDir_ ? std::string_view(pathLine_) : std::string_view();
  }
  void keepPathLine(std::string_view rawDir, std::string_view line) {
    pathLineDir_.assign(rawDir);
    pathLine_.assign(line);
  }

 private:
  static constexpr std::size_t kBufferSize = 64 * 1024;
  void writeNow(std::string_view bytes);
  void writeOverflowing(std::string_view bytes);

  dos::Machine& machine_;
  dos::Handle handle_;
  // The pending bytes, used_ of them; kLineRoom more behind the 64 KiB for a
  // line made in place.
  std::unique_ptr<char[]> buffer_ = std::make_unique_for_overwrite<char[]>(kBufferSize + kLineRoom);
  std::size_t used_ = 0;
  const ListStyle style_;
  const bool pathLines_;
  bool writeShort_ = false;
  std::string pathLineDir_;
  std::string pathLine_;
};

}  // namespace korvo
