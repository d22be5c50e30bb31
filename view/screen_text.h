// How the bytes of a list look on a DOS text screen, shared by the terminal
// and the HTML rendering: glyphs, line ends and the colour changes of ANSI
// SGR sequences, everything else an /ANSI list or a description could carry
// made harmless.
#pragma once

#include <string_view>

namespace korvo::view {

class ScreenText {
 public:
  virtual ~ScreenText() = default;
  virtual void glyph(char32_t code) = 0;  // TAB arrives as '\t'
  virtual void lineEnd() = 0;
  // The parameters of ESC [ ... m, only digits and ';' ("1;40;1;34").
  virtual void colour(std::string_view parameters) = 0;
};

// Walks the bytes: CR LF, a CR or an LF alone end a line; NUL is a blank; an
// SGR sequence is a colour change; ESC [ n C (cursor forward, common in ANSI
// art) is n blanks; other ESC [ sequences are dropped; every other byte is its
// code page 437 glyph.
void walkScreenText(std::string_view bytes, ScreenText& screen);

// One entry of `bytes` (the list it was parsed from): its path, file and
// colour lines and its rule line as written, its description as its author
// wrote it (shownDescription), centred.
struct ListEntry;
void walkEntry(std::string_view bytes, const ListEntry& entry, ScreenText& screen);

// The state the SGR sequences of ANSI.SYS set: colours in ANSI order (0 black,
// 1 red, ... 7 white), bold as the bright half of the 16 VGA colours.
struct TextAttributes {
  int foreground = 7;
  int background = 0;
  bool bright = false;
  bool reverse = false;
  bool conceal = false;

  void apply(std::string_view parameters);
  // The VGA colours (0-15) the text is drawn in.
  int shownForeground() const;
  int shownBackground() const;
  bool operator==(const TextAttributes&) const = default;
};

// The 16 colours of the VGA text palette as RGB, in ANSI order (12 is the
// bright blue 5555FF, 14 the bright cyan 55FFFF).
inline constexpr unsigned kVgaPalette[16] = {
    0x000000, 0xAA0000, 0x00AA00, 0xAA5500, 0x0000AA, 0xAA00AA, 0x00AAAA, 0xAAAAAA,
    0x555555, 0xFF5555, 0x55FF55, 0xFFFF55, 0x5555FF, 0xFF55FF, 0x55FFFF, 0xFFFFFF,
};

}  // namespace korvo::view
