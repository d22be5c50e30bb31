#include "catalog/list_entry.h"

#include <algorithm>
#include <cstring>

#include "base/path_parts.h"
#include "base/text.h"
#include "catalog/file_ops.h"
#include "catalog/list_format.h"
#include "catalog/run_end.h"

namespace korvo {
namespace {

// The longest file line with the colour line behind it: every colour at its
// cap, the name at 12 characters.
constexpr std::size_t kColorCap = decltype(ColorSet::normal)::kCap;
constexpr std::size_t kFileLineMax =
    kFileStart.size() + kNameWidth + kFileSizeLabel.size() + kSizeField + kBytesLabel.size() +
    kDateLabel.size() + kShortDateLength + kTimeLabel.size() + kPackedTimeLength +
    kFileEnd.size() + 2 + 9 * kColorCap;
static_assert(kFileLineMax <= ListFile::kLineRoom);
static_assert(kFileLineMax <= kListLineCap, "the reader takes no longer line");

char* put(char* out, std::string_view text) {
  std::memcpy(out, text.data(), text.size());
  return out + text.size();
}

// The number ends on the field's byte 11, every other byte is NUL. A number
// longer than 11 characters (a size of 100 GB or more) starts on byte 1.
char* putSizeField(char* out, std::int64_t size) {
  char digits[kIntTextRoom];
  const std::size_t count = std::min(writeIntText(size, digits), kSizeField);
  const std::size_t start = count <= kSizeDigits ? kSizeDigits - count : 0;
  std::memset(out, 0, kSizeField);
  std::memcpy(out + start, digits, count);
  return out + kSizeField;
}

ShortString pathLineOf(const ColorSet& colors, std::string_view fullName) {
  ShortString line(kPathStart);
  line.append(colors.highlight);
  line.append(pathDir(fullName));
  line.append(colors.normal);
  // The fill counts the visible characters only, so the width is 78 with or
  // without colours.
  while (line.length() - colors.highlight.length() - colors.normal.length() < kPathWidth) {
    line.append(' ');
  }
  line.append(kPathEnd);
  return line;
}

// The path line depends only on the directory part of the name, so it is made
// once for the archives of a directory.
void writePathLine(ListFile& list, std::string_view fullName) {
  const std::string_view rawDir = splitPath(fullName, PathForm::kDos).directory;
  std::string_view line = list.pathLine(rawDir);
  if (line.empty()) {
    list.keepPathLine(rawDir, pathLineOf(list.style().colors, fullName).view());
    line = list.pathLine(rawDir);
  }
  list.writeChecked(line);
}

// Made in place at the end of the list's buffer.
void writeFileLine(ListFile& list, const dos::DirEntry& entry) {
  const ColorSet& colors = list.style().colors;
  char* const start = list.lineRoom();
  char* out = put(start, kFileStart);
  out = put(out, colors.highlight);
  out = put(out, entry.name);
  std::memset(out, ' ', kNameWidth - entry.name.length());
  out += kNameWidth - entry.name.length();
  out = put(out, colors.normal);
  out = put(out, kFileSizeLabel);
  out = put(out, colors.highlight);
  out = putSizeField(out, entry.size);
  out = put(out, kBytesLabel);
  out = put(out, colors.normal);
  out = put(out, kDateLabel);
  out = put(out, colors.highlight);
  writeShortDate(entry.time, out);
  out += kShortDateLength;
  out = put(out, colors.normal);
  out = put(out, kTimeLabel);
  out = put(out, colors.highlight);
  writePackedTime(entry.time, out);
  out += kPackedTimeLength;
  out = put(out, colors.normal);
  out = put(out, kFileEnd);
  // The colour line goes out in the same write.
  out = put(out, colors.plain);
  out = put(out, "\r\n");
  list.commitLine(static_cast<std::size_t>(out - start));
}

}  // namespace

std::int32_t descriptionMargin(std::string_view description) {
  // A line's width runs from just after the CR before it up to its own CR; the
  // last line ends at the CR put behind the description.
  std::int32_t column = 0;
  std::int32_t widest = 0;
  for (const char byte : description) {
    ++column;
    if (byte == '\r') {
      if (column > widest) widest = column;
      column = 0;
    }
  }
  if (column + 1 > widest) widest = column + 1;
  // A description wider than the page is written without indentation.
  const std::int32_t margin = (static_cast<std::int32_t>(kPageWidth) - widest) / 2;
  return margin < 0 ? 0 : margin;
}

namespace {

// The description as the list holds it, line by line: its bytes, then CR LF.
// A line ends with the byte after a CR (a CR itself when two stand together),
// so every line keeps its CR and the byte after it. The CR LF put behind the
// description ends the last line, or is split over the last two when the
// description ends with a CR. Each line is handed to `line` as the part of the
// description it holds and the part of the CR LF behind it; the writer puts
// the margin before it.
template <class Line>
void forEachDescriptionLine(std::string_view description, const Line& line) {
  constexpr std::string_view kEnd = "\r\n";
  const std::size_t described = description.size();
  std::size_t lineStart = 0;
  for (;;) {
    // The CR that ends this line may be the last byte of the line before.
    const std::size_t from = lineStart == 0 ? 0 : lineStart - 1;
    const void* found =
        from < described ? std::memchr(description.data() + from, '\r', described - from) : nullptr;
    const std::size_t cr =
        found != nullptr
            ? static_cast<std::size_t>(static_cast<const char*>(found) - description.data())
            : described;
    if (cr + 1 < described) {
      line(description.substr(lineStart, cr + 2 - lineStart), std::string_view());
      lineStart = cr + 2;
    } else if (cr + 1 == described) {
      line(description.substr(lineStart), kEnd.substr(0, 1));
      line(std::string_view(), kEnd.substr(1));
      return;
    } else {
      line(description.substr(lineStart), kEnd);
      return;
    }
  }
}

}  // namespace

void formatDescription(std::string_view description, std::string& out) {
  out.clear();
  const auto margin = static_cast<std::size_t>(descriptionMargin(description));
  forEachDescriptionLine(description, [&](std::string_view head, std::string_view tail) {
    out.append(margin, ' ');
    out.append(head);
    out.append(tail);
  });
}

void writeListEntry(ListFile& list, const dos::DirEntry& entry, std::string_view fullName,
                    std::string_view description, std::string_view descriptionPath,
                    bool descriptionRead, std::string_view formatted) {
  if (list.pathLines()) writePathLine(list, fullName);
  writeFileLine(list, entry);

  // A file the capture has just opened for writing exists and is not read-only:
  // what the existence test and forceDelete's attribute test would find.
  if (descriptionRead) {
    if (const Error error = list.machine().deleteFile(PathString(descriptionPath).view()))
      endRunWithError(list.machine(), error);
  } else if (fileExists(list.machine(), descriptionPath)) {
    forceDelete(list.machine(), descriptionPath);
  }

  if (!formatted.empty()) {
    list.writeChecked(formatted);
    list.writeChecked(list.style().ruleLine.view());
    return;
  }
  const auto margin = static_cast<std::size_t>(descriptionMargin(description));
  forEachDescriptionLine(description, [&](std::string_view head, std::string_view tail) {
    list.writeIndented(margin, head, tail);
  });
  list.writeChecked(list.style().ruleLine.view());
}

}  // namespace korvo
