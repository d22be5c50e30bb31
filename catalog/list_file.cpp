#include "catalog/list_file.h"

#include "catalog/run_end.h"

namespace korvo {
ListStyle buildColorsAndLines(bool ansi) {
  ListStyle style;
  style.ansi = ansi;
  ColorSet& colors = style.colors;
  if (ansi) {
    colors.frame = kAnsiColors.frame;
    colors.normal = kAnsiColors.normal;
    colors.highlight = kAnsiColors.highlight;
    colors.plain = kAnsiColors.plain;
    colors.rule = kAnsiColors.rule;
    colors.reset = kAnsiColors.reset;
  }
  // The normal colour stands after the line end in the frame, before it in the rule.
  style.ruleLine = colors.rule;
  for (std::size_t i = 0; i < kBarLength; ++i) style.ruleLine.append(kRuleBar);
  style.ruleLine.append(colors.normal);
  style.ruleLine.append("\r\n");
  style.frameLine = colors.frame;
  for (std::size_t i = 0; i < kBarLength; ++i) style.frameLine.append(kFrameBar);
  style.frameLine.append("\r\n");
  style.frameLine.append(colors.normal);
  return style;
}

void ListFile::writeChecked(std::string_view bytes) {
  // The entries go out through the buffer: one write per 64 KiB instead of one
  // per line. The list stands under its temporary name until the run ends, so
  // nothing can tell when its bytes reached the disk; a failure is one either way.
  if (pending_.size() + bytes.size() > kBufferSize) flush();
  if (bytes.size() >= kBufferSize) {
    writeNow(bytes);
    return;
  }
  pending_.append(bytes);
}

void ListFile::writeNow(std::string_view bytes) {
  std::uint32_t done = 0;
  const auto wanted = static_cast<std::uint32_t>(bytes.size());
  if (const Error error = machine_.writeFile(handle_, bytes.data(), wanted, done)) {
    endRunWithError(machine_, error);
  }
  if (done != wanted) endRunWithError(machine_, kShortWrite);
}

void ListFile::flush() {
  if (pending_.empty()) return;
  const std::string_view bytes = pending_;
  writeNow(bytes);
  pending_.clear();
}

void ListFile::seekTo(std::int64_t position) {
  flush();
  machine_.seekFile(handle_, position);
}

void ListFile::seekToEnd() {
  flush();
  std::int64_t end = 0;
  machine_.seekEnd(handle_, end);
}

// The header's writes are not examined: a failed write changes nothing else.
// Only a shortfall is noted, so that an incomplete list never replaces the old one.
void ListFile::writeUnexamined(std::string_view bytes) {
  flush();
  std::uint32_t done = 0;
  const Error error =
      machine_.writeFile(handle_, bytes.data(), static_cast<std::uint32_t>(bytes.size()), done);
  if (error != kOk || done != bytes.size()) writeShort_ = true;
}

void ListFile::close() {
  flush();
  if (machine_.closeFile(handle_) != kOk) writeShort_ = true;
  handle_ = -1;
}

}  // namespace korvo
