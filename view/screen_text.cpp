/*
 * Turns raw list bytes into calls on a ScreenText, which decides how glyphs, line ends and colours
 * are output. walkScreenText keeps no state between calls, so an escape sequence must lie whole
 * within one call's bytes. TextAttributes is the separate colour state: it takes parameter strings
 * as colour() receives them and works out the VGA colour numbers to draw with.
 */
#include "view/screen_text.h"

#include <algorithm>

#include "view/cp437.h"
#include "view/list_reader.h"

namespace korvo::view {
namespace {

// Counted from the ESC, this bounds the scan for a final byte, so a stray ESC [ can swallow only a
// short stretch of text.
constexpr std::size_t kLongestSequence = 32;

bool isParameter(char c) { return (c >= '0' && c <= '9') || c == ';'; }

}  // namespace

void walkScreenText(std::string_view bytes, ScreenText& screen) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    const auto byte = static_cast<unsigned char>(bytes[at]);
    if (byte == '\r') {
      at += bytes.substr(at).starts_with("\r\n") ? 2 : 1;
      screen.lineEnd();
      continue;
    }
    if (byte == '\n') {
      ++at;
      screen.lineEnd();
      continue;
    }
    if (byte == 0x1B && at + 1 < bytes.size() && bytes[at + 1] == '[') {
      // ESC [, parameter bytes 30h-3Fh, intermediate bytes 20h-2Fh, a final byte 40h-7Eh.
      std::size_t end = at + 2;
      while (end < bytes.size() && end - at < kLongestSequence &&
             static_cast<unsigned char>(bytes[end]) >= 0x20 &&
             static_cast<unsigned char>(bytes[end]) <= 0x3F) {
        ++end;
      }
      if (end < bytes.size() && static_cast<unsigned char>(bytes[end]) >= 0x40 &&
          static_cast<unsigned char>(bytes[end]) <= 0x7E) {
        const std::string_view parameters = bytes.substr(at + 2, end - at - 2);
        bool plain = true;
        for (const char c : parameters) plain = plain && isParameter(c);
        if (plain && bytes[end] == 'm') {
          screen.colour(parameters);
        } else if (plain && bytes[end] == 'C' && parameters.find(';') == std::string_view::npos) {
          // Digits stop being added once count reaches 80, so a long number can't overflow: 999
          // stops at 99 and is then cut to 80 blanks.
          int count = 0;
          for (const char c : parameters) count = count < 80 ? count * 10 + (c - '0') : count;
          for (int i = 0; i < (parameters.empty() ? 1 : std::min(count, 80)); ++i) screen.glyph(' ');
        }
        at = end + 1;
        continue;
      }
    }
    // An ESC with no complete sequence after it lands here too: only the ESC is consumed, and the
    // bytes behind it are walked as ordinary text.
    ++at;
    screen.glyph(byte == '\t' ? U'\t' : cp437Glyph(byte));
  }
}

void walkEntry(std::string_view bytes, const ListEntry& entry, ScreenText& screen) {
  // The description comes from the entry, not from bytes, so the walk skips from descriptionOffset
  // to ruleOffset.
  walkScreenText(bytes.substr(entry.offset, entry.descriptionOffset - entry.offset), screen);
  walkScreenText(centredDescription(shownDescription(entry.description)), screen);
  walkScreenText(bytes.substr(entry.ruleOffset, entry.offset + entry.length - entry.ruleOffset),
                 screen);
}

void TextAttributes::apply(std::string_view parameters) {
  // An empty parameter counts as 0, as in "ESC [ m" or "ESC [ ;1 m".
  std::size_t at = 0;
  // From the defaults, 1;40;1;34 sets bright, background 0 and foreground 4, shown as 12. A
  // trailing ';' leaves an empty last parameter, so "1;" ends in a reset.
  for (;;) {
    const std::size_t end = std::min(parameters.find(';', at), parameters.size());
    int n = 0;
    for (std::size_t i = at; i < end; ++i) n = n < 1000 ? n * 10 + (parameters[i] - '0') : n;
    if (n == 0) {
      *this = TextAttributes{};
    } else if (n == 1) {
      bright = true;
    } else if (n == 22) {
      bright = false;
    } else if (n == 7) {
      reverse = true;
    } else if (n == 27) {
      reverse = false;
    } else if (n == 8) {
      conceal = true;
    } else if (n == 28) {
      conceal = false;
    } else if (n >= 30 && n <= 37) {
      foreground = n - 30;
    } else if (n == 39) {
      foreground = 7;
    } else if (n >= 40 && n <= 47) {
      background = n - 40;
    } else if (n == 49) {
      background = 0;
    } else if (n >= 90 && n <= 97) {
      foreground = n - 90;
      bright = true;
    } else if (n >= 100 && n <= 107) {
      background = n - 100 + 8;
    }
    if (end >= parameters.size()) break;
    at = end + 1;
  }
}

int TextAttributes::shownForeground() const {
  const int front = foreground + (bright ? 8 : 0);
  const int shown = reverse ? background : front;
  // Concealed text takes the shown background, so it stays invisible under reverse as well.
  return conceal ? shownBackground() : shown;
}

int TextAttributes::shownBackground() const {
  return reverse ? foreground + (bright ? 8 : 0) : background;
}

}  // namespace korvo::view
