// The host's display of the VGA model (video/video.h): the terminal display,
// the PNG screenshot of the last picture, the PSF console font that stands for
// the BIOS font. Open to the tests; not for the core.
#pragma once

#include <time.h>

#include <array>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <string>

#include "video/display.h"
#include "video/video.h"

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

// The VGA model shown on the terminal at standard output, and its BIOS font.
//
// A terminal cannot show 320x200 pixels, so it shows the texts: each character
// drawn sits at its 8x8 cell of a 40x25 grid on the alternate screen, in its
// palette colour. Mode 13h enters the alternate screen when standard output is
// a terminal whose TERM is not "dumb" (else nothing is written); mode 3 writes
// the screenshot KORVO_SCREENSHOT names (a failure is a warning, shown once the
// user's screen is back), shows the final state and leaves the terminal as it
// was. One per run, attached by main to the run's Vga; the signal path reaches
// it through the Vga the signal record holds (signal_record.h).
class TerminalDisplay final : public video::Display {
 public:
  TerminalDisplay() = default;
  // Leaves the terminal when it is still shown.
  ~TerminalDisplay();
  TerminalDisplay(const TerminalDisplay&) = delete;
  TerminalDisplay& operator=(const TerminalDisplay&) = delete;

  // An open display is cleared.
  void open(const std::uint8_t* palette) override;
  void close(const std::uint8_t* pixels, const std::uint8_t* palette) override;
  // Async-signal-safe: writes the leaving sequence with write(2) only.
  void closeNow() override;
  bool showing() override { return showing_ != 0; }
  void charDrawn(std::uint8_t code, std::int16_t x, std::int16_t y, std::uint8_t colour) override;
  void paletteChanged() override;
  // Shows pending changes now, whatever the frame rate.
  void refresh() override;
  // The font KORVO_FONT names, else the installed one, else blank; read afresh
  // on each call, as each call of the BIOS service answers.
  const std::uint8_t* font8x8() override;

  static constexpr int kColumns = video::kScreenWidth / 8;
  static constexpr int kRows = video::kScreenHeight / 8;

 private:
  struct Cell {
    std::uint8_t code = 0;
    std::uint8_t colour = 0;  // 0: empty (drawing in the background colour erases)
  };
  // What a cell looks like on the terminal: the character and its 24-bit colour.
  struct Look {
    std::uint8_t code = 0;
    std::uint8_t red = 0, green = 0, blue = 0;
    bool operator==(const Look&) const = default;
  };

  void writeOut(const char* bytes, std::size_t count, bool whileShowing) const;
  Look lookOf(const Cell& cell) const;
  void render();
  void renderWhenDue();
  void clearCells();
  // Mode 3's part after the screenshot: the last state shown, the terminal left.
  void leave();

  // The one member the signal path reads.
  volatile std::sig_atomic_t showing_ = 0;
  const std::uint8_t* palette_ = nullptr;  // the DAC, from open on
  Cell cells_[kRows][kColumns] = {};
  Look shown_[kRows][kColumns] = {};
  bool dirty_ = false;
  timespec lastFrame_{};
  GlyphTable font_{};
};

}  // namespace korvo::host
