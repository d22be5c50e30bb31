#include "catalog/list_entry.h"

#include <cstring>

#include "catalog/file_ops.h"
#include "catalog/run_end.h"
#include "base/text.h"

namespace korvo {
namespace {

constexpr std::string_view kBullet = "\xFE";  // the small square of the list lines

void writeChecked(const RunState& state, const char* bytes, std::size_t count) {
  std::uint32_t done = 0;
  const auto wanted = static_cast<std::uint32_t>(count);
  if (const dos::Error error = dos::writeFile(state.listFile, bytes, wanted, done)) {
    endRunWithError(error);
  }
  if (done != wanted) endRunWithError(kShortWrite);
}

void writeChecked(const RunState& state, std::string_view bytes) {
  writeChecked(state, bytes.data(), bytes.size());
}

// 13 bytes: the number ends on byte 11, every other byte is NUL. A number
// longer than 11 characters (a size of 100 GB or more) starts on byte 1.
void appendSizeField(ShortString& line, std::int64_t size) {
  char field[13] = {};
  const ShortString digits = intText(size);
  const std::size_t count = std::min<std::size_t>(digits.length(), sizeof field);
  const std::size_t start = count <= 11 ? 11 - count : 0;
  std::memcpy(field + start, digits.data(), count);
  line.append(std::string_view(field, sizeof field));
}

void writePathLine(const RunState& state, std::string_view fullName) {
  const ColorSet& colors = state.colors;
  ShortString line(" ");
  line.append(kBullet);
  line.append(" path: ");
  line.append(colors.highlight);
  line.append(pathDir(fullName));
  line.append(colors.normal);
  // The fill counts the visible characters only, so the width is 78 with or
  // without colours.
  while (line.length() - colors.highlight.length() - colors.normal.length() < 75) {
    line.append(' ');
  }
  line.append(" ");
  line.append(kBullet);
  line.append(" \r\n");
  writeChecked(state, line.view());
}

void writeFileLine(const RunState& state, const dos::DirEntry& entry) {
  const ColorSet& colors = state.colors;
  ShortString line(" ");
  line.append(kBullet);
  line.append(" file: ");
  line.append(colors.highlight);
  line.append(entry.name);
  for (std::size_t i = entry.name.length(); i < 12; ++i) line.append(' ');
  line.append(colors.normal);
  line.append(" size: ");
  line.append(colors.highlight);
  appendSizeField(line, entry.size);
  line.append("bytes  ");
  line.append(colors.normal);
  line.append("date: ");
  line.append(colors.highlight);
  line.append(shortDateText(entry.time));
  line.append(colors.normal);
  line.append("  time: ");
  line.append(colors.highlight);
  line.append(packedTimeText(entry.time));
  line.append(colors.normal);
  line.append(" ");
  line.append(kBullet);
  line.append("\r\n");
  // The colour line goes out in the same write.
  line.append(colors.plain);
  line.append("\r\n");
  writeChecked(state, line.view());
}

}  // namespace

std::int32_t descriptionMargin(const char* bytes, std::int32_t length) {
  // A line's width runs from just after the CR before it up to its own CR.
  std::int32_t column = 0;
  std::int32_t widest = 0;
  for (std::int32_t i = 0; i < length; ++i) {
    ++column;
    if (bytes[i] == '\r') {
      if (column > widest) widest = column;
      column = 0;
    }
  }
  // A description wider than the page is written without indentation.
  const std::int32_t margin = (80 - widest) / 2;
  return margin < 0 ? 0 : margin;
}

void writeListEntry(RunState& state, const dos::DirEntry& entry, std::string_view fullName) {
  if (state.options.subdirs && !state.options.subdirsNoPath) writePathLine(state, fullName);
  writeFileLine(state, entry);

  DescriptionBuffer& description = state.description;
  description.bytes[static_cast<std::size_t>(description.length)] = '\r';
  description.bytes[static_cast<std::size_t>(description.length) + 1] = '\n';
  description.length += 2;

  if (fileExists(state.descriptionPath.view())) forceDelete(state.descriptionPath.view());

  // Each line is written when the byte after its CR has been placed, so every
  // line keeps its CR and the byte after it, behind the same margin.
  const char* bytes = description.bytes.data();
  const std::int32_t margin = descriptionMargin(bytes, description.length);
  char* work = state.lineWork.data();
  std::memset(work, ' ', static_cast<std::size_t>(margin));
  std::int32_t column = 0;
  for (std::int32_t i = 0; i < description.length; ++i) {
    work[margin + column] = bytes[i];
    if (i > 0 && bytes[i - 1] == '\r') {
      writeChecked(state, work, static_cast<std::size_t>(margin + column + 1));
      column = 0;
    } else {
      ++column;
    }
  }
  writeChecked(state, state.ruleLine.view());
}

}  // namespace korvo
