// Takes in the bytes of a list as they arrive and refuses, as soon as it can
// tell, input that cannot be a Korvo list: a first line that is not the frame
// line (or the NUL filler of an unfinished list), a line or an entry longer
// than Korvo ever writes. The bytes it accepted are read by parseList.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace korvo::view {

// The description buffer holds at most 10,000 bytes (9,998 read and the CR LF
// the entry writer adds); every byte is written once, and each written piece
// gets the margin of at most 39 blanks, a piece being as short as one byte in a
// text of CR bytes alone: a description passes at most 40 bytes per byte of
// the buffer into the list.
inline constexpr std::size_t kLongestDescriptionWritten = 40 * 10000;
// An entry: the path and file lines (with their colours, well under 1 KiB),
// the description, the rule line. No run of a list between two CR LF is longer
// either: a description of CR bytes alone runs on into its rule line.
inline constexpr std::size_t kLongestEntry = kLongestDescriptionWritten + 1024;

class ListInput {
 public:
  // Appends `chunk`; false once the bytes so far cannot be a list (error() says why).
  bool add(std::string_view chunk);

  const std::string& bytes() const { return bytes_; }
  std::string takeBytes() { return std::move(bytes_); }
  const std::string& error() const { return error_; }
  std::size_t errorLine() const { return errorLine_; }  // 1-based

 private:
  bool fail(std::string message);
  bool checkFirstLine();
  void noteLine(std::size_t start, std::size_t end);  // a whole line, CR LF excluded

  std::string bytes_;
  std::string error_;
  std::size_t errorLine_ = 0;
  std::size_t lineStart_ = 0;     // where the line in progress starts
  std::size_t lines_ = 1;         // the number of the line in progress
  std::size_t entryStart_ = 0;    // the last line that could begin an entry
  bool firstLineDone_ = false;
  bool afterHeaderChecked_ = false;
};

}  // namespace korvo::view
