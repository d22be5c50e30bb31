// The video BIOS and the VGA as the progress screen uses them: the model.
//
// Mode 13h opens the attached display (video/display.h; on a terminal: the
// alternate screen), mode 3 closes it. The 320x200 window at A000h and the DAC
// palette are plain memory here; the display shows them.
#pragma once

#include <cstdint>

namespace korvo::dos {

inline constexpr int kScreenWidth = 320;
inline constexpr int kScreenHeight = 200;

// Interrupt 10h function 00h: 13h opens the display, 3 closes it.
void setVideoMode(std::uint8_t mode);
// Interrupt 10h function 1130h, selector 1: the 8x8 glyph table, 256 x 8 bytes.
const std::uint8_t* fontTable8x8();
// The graphics window at segment A000h: pixel (x, y) is byte y * 320 + x.
std::uint8_t* videoMemory();
// The DAC ports 3C8h (write index) and 3C9h (data: red, green, blue in turn).
void outPort(std::uint16_t port, std::uint8_t value);
// True while mode 13h is shown on a display (console text then does not appear).
bool displayShowing();
// Leaves the display at once, with async-signal-safe calls only: used when the
// program ends early (exitProgram, Ctrl-C). Does nothing when it is not shown.
void closeDisplayNow();

// The 256 DAC entries, red, green, blue each, 0..63.
const std::uint8_t* dacPalette();
// The DAC read ports: index to 3C7h, then red, green, blue in turn from 3C9h.
std::uint8_t inPort(std::uint16_t port);
// The progress screen reports each character it draws (code page 437, cell
// top-left at x, y, palette colour): a terminal display shows text, not pixels.
void noteCharDrawn(std::uint8_t code, std::int16_t x, std::int16_t y, std::uint8_t colour);
// Shows changes held back by the display's frame rate now. Call it before the
// program waits (a child runs), so the screen is current while it waits.
void refreshDisplay();

}  // namespace korvo::dos
