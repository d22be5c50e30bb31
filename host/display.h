// The host's display of the VGA model (video/video.h): the terminal display,
// the PNG screenshot of the last picture, the PSF console font that stands for
// the BIOS font. Open to the tests; not for the core.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "video/display.h"

namespace korvo::host {

inline constexpr int kGlyphCount = 256;
inline constexpr int kGlyphBytes = 8;
using GlyphTable = std::array<std::uint8_t, kGlyphCount * kGlyphBytes>;

// Reads a PSF1 or PSF2 console font with 8-pixel rows of at most 8 pixels,
// gzip-compressed or not, into `table` in code page 437 order through the
// font's Unicode table (in the font's own order when it has none). Glyphs the
// font lacks stay blank. False, with the table all blank, when the file cannot
// be read or is no such font.
bool loadConsoleFont(const std::string& hostPath, GlyphTable& table);

// The host font that stands for the video BIOS font: the file KORVO_FONT names,
// else the first 8x8 console font installed in a sensible order; empty when
// there is none. A font the search found is left loaded in `loaded`, when given
// (the file KORVO_FONT names is not read).
std::string findConsoleFont(GlyphTable* loaded = nullptr);

// A DAC intensity (0..63) as an 8-bit channel (0..255).
std::uint8_t dacToByte(std::uint8_t level);

// Writes the 320x200 indexed framebuffer as an 8-bit palette PNG with the
// 256 DAC entries scaled to 8 bits, through a new file in the target's
// directory renamed over the target. Only a regular file is replaced: a device,
// FIFO, directory or link at the name is never opened, written or removed.
// False, with `reason` saying why, when the picture is not written.
bool writeScreenPng(const std::string& hostPath, const std::uint8_t* pixels,
                    const std::uint8_t* palette, std::string& reason);

// ---- The terminal display (terminal_display.cpp) -----------------------------

// Mode 13h: enters the alternate screen when standard output is a terminal
// whose TERM is not "dumb", else does nothing. An open display is cleared.
void openTerminalDisplay();
// Mode 3: shows the final state, leaves the alternate screen, shows the cursor.
void closeTerminalDisplay();
// Leaves at once with async-signal-safe writes only.
void closeTerminalDisplayNow();
bool terminalDisplayShowing();
void terminalCharDrawn(std::uint8_t code, std::int16_t x, std::int16_t y, std::uint8_t colour);
void terminalPaletteChanged();
// Shows pending changes now, whatever the frame rate.
void refreshTerminalDisplay();

// The BIOS font: the font KORVO_FONT names, else the installed one, else
// blank; read afresh on each call, as each call of the BIOS service answers.
const std::uint8_t* biosFont();

// The terminal display as the model's display: mode 3 writes the screenshot
// KORVO_SCREENSHOT names (a failure is a warning, shown once the user's
// screen is back) and leaves the terminal.
class TerminalDisplay final : public dos::Display {
 public:
  void open() override { openTerminalDisplay(); }
  void close(const std::uint8_t* pixels, const std::uint8_t* palette) override;
  void closeNow() override { closeTerminalDisplayNow(); }
  bool showing() override { return terminalDisplayShowing(); }
  void charDrawn(std::uint8_t code, std::int16_t x, std::int16_t y, std::uint8_t colour) override {
    terminalCharDrawn(code, x, y, colour);
  }
  void paletteChanged() override { terminalPaletteChanged(); }
  void refresh() override { refreshTerminalDisplay(); }
  const std::uint8_t* font8x8() override { return biosFont(); }
};

}  // namespace korvo::host
