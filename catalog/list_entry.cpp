#include "catalog/list_entry.h"

#include <cstring>

#include "base/text.h"
#include "catalog/file_ops.h"
#include "catalog/list_format.h"
#include "catalog/run_end.h"

namespace korvo {
namespace {

// The number ends on the field's byte 11, every other byte is NUL. A number
// longer than 11 characters (a size of 100 GB or more) starts on byte 1.
void appendSizeField(ShortString& line, std::int64_t size) {
  char field[kSizeField] = {};
  const ShortString digits = intText(size);
  const std::size_t count = std::min<std::size_t>(digits.length(), sizeof field);
  const std::size_t start = count <= kSizeDigits ? kSizeDigits - count : 0;
  std::memcpy(field + start, digits.data(), count);
  line.append(std::string_view(field, sizeof field));
}

void writePathLine(ListFile& list, std::string_view fullName) {
  const ColorSet& colors = list.style().colors;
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
  list.writeChecked(line.view());
}

void writeFileLine(ListFile& list, const dos::DirEntry& entry) {
  const ColorSet& colors = list.style().colors;
  ShortString line(kFileStart);
  line.append(colors.highlight);
  line.append(entry.name);
  for (std::size_t i = entry.name.length(); i < kNameWidth; ++i) line.append(' ');
  line.append(colors.normal);
  line.append(kFileSizeLabel);
  line.append(colors.highlight);
  appendSizeField(line, entry.size);
  line.append(kBytesLabel);
  line.append(colors.normal);
  line.append(kDateLabel);
  line.append(colors.highlight);
  line.append(shortDateText(entry.time));
  line.append(colors.normal);
  line.append(kTimeLabel);
  line.append(colors.highlight);
  line.append(packedTimeText(entry.time));
  line.append(colors.normal);
  line.append(kFileEnd);
  // The colour line goes out in the same write.
  line.append(colors.plain);
  line.append("\r\n");
  list.writeChecked(line.view());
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

void formatDescription(std::string_view description, std::string& out) {
  out.clear();
  const std::size_t described = description.size();
  const auto byteAt = [&](std::size_t i) {
    return i < described ? description[i] : i == described ? '\r' : '\n';
  };
  const auto margin = static_cast<std::size_t>(descriptionMargin(description));
  // A line ends with the byte after its CR, as writeListEntry writes it.
  bool lineStart = true;
  for (std::size_t i = 0; i < described + 2; ++i) {
    if (lineStart) out.append(margin, ' ');
    out.push_back(byteAt(i));
    lineStart = i > 0 && byteAt(i - 1) == '\r';
  }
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
  // The description as written: its bytes, then CR LF.
  const auto described = static_cast<std::int32_t>(description.size());
  const std::int32_t length = described + 2;
  const auto byteAt = [&](std::int32_t i) {
    return i < described ? description[static_cast<std::size_t>(i)] : i == described ? '\r' : '\n';
  };

  const std::int32_t margin = descriptionMargin(description);

  // Each line is written when the byte after its CR has been placed, so every
  // line keeps its CR and the byte after it, behind the same margin.
  char* work = list.lineWork();
  std::memset(work, ' ', static_cast<std::size_t>(margin));
  std::int32_t column = 0;
  for (std::int32_t i = 0; i < length; ++i) {
    work[margin + column] = byteAt(i);
    if (i > 0 && byteAt(i - 1) == '\r') {
      list.writeChecked(std::string_view(work, static_cast<std::size_t>(margin + column + 1)));
      column = 0;
    } else {
      ++column;
    }
  }
  list.writeChecked(list.style().ruleLine.view());
}

}  // namespace korvo
