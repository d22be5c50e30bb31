#include "view/list_input.h"

#include <algorithm>

#include "view/list_reader.h"

namespace korvo::view {
namespace {

// The first line of each kind of list, up to its CR LF.
const std::string& plainFrame() {
  static const std::string line = std::string(79, '\xCD') + "\r\n";
  return line;
}
const std::string& ansiFrame() {
  static const std::string line = std::string(listColors(true).frame) + plainFrame();
  return line;
}
const std::string& fillerLine() {
  static const std::string line = std::string(79, '\0') + "\r\n";
  return line;
}

bool couldStart(std::string_view sofar, const std::string& line) {
  return std::string_view(line).substr(0, sofar.size()) == sofar.substr(0, line.size());
}

// What may begin the line at the end of the header area: an entry's path or
// file line (" ■ path: ", " ■ file: "), or the closing line (a reset colour, or
// CR LF alone).
bool couldFollowHeader(std::string_view start) {
  static constexpr std::string_view kEntry = " \xFE ";
  const std::string_view head = start.substr(0, kEntry.size());
  if (kEntry.starts_with(head)) return true;
  return start.starts_with('\x1B') || start.starts_with('\r');
}

bool beginsEntry(std::string_view line) {
  return line.starts_with(" \xFE path: ") || line.starts_with(" \xFE file: ");
}

}  // namespace

bool ListInput::fail(std::string message) {
  error_ = std::move(message);
  errorLine_ = lines_;
  return false;
}

bool ListInput::checkFirstLine() {
  const std::string_view sofar = bytes_;
  if (!couldStart(sofar, plainFrame()) && !couldStart(sofar, ansiFrame()) &&
      !couldStart(sofar, fillerLine())) {
    fail("not a Korvo list (no header frame line)");
    errorLine_ = 0;  // as the reader words it for a whole file
    return false;
  }
  return true;
}

void ListInput::noteLine(std::size_t start, std::size_t end) {
  const std::string_view line = std::string_view(bytes_).substr(start, end - start);
  if (start >= kReservedBytes && beginsEntry(line)) entryStart_ = start;
}

bool ListInput::add(std::string_view chunk) {
  if (!error_.empty()) return false;
  const std::size_t from = bytes_.size();
  bytes_.append(chunk);
  if (!firstLineDone_) {
    if (!checkFirstLine()) return false;
    firstLineDone_ = bytes_.size() >= ansiFrame().size() || bytes_.find('\n') != std::string::npos;
  }
  // Whole lines: each within the bound, the entry starts noted.
  std::size_t scan = from == 0 ? 0 : from - 1;  // a CR may end the last chunk
  for (;;) {
    const std::size_t end = bytes_.find("\r\n", std::max(scan, lineStart_));
    if (end == std::string::npos) break;
    if (end - lineStart_ > kLongestEntry) break;
    noteLine(lineStart_, end);
    lineStart_ = end + 2;
    scan = lineStart_;
    ++lines_;
  }
  if (bytes_.size() - lineStart_ > kLongestEntry + 1) {
    return fail("not a Korvo list (a line longer than " + std::to_string(kLongestEntry) +
                " bytes, more than Korvo writes)");
  }
  if (!afterHeaderChecked_ && bytes_.size() >= kReservedBytes + 3) {
    afterHeaderChecked_ = true;
    if (!couldFollowHeader(std::string_view(bytes_).substr(kReservedBytes))) {
      lines_ = 1 + static_cast<std::size_t>(
                       std::count(bytes_.begin(), bytes_.begin() + kReservedBytes, '\n'));
      return fail("not a Korvo list (neither an entry nor the closing line after the header)");
    }
  }
  if (bytes_.size() > kReservedBytes) {
    const std::size_t since = bytes_.size() - std::max(entryStart_, kReservedBytes);
    if (since > kLongestEntry) {
      return fail("not a Korvo list (" + std::to_string(since) +
                  " bytes without a path or file line, more than an entry of Korvo's holds)");
    }
  }
  return true;
}

}  // namespace korvo::view
