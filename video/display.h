// What shows the VGA model: the model tells the display attached to it what
// changed, and asks it for the BIOS font. The host's terminal display is one
// (host/display.h); with none attached the model keeps its memory unshown.
#pragma once

#include <cstdint>

namespace korvo::video {

class Display {
 public:
  // Mode 13h is set: show the window from now on. `palette` (256 DAC entries,
  // red, green, blue each, 0..63) stays at its address and is read afresh at
  // each redraw.
  virtual void open(const std::uint8_t* palette) = 0;
  // Mode 3 is set: `pixels` and `palette` are the last picture of the
  // graphics mode.
  virtual void close(const std::uint8_t* pixels, const std::uint8_t* palette) = 0;
  // Leaves at once with async-signal-safe calls only (the program ends early).
  virtual void closeNow() = 0;
  virtual bool showing() = 0;
  // A character the progress screen drew (code page 437, cell top-left at x, y);
  // a text's characters are told only while the display shows.
  virtual void charDrawn(std::uint8_t code, std::int16_t x, std::int16_t y,
                         std::uint8_t colour) = 0;
  virtual void paletteChanged() = 0;
  // Shows what the frame rate held back, now.
  virtual void refresh() = 0;
  // The 8x8 glyphs of the BIOS font, 256 x 8 bytes, read afresh.
  virtual const std::uint8_t* font8x8() = 0;

 protected:
  ~Display() = default;
};

}  // namespace korvo::video
