#include "catalog/list_file.h"

#include <cstring>
#include <string>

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

void ListFile::writeOverflowing(std::string_view bytes) {
  if (used_ + bytes.size() > kBufferSize) flush();
  if (bytes.size() >= kBufferSize) {
    writeNow(bytes);
    return;
  }
  std::memcpy(buffer_.get(), bytes.data(), bytes.size());
  used_ = bytes.size();
}

void ListFile::writeIndented(std::size_t margin, std::string_view head, std::string_view tail) {
  const std::size_t count = margin + head.size() + tail.size();
  if (used_ + count > kBufferSize || count >= kBufferSize) {
    // Rare (the buffer is full) or never (a line of 64 KiB): made whole first.
    std::string line(margin, ' ');
    line.append(head);
    line.append(tail);
    writeOverflowing(line);
    return;
  }
  char* out = buffer_.get() + used_;
  std::memset(out, ' ', margin);
  // An empty part may have no bytes to point at.
  if (!head.empty()) std::memcpy(out + margin, head.data(), head.size());
  if (!tail.empty()) std::memcpy(out + margin + head.size(), tail.data(), tail.size());
  used_ += count;
}

void ListFile::commitLine(std::size_t count) {
  if (used_ + count > kBufferSize) {
    // The line does not fit: what stood before it goes out, and the line
    // starts the buffer.
    writeNow(std::string_view(buffer_.get(), used_));
    std::memmove(buffer_.get(), buffer_.get() + used_, count);
    used_ = 0;
  }
  used_ += count;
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
  if (used_ == 0) return;
  writeNow(std::string_view(buffer_.get(), used_));
  used_ = 0;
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
