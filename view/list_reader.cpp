/*
 * Reads a Korvo list strictly: a cursor runs over the header, the filler left in the reserved
 * area, the entries and the closing line, and the fixed parts are compared with the exact bytes
 * expected there. A step that fails records its message, mostly with a line number, and returns
 * false, which stops the steps after it; once all are read, the entries are checked against the
 * header's totals. parseList makes up to two such passes over the same bytes. The remaining
 * functions work on what was read: they split, show or centre a description and turn a short date
 * into an ISO one.
 */
#include "view/list_reader.h"

#include <algorithm>
#include <cmath>

namespace korvo::view {
namespace {

constexpr std::string_view kCrLf = "\r\n";

// Compares directly instead of using std::isdigit, which has undefined behaviour for the negative
// values that bytes from 80h up have where char is signed.
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The reserved header area's byte at `p`: NUL, and CR LF at each line's end.
char placeholderByte(std::size_t p) {
  // The last two columns of a reserved line hold CR and LF. With lines of 81 bytes, position 79
  // gives CR, 80 gives LF and 81 is NUL again, the first column of the next line.
  const std::size_t column = p % kReservedLineLength;
  return column == kReservedLineLength - 2 ? '\r' : column == kReservedLineLength - 1 ? '\n' : '\0';
}

// `text` matches `shape`, where '9' stands for any digit and every other byte for itself.
bool hasShape(std::string_view text, std::string_view shape) {
  // Equal lengths are required first, which also lets the loop index both texts. "24.12.26" fits
  // "99.99.99"; "4.12.26" does not. Only the layout is tested, so "31.15.43" fits as well.
  if (text.size() != shape.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (shape[i] == '9' ? !isDigit(text[i]) : text[i] != shape[i]) return false;
  }
  return true;
}

// Korvo's decimal text: an optional minus sign, then digits without leading zeros.
bool parseNumber(std::string_view text, std::int64_t& value) {
  const bool negative = !text.empty() && text[0] == '-';
  const std::string_view digits = negative ? text.substr(1) : text;
  // Eighteen digits at most stay below the 64-bit limit of about 9.2 * 10^18, so the sum below
  // cannot overflow. `value` is left alone on failure.
  if (digits.empty() || digits.size() > 18) return false;
  // "0" is accepted and "007" is not.
  if (digits.size() > 1 && digits[0] == '0') return false;
  std::int64_t n = 0;
  for (const char c : digits) {
    if (!isDigit(c)) return false;
    n = n * 10 + (c - '0');
  }
  value = negative ? -n : n;
  return true;
}

// The header's size figure for a total: whole kilobytes / 1000 with two
// decimals, the tenths of kilobytes rounded half away from zero.
std::string sizeFigureOf(std::int64_t totalBytes) {
  // For 1,500,000 bytes: 1464 whole kilobytes, 146.4 rounded to 146, shown as "1.46". The division
  // drops the fraction of a kilobyte before the rounding, and checkTotals compares the result as
  // text, so both steps have to stay as they are.
  const std::int64_t kilobytes = totalBytes / 1024;
  const auto tenths = static_cast<std::int64_t>(std::round(static_cast<double>(kilobytes) / 10.0));
  std::string digits = std::to_string(tenths < 0 ? -tenths : tenths);
  // Padding to three digits keeps a digit before the point: 30,000 bytes give 29 kilobytes, then
  // 3, then "003" and "0.03".
  if (digits.size() < 3) digits.insert(0, 3 - digits.size(), '0');
  digits.insert(digits.size() - 2, ".");
  return tenths < 0 ? "-" + digits : digits;
}

// The left margin Korvo gives a description buffer that ends in CR LF: the
// widest line, counted from just after the CR before it up to its own CR, centred.
std::size_t marginOf(std::string_view buffer) {
  // The CR counts towards its line, and the LF after it counts as the first byte of the next one:
  // "ab\r\nab\r\n" has the widths 3 and 4, so 4 is the widest. Bytes after the last CR are not
  // measured, which is why the buffer has to end in CR LF.
  std::int64_t column = 0;
  std::int64_t widest = 0;
  for (const char c : buffer) {
    ++column;
    if (c == '\r') {
      widest = std::max(widest, column);
      column = 0;
    }
  }
  // An odd blank is lost in the division, and text wider than the page gets no margin.
  const std::int64_t margin = (static_cast<std::int64_t>(kPageWidth) - widest) / 2;
  return margin < 0 ? 0 : static_cast<std::size_t>(margin);
}

// Undoes the centring with `margin`: every written line is the margin's blanks
// and then the buffer's bytes up to the byte after a CR. Gives the buffer, or
// none when the bytes are not laid out that way.
std::optional<std::string> uncentre(std::string_view written, std::size_t margin) {
  std::string buffer;
  std::size_t at = 0;
  bool afterCr = false;
  while (at < written.size()) {
    // The length is tested first because substr would silently return fewer blanks at the end of
    // the input, and they would pass as a margin.
    if (written.size() - at < margin ||
        written.substr(at, margin).find_first_not_of(' ') != std::string_view::npos) {
      return std::nullopt;
    }
    at += margin;
    for (;;) {
      // Running out inside a line means the bytes do not stop right after a CR and its following
      // byte, so this margin is wrong or the text is damaged.
      if (at == written.size()) return std::nullopt;
      const char c = written[at++];
      buffer += c;
      // Taken before afterCr changes, so that the byte after a CR ends the line whatever it is.
      // With margin 2, "  ab\r\n  c\r\n" becomes "ab\r\nc\r\n". In a run of CR bytes the first
      // piece holds two of them and the following ones a single CR.
      const bool lineWritten = afterCr;
      afterCr = c == '\r';
      if (lineWritten) break;
    }
  }
  // Also turns away empty input, for which the loop did not run at all.
  if (buffer.size() < 2 || !buffer.ends_with(kCrLf)) return std::nullopt;
  return buffer;
}

// Good for one read(): the result is moved out at its end. It keeps only a view of the input, so
// the bytes must outlive the reader.
class Reader {
 public:
  // `innerRules`: a rule line that neither an entry nor the closing line
  // follows belongs to the description (else it ends the list's reading).
  Reader(std::string_view bytes, bool innerRules) : bytes_(bytes), innerRules_(innerRules) {}

  ParseResult read();

 private:
  // Returns false so that a step can report and leave in one statement. `at` is a byte offset,
  // from which the line number is counted.
  bool fail(std::string message, std::size_t at) {
    result_.error = std::move(message);
    result_.errorLine = lineAt(at);
    return false;
  }
  // For faults that belong to the whole file or to the totals rather than to one place; errorLine
  // keeps its initial value.
  bool failNoLine(std::string message) {
    result_.error = std::move(message);
    return false;
  }
  // Counts the LF bytes before the offset, starting at 1. The scan starts from the beginning of
  // the input, which is acceptable because only fail() calls it.
  std::size_t lineAt(std::size_t at) const {
    return 1 + static_cast<std::size_t>(
                   std::count(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(
                                                                  std::min(at, bytes_.size())),
                              '\n'));
  }
  // The cursor moves only on a match. An empty text matches anywhere, so a list style whose
  // colours are empty passes through the same steps as a coloured one.
  bool take(std::string_view expected) {
    if (!bytes_.substr(at_).starts_with(expected)) return false;
    at_ += expected.size();
    return true;
  }
  // The rest of the line up to its CR LF (not included; the cursor moves past it).
  bool takeLine(std::string_view& line) {
    // Only the pair CR LF ends a line; a lone CR or LF stays part of it.
    const std::size_t end = bytes_.find(kCrLf, at_);
    if (end == std::string_view::npos) return false;
    line = bytes_.substr(at_, end - at_);
    at_ = end + 2;
    return true;
  }
  // The normal colour stands after the CR LF here, but before it in ruleLine. Both are matched as
  // one block, so the order matters.
  std::string frameLine() const {
    return std::string(colors_.frame) + std::string(kBarLength, kFrameBar) + "\r\n" +
           std::string(colors_.normal);
  }
  std::string ruleLine() const {
    return std::string(colors_.rule) + std::string(kBarLength, kRuleBar) +
           std::string(colors_.normal) + "\r\n";
  }
  std::string trailer() const { return std::string(colors_.reset) + "\r\n"; }

  bool readHeader();
  bool readValueLine(std::string_view label, std::string_view what, std::string_view& value);
  bool readPlaceholder();
  bool readEntries();
  bool readEntry(std::size_t number);
  bool readPathLine(ListEntry& entry);
  bool readFileLine(ListEntry& entry);
  bool readDescription(ListEntry& entry, std::size_t number);
  bool failAfterEntry(std::size_t number);
  bool checkTotals();
  bool entryStartsAt(std::size_t at) const;
  std::string entryLabel(std::size_t number, const ListEntry& entry) const;

  std::string_view bytes_;
  bool innerRules_;
  // Offset of the first byte not yet read; it does not pass the end of the input.
  std::size_t at_ = 0;
  // Set by readHeader from the first bytes. The frame, rule and closing lines are built from it,
  // so they can be compared only after that.
  ListColors colors_;
  ParseResult result_;
};

ParseResult Reader::read() {
  // Each step starts at the cursor position the one before it left, so the order is fixed. The
  // outcome of checkTotals needs no look here, as it puts its error into the result.
  if (readHeader() && readPlaceholder() && readEntries()) checkTotals();
  return std::move(result_);
}

bool Reader::readHeader() {
  ParsedList& list = result_.list;
  if (bytes_.empty()) return failNoLine("not a Korvo list (empty file)");
  const ListColors ansi = listColors(true);
  list.ansi = bytes_.starts_with(ansi.frame);
  // Must precede the frameLine() call below, which builds the expected bytes from these colours.
  colors_ = listColors(list.ansi);
  if (!take(frameLine())) {
    std::string placeholder;
    for (std::size_t p = 0; p < std::min(bytes_.size(), kReservedBytes); ++p) {
      placeholder += placeholderByte(p);
    }
    // The whole area has to be present and untouched for this message; a shorter file of NUL bytes
    // is reported as no list at all.
    if (bytes_.size() >= kReservedBytes && bytes_.starts_with(placeholder)) {
      return failNoLine(
          "unfinished Korvo list (its header was never written: the run that made it ended early)");
    }
    return failNoLine("not a Korvo list (no header frame line)");
  }
  if (!take(kListTitle)) return failNoLine("not a Korvo list (no title line under the frame line)");
  // The search may run far into the entries when the title line is damaged; the limit of 16 bytes
  // keeps such a find from being taken as a version.
  const std::size_t versionEnd = bytes_.find(kListTitleEnd, at_);
  if (versionEnd == std::string_view::npos || versionEnd - at_ > 16) {
    return fail("broken list header (the title line has no end)", at_);
  }
  list.header.version = std::string(bytes_.substr(at_, versionEnd - at_));
  at_ = versionEnd + kListTitleEnd.size();
  if (list.header.version.empty()) return fail("broken list header (no version in the title)", at_);

  std::string_view count, size, period, scanned, created;
  if (!readValueLine(kCountLabel, "archive count", count)) return false;
  if (!parseNumber(count, list.header.archiveCount)) {
    // The value line has been taken with its CR LF, so the cursor is already on the next line. Two
    // bytes back is the CR, which gives the number of the line at fault.
    return fail("broken list header (the archive count is not a number)", at_ - 2);
  }
  if (!readValueLine(kTotalSizeLabel, "total size", size)) return false;
  // Seven bytes is the shortest figure with its unit, "0.00 MB".
  if (!size.ends_with(" MB") || size.size() < 7) {
    return fail("broken list header (the total size is not a figure in MB)", at_ - 2);
  }
  size.remove_suffix(3);
  {
    const std::string_view digits = size.starts_with('-') ? size.substr(1) : size;
    // At least three characters remain even after a minus sign, so the subtraction cannot wrap.
    // "-.12" gets here with the point at 0 and is refused for having no digit before it.
    const std::size_t point = digits.size() - 3;
    if (point == 0 || digits[point] != '.' || !std::all_of(digits.begin(), digits.begin() + point, isDigit) ||
        !isDigit(digits[point + 1]) || !isDigit(digits[point + 2])) {
      return fail("broken list header (the total size is not a figure in MB)", at_ - 2);
    }
  }
  list.header.sizeFigure = std::string(size);
  if (!readValueLine(kPeriodLabel, "period", period)) return false;
  // Only digits and separators are checked, not real dates, because the period of an empty list
  // holds values such as "31.15.43" that checkTotals expects.
  if (!hasShape(period, "99.99.99 - 99.99.99")) {
    return fail("broken list header (the period is not two dates dd.mm.yy)", at_ - 2);
  }
  list.header.oldest = std::string(period.substr(0, 8));
  list.header.newest = std::string(period.substr(11, 8));
  if (!readValueLine(kSearchLabel, "search specification", scanned)) return false;
  list.header.searchSpec = std::string(scanned);
  if (!readValueLine(kCreatedLabel, "creation date", created)) return false;
  if (!hasShape(created, "99.99.9999, 99:99")) {
    return fail("broken list header (the creation date is not dd.mm.yyyy, hh:mm)", at_ - 2);
  }
  list.header.createdDate = std::string(created.substr(0, 10));
  list.header.createdTime = std::string(created.substr(12, 5));
  if (!take(frameLine())) return fail("broken list header (no closing frame line)", at_);
  list.header.length = at_;
  // The entries begin at a fixed offset, so a header that runs past the area would reach into
  // them.
  if (at_ > kReservedBytes) return fail("broken list header (longer than its 810 bytes)", at_);
  return true;
}

// label, the highlight colour, the value, the normal colour, CR LF.
bool Reader::readValueLine(std::string_view label, std::string_view what,
                           std::string_view& value) {
  // Kept for the error: by the time a later part fails to match, the cursor may already be on the
  // next line.
  const std::size_t start = at_;
  std::string_view line;
  if (!take(label) || !take(colors_.highlight) || !takeLine(line) || !line.ends_with(colors_.normal)) {
    return fail("broken list header (no " + std::string(what) + " line)", start);
  }
  // The length runs from the label through the CR LF, colour sequences included.
  if (at_ - start > kListLineCap) {
    return fail("broken list header (the " + std::string(what) + " line is longer than " +
                    std::to_string(kListLineCap) + " bytes)",
                start);
  }
  line.remove_suffix(colors_.normal.size());
  value = line;
  return true;
}

// What the header left of the reserved area: NUL bytes, CR LF at the ends of its lines.
bool Reader::readPlaceholder() {
  if (bytes_.size() < kReservedBytes) {
    return fail("truncated list (it ends inside the 810-byte header area)", bytes_.size());
  }
  // The header can end in the middle of a reserved line, so the expected byte follows from the
  // absolute position, not from the distance to the cursor: with 81-byte lines, position 200 is
  // column 38 and must be NUL.
  for (std::size_t p = at_; p < kReservedBytes; ++p) {
    const char expected = placeholderByte(p);
    if (bytes_[p] != expected) {
      return fail("broken list (the header area holds other bytes than its NUL filler)", p);
    }
  }
  at_ = kReservedBytes;
  return true;
}

// Looks ahead without moving the cursor. The highlight colour is part of the test, so in a
// coloured list the bare label text inside a description does not count as an entry.
bool Reader::entryStartsAt(std::size_t at) const {
  const std::string_view rest = bytes_.substr(at);
  const std::string start = std::string(colors_.highlight);
  return (rest.starts_with(kPathStart) && rest.substr(kPathStart.size()).starts_with(start)) ||
         (rest.starts_with(kFileStart) && rest.substr(kFileStart.size()).starts_with(start));
}

std::string Reader::entryLabel(std::size_t number, const ListEntry& entry) const {
  std::string label = "entry " + std::to_string(number);
  if (!entry.name.empty()) label += " (" + entry.name + ")";
  return label;
}

bool Reader::readEntries() {
  const std::string end = trailer();
  for (std::size_t number = 1;; ++number) {
    const std::string_view rest = bytes_.substr(at_);
    // The closing line has to be all that is left; when more bytes follow it, the loop goes on to
    // failAfterEntry. A list without entries ends here on the first turn.
    if (rest == end) {
      result_.list.trailerOffset = at_;
      return true;
    }
    if (!entryStartsAt(at_)) return failAfterEntry(number - 1);
    if (!readEntry(number)) return false;
  }
}

bool Reader::readEntry(std::size_t number) {
  ParsedList& list = result_.list;
  ListEntry entry;
  entry.offset = at_;
  const bool pathLine = bytes_.substr(at_).starts_with(kPathStart);
  // The first entry settles whether the list has path lines; a later one that differs is an error.
  if (number == 1) list.pathLines = pathLine;
  if (pathLine != list.pathLines) {
    return fail(pathLine ? "broken list (entry " + std::to_string(number) +
                               " has a path line, the entries before it have none)"
                         : "broken list (entry " + std::to_string(number) +
                               " has no path line, the entries before it have one)",
                at_);
  }
  if (pathLine && !readPathLine(entry)) return false;
  if (!readFileLine(entry)) return false;
  if (!readDescription(entry, number)) return false;
  // Covers everything from the path or file line through the rule line, since readDescription
  // leaves the cursor behind the rule.
  entry.length = at_ - entry.offset;
  list.totalBytes += entry.size;
  list.entries.push_back(std::move(entry));
  return true;
}

// " ■ path: ", HL, the directory, NM, blanks up to a width of 75, " ■ ", CR LF.
bool Reader::readPathLine(ListEntry& entry) {
  const std::size_t start = at_;
  const auto broken = [&](const char* what) {
    return fail(std::string("broken list (a path line ") + what + ")", start);
  };
  std::string_view line;
  // Skipped without a test: readEntry calls this only after it has seen the label at the cursor.
  at_ += kPathStart.size();
  if (!take(colors_.highlight) || !takeLine(line)) return broken("without its end");
  // The path end without its CR LF, which takeLine has taken.
  const std::string_view closing = kPathEnd.substr(0, kPathEnd.size() - 2);
  if (!line.ends_with(closing)) return broken("without its closing square");
  line.remove_suffix(closing.size());
  std::string_view directory, fill;
  // Without colours nothing marks the end of the directory, so the first blank does; with them the
  // normal colour stands between the directory and the fill.
  if (colors_.normal.empty()) {
    const std::size_t blanks = line.find(' ');
    directory = line.substr(0, blanks == std::string_view::npos ? line.size() : blanks);
    fill = line.substr(directory.size());
  } else {
    const std::size_t normal = line.find(colors_.normal);
    if (normal == std::string_view::npos) return broken("without the colour after its directory");
    directory = line.substr(0, normal);
    fill = line.substr(normal + colors_.normal.size());
  }
  if (directory.size() > DirString::kCap)
    return broken("with a directory of more than 67 characters");
  // An empty directory passes, as does a bare drive such as "C:".
  if (!directory.empty() && !directory.ends_with('\\') && !directory.ends_with(':')) {
    return broken("whose directory does not end in \\");
  }
  for (const char c : directory) {
    if (static_cast<unsigned char>(c) <= 0x20) return broken("with a blank or control in its directory");
  }
  // Korvo names every directory from the searched one down; a "." or ".."
  // part would lead a writer out of its output directory.
  for (std::size_t at = 0; at < directory.size();) {
    const std::size_t end = std::min(directory.find('\\', at), directory.size());
    const std::string_view part = directory.substr(at, end - at);
    if (part == "." || part == "..") return broken("with a . or .. part in its directory");
    at = end + 1;
  }
  // With the 9-byte label and a width of 75, "C:\FILES\SUB\" (13 characters) needs 75 - 22 = 53
  // blanks. A directory of 67 characters passes the width and must have none.
  const std::size_t visible = kPathStart.size() + directory.size();
  const std::size_t wanted = visible < kPathWidth ? kPathWidth - visible : 0;
  if (fill != std::string(wanted, ' ')) return broken("whose blanks do not fill it to its width");
  entry.path = std::string(directory);
  return true;
}

// " ■ file: ", HL, name (12), NM, " size: ", HL, size field (13), "bytes  ", NM,
// "date: ", HL, dd.mm.yy, NM, "  time: ", HL, hh:mm, NM, " ■", CR LF; then PL, CR LF.
bool Reader::readFileLine(ListEntry& entry) {
  const std::size_t start = at_;
  const auto broken = [&](const std::string& what) {
    return fail("broken list (" + what + ")", start);
  };
  if (!take(kFileStart) || !take(colors_.highlight)) return broken("no file line in an entry");
  if (bytes_.size() - at_ < kNameWidth) return broken("a file line cut short");
  const std::string_view padded = bytes_.substr(at_, kNameWidth);
  at_ += kNameWidth;
  // "KEEN4~1.ZIP" is followed by one blank; a name of the full 12 characters has none, and then
  // the whole field is the name. Something other than blanks behind the first blank is refused.
  const std::size_t nameEnd = padded.find(' ');
  const std::string_view name = padded.substr(0, nameEnd == std::string_view::npos ? kNameWidth : nameEnd);
  if (name.empty() || padded.substr(name.size()).find_first_not_of(' ') != std::string_view::npos) {
    return broken("a file line whose name is not a DOS name padded to 12 characters");
  }
  for (const char c : name) {
    if (static_cast<unsigned char>(c) < 0x20) return broken("a control byte in a file name");
  }
  entry.name = std::string(name);
  if (!take(colors_.normal) || !take(kFileSizeLabel) || !take(colors_.highlight) ||
      bytes_.size() - at_ < kSizeField) {
    return broken("the file line of " + entry.name + " has no size field");
  }
  // The digits end on the field's 11th byte (or, more than 11 of them, start on
  // its first); every other byte is NUL.
  const std::string_view field = bytes_.substr(at_, kSizeField);
  at_ += kSizeField;
  // With 1234 in the 13-byte field the digits are at the indexes 7 to 10; a number of 12 digits
  // fills 0 to 11. An all-NUL field gives npos, which `placed` tests before the positions are
  // used.
  const std::size_t first = field.find_first_not_of('\0');
  const std::size_t last = field.find_last_not_of('\0');
  const bool placed = first != std::string_view::npos &&
                      (last == kSizeDigits - 1 || (first == 0 && last > kSizeDigits - 1)) &&
                      field.substr(first, last - first + 1).find('\0') == std::string_view::npos;
  if (!placed || !parseNumber(field.substr(first, last - first + 1), entry.size)) {
    return broken("the size field of " + entry.name + " is not a number in its NUL padding");
  }
  std::string_view date, time;
  if (!take(kBytesLabel) || !take(colors_.normal) || !take(kDateLabel) ||
      !take(colors_.highlight)) {
    return broken("the file line of " + entry.name + " has no date");
  }
  // Near the end of the input fewer than 8 bytes may come back. The cursor moves only by what was
  // there, and hasShape refuses the short text by its length.
  date = bytes_.substr(at_, 8);
  at_ += date.size();
  if (!hasShape(date, "99.99.99")) return broken("the date of " + entry.name + " is not dd.mm.yy");
  if (!take(colors_.normal) || !take(kTimeLabel) || !take(colors_.highlight)) {
    return broken("the file line of " + entry.name + " has no time");
  }
  time = bytes_.substr(at_, 5);
  at_ += time.size();
  if (!hasShape(time, "99:99")) return broken("the time of " + entry.name + " is not hh:mm");
  if (!take(colors_.normal) || !take(kFileEnd)) {
    return broken("the file line of " + entry.name + " does not end after its time");
  }
  // This colour has a line of its own, empty in a list without colours, so the description starts
  // after its CR LF.
  if (!take(colors_.plain) || !take(kCrLf)) {
    return broken("no colour line under the file line of " + entry.name);
  }
  entry.date = std::string(date);
  entry.time = std::string(time);
  return true;
}

// The description ends at its first rule line or, with innerRules_, at the
// first one that the next entry or the closing line follows.
bool Reader::readDescription(ListEntry& entry, std::size_t number) {
  const std::string rule = ruleLine();
  const std::size_t start = at_;
  std::size_t candidate = bytes_.find(rule, start);
  if (candidate == std::string_view::npos) {
    return fail("truncated list (" + entryLabel(number, entry) + " has no closing rule line)",
                entry.offset);
  }
  // Remembered for the case that no rule line qualifies: the error then points behind the first
  // rule, the same place a reading without innerRules_ would name.
  const std::size_t firstAfter = candidate + rule.size();
  // Without innerRules_ the first rule line is accepted as it is, and readEntries judges what
  // follows it. Testing for npos before the substr calls matters, because the search below can
  // come back empty.
  while (innerRules_ && candidate != std::string_view::npos &&
         bytes_.substr(candidate + rule.size()) != trailer() &&
         !entryStartsAt(candidate + rule.size())) {
    candidate = bytes_.find(rule, candidate + 1);
  }
  if (candidate == std::string_view::npos) {
    at_ = firstAfter;
    return failAfterEntry(number);
  }
  const std::string_view written = bytes_.substr(start, candidate - start);
  // Blanks a description starts every line with cannot be told from one more
  // blank of margin; the widest margin that reproduces the bytes is taken.
  for (std::size_t margin = 40; margin-- > 0;) {
    const std::optional<std::string> buffer = uncentre(written, margin);
    // Removing the blanks is not enough: the buffer it yields must itself lead to this margin.
    // Otherwise a smaller one is tried, which leaves the surplus blanks in the text.
    if (!buffer || marginOf(*buffer) != margin) continue;
    // Drops the CR LF that the writer appended, leaving the description's own bytes.
    entry.description = buffer->substr(0, buffer->size() - 2);
    // Decided by the text alone, so an archive whose description is exactly this standard text
    // also counts as having none.
    entry.hasDescription = entry.description != kNoDescriptionText;
    // This offset and the next point into the centred text of the input, so they cannot be used as
    // positions in entry.description.
    entry.descriptionOffset = start;
    entry.ruleOffset = candidate;
    at_ = candidate + rule.size();
    return true;
  }
  return fail("broken list (the description of " + entryLabel(number, entry) +
                  " is not centred as Korvo writes it)",
              start);
}

// Neither an entry nor the closing line where the cursor stands.
bool Reader::failAfterEntry(std::size_t number) {
  const std::string end = trailer();
  const std::string_view rest = bytes_.substr(at_);
  // An empty rest is a prefix too, so input that stops right after a rule line is reported as
  // truncated.
  if (std::string_view(end).starts_with(rest)) {
    return fail("truncated list (no closing line after the last entry)", at_);
  }
  if (rest.starts_with(end)) {
    return fail("broken list (bytes after its closing line)", at_ + end.size());
  }
  // `number` is the last entry that was read, 0 when there was none, so the one missing is the
  // next.
  return fail("broken list (no path or file line where entry " + std::to_string(number + 1) +
                  " should begin)",
              at_);
}

bool Reader::checkTotals() {
  const ParsedList& list = result_.list;
  const ListHeader& header = list.header;
  const auto count = static_cast<std::int64_t>(list.entries.size());
  if (header.archiveCount != count) {
    return failNoLine("broken list (the header counts " + std::to_string(header.archiveCount) +
                      " archives, the list holds " + std::to_string(count) + " entries)");
  }
  const std::string figure = sizeFigureOf(list.totalBytes);
  // Compared as rounded text, so small differences go unnoticed: 30,000 and 30,001 bytes both give
  // "0.03".
  if (header.sizeFigure != figure) {
    return failNoLine("broken list (the header's total size " + header.sizeFigure +
                      " MB is not the sum of the entries' sizes, " + figure + " MB)");
  }
  if (list.entries.empty()) {
    // The start values of the oldest and the newest date, never replaced.
    if (header.oldest != "31.15.43" || header.newest != "00.00.44") {
      return failNoLine("broken list (an empty list with a period of its own)");
    }
    return true;
  }
  // Tests only that some entry has the date, not that it is the earliest or the latest one.
  const auto dated = [&](const std::string& date) {
    return std::any_of(list.entries.begin(), list.entries.end(),
                       [&](const ListEntry& entry) { return entry.date == date; });
  };
  if (!dated(header.oldest) || !dated(header.newest)) {
    return failNoLine("broken list (the header's period " + header.oldest + " - " +
                      header.newest + " is not the date of an entry)");
  }
  return true;
}

}  // namespace

ListColors listColors(bool ansi) {
  return ansi ? kAnsiColors : ListColors{};
}

ParseResult parseList(std::string_view bytes) {
  // A description may hold a line like the rule line itself. The list is read
  // a second time taking that into account only when the first reading fails,
  // and its error stands when the second fails too: it names the first fault.
  ParseResult strict = Reader(bytes, false).read();
  // A strict reading that succeeds is final, even where the text would allow another split. The
  // second pass needs a Reader of its own, because read() has moved the first one's result out.
  if (strict.ok()) return strict;
  ParseResult lenient = Reader(bytes, true).read();
  return lenient.ok() ? lenient : strict;
}

std::vector<std::string> descriptionLines(std::string_view description) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < description.size()) {
    // CR LF is one line end, and a lone CR or LF is one as well: "a\r\nb\rc" gives three lines. A
    // line end at the very end adds no empty line, so "a\r\n" gives one, and an empty description
    // gives none.
    const std::size_t end = description.find_first_of("\r\n", at);
    if (end == std::string_view::npos) {
      lines.emplace_back(description.substr(at));
      break;
    }
    lines.emplace_back(description.substr(at, end - at));
    at = end + (description.substr(end).starts_with(kCrLf) ? 2 : 1);
  }
  return lines;
}

std::string shownDescription(std::string_view description) {
  // DOS editors and COPY CON end a text file with ^Z.
  if (description.ends_with('\x1A')) description.remove_suffix(1);
  std::string shown;
  shown.reserve(description.size() + 16);
  for (const std::string& line : descriptionLines(description)) shown += line + "\r\n";
  // The loop gave the last line a CR LF too; it is taken back when the description had none, so
  // "a\nb" becomes "a\r\nb". Without the test for an empty result, size() - 2 would wrap around.
  const bool ended = description.ends_with('\r') || description.ends_with('\n');
  if (!ended && !shown.empty()) shown.resize(shown.size() - 2);
  return shown;
}

std::string centredDescription(std::string_view description) {
  std::string buffer(description);
  // Appended before the margin is worked out, because marginOf measures lines only up to a CR and
  // would miss an unfinished last one.
  buffer += kCrLf;
  // One margin serves the whole text, so the lines keep their positions relative to each other.
  const std::string margin(marginOf(buffer), ' ');
  std::string written;
  written.reserve(buffer.size() + margin.size() * 8);
  std::size_t at = 0;
  while (at < buffer.size()) {
    // The find cannot fail: the buffer ends in CR LF, and the cursor stands at its start or just
    // behind an earlier pair.
    const std::size_t end = buffer.find(kCrLf, at) + 2;
    written += margin;
    written.append(buffer, at, end - at);
    at = end;
  }
  return written;
}

std::optional<std::string> isoDate(std::string_view shortDate) {
  if (!hasShape(shortDate, "99.99.99")) return std::nullopt;
  const int day = (shortDate[0] - '0') * 10 + (shortDate[1] - '0');
  const int month = (shortDate[3] - '0') * 10 + (shortDate[4] - '0');
  const int yy = (shortDate[6] - '0') * 10 + (shortDate[7] - '0');
  // Two-digit years run from 1980, where DOS dates begin, to 2079: "24.12.26" becomes "2026-12-24"
  // and "01.01.80" becomes "1980-01-01".
  const int year = yy >= 80 ? 1900 + yy : 2000 + yy;
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month is checked before it is used as an index into kDays. The period values of an empty
  // list, "31.15.43" and "00.00.44", end here without a date.
  if (month < 1 || month > 12 || day < 1) return std::nullopt;
  const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
  if (day > kDays[month - 1] + (month == 2 && leap ? 1 : 0)) return std::nullopt;
  std::string iso = std::to_string(year) + "-";
  iso += shortDate.substr(3, 2);
  iso += "-";
  iso += shortDate.substr(0, 2);
  return iso;
}

}  // namespace korvo::view
