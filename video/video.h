// The video BIOS and the VGA as the progress screen uses them: the model.
//
// Mode 13h opens the attached display (video/display.h; on a terminal: the
// alternate screen), mode 3 closes it. The 320x200 window at A000h and the DAC
// palette are plain memory here; the display shows them. Text drawn into the
// window is painted when the window is next read, not when it is drawn: a run
// draws and wipes two texts per archive that nobody reads in between.
#pragma once

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace korvo::video {

class Display;

inline constexpr int kScreenWidth = 320;
inline constexpr int kScreenHeight = 200;

// Paints `text` with the 8x8 glyphs of `font` (256 x 8 bytes; byte r of a glyph
// is its row r, bit 7 its leftmost pixel) into `window` (pixel (x, y) is byte
// y * 320 + x): character k's cell has its top-left at (x + 8k, y), the sum
// wrapping as the 16-bit addition of the DOS program did. A 1 bit sets the
// pixel to `colour`, a 0 bit leaves it; pixels off the screen are dropped.
void paintText(std::uint8_t* window, const std::uint8_t* font, std::string_view text,
               std::int16_t x, std::int16_t y, std::uint8_t colour);

// One machine's video BIOS and VGA. The run owns one (main makes it beside
// the HostMachine) and hands it to what draws; the host's services reach it
// through the machine they are told it by.
class Vga {
 public:
  Vga() = default;
  Vga(const Vga&) = delete;
  Vga& operator=(const Vga&) = delete;

  // The display the model shows itself on from now on; nullptr for none. Set
  // before any break could need it (closeDisplayNow reads it).
  void attach(Display* display) { display_ = display; }

  // Interrupt 10h function 00h: 13h opens the display, 3 closes it.
  void setMode(std::uint8_t mode);
  // Interrupt 10h function 1130h, selector 1: the 8x8 glyph table, 256 x 8
  // bytes (blank without a display).
  const std::uint8_t* fontTable8x8();
  // The graphics window at segment A000h: pixel (x, y) is byte y * 320 + x.
  // The text drawn so far is painted first; text drawn after the call is not
  // in it until the next call (or picture()). The caller may write to it.
  std::uint8_t* memory();
  // The same window to read only (drawn text painted first).
  const std::uint8_t* picture();
  // paintText into the window with `font`, held back until the window is read
  // (memory, picture, the close at mode 3, the font service). The pixels then
  // are those of painting each text when it was drawn, in order; a text drawn
  // again at its place, or in colour 0 onto rows that are all 0, may so never
  // be painted at all. `font`'s bytes stay as they are until it is painted.
  void drawText(const std::uint8_t* font, std::string_view text, std::int16_t x, std::int16_t y,
                std::uint8_t colour);
  // How many texts have been painted into the window so far.
  std::uint64_t textsPainted() const { return textsPainted_; }
  // The DAC ports: 3C8h (write index) and 3C9h (data: red, green, blue in
  // turn); 3C7h (read index), then red, green, blue in turn from 3C9h.
  void outPort(std::uint16_t port, std::uint8_t value);
  // One whole DAC entry: the same as `index` to 3C8h, then red, green and
  // blue to 3C9h, in one call.
  void setDacEntry(std::uint8_t index, std::uint8_t red, std::uint8_t green, std::uint8_t blue);
  // `count` whole entries from `first` on (red, green, blue each in `rgb`), as
  // setDacEntry for each in turn; the display hears of a change once.
  void setDacEntries(std::uint8_t first, std::size_t count, const std::uint8_t* rgb);
  std::uint8_t inPort(std::uint16_t port);
  // The 256 DAC entries, red, green, blue each, 0..63.
  const std::uint8_t* dacPalette() const { return palette_.data(); }

  // True while mode 13h is shown on a display (console text then does not appear).
  bool displayShowing() const;
  // Leaves the display at once, with async-signal-safe calls only: used when
  // the program ends early (exitProgram, Ctrl-C). Does nothing when it is not
  // shown.
  void closeDisplayNow() const;
  // The progress screen reports each character it draws (code page 437, cell
  // top-left at x, y, palette colour): a terminal display shows text, not pixels.
  void noteCharDrawn(std::uint8_t code, std::int16_t x, std::int16_t y, std::uint8_t colour);
  // Shows changes held back by the display's frame rate now. Called before the
  // program waits (a child runs), so the screen is current while it waits.
  void refreshDisplay();

 private:
  // The DAC's write side: index, then three data writes that take effect
  // together after blue, when the index moves on by one (as the VGA does).
  // The read side moves on the same way.
  struct DacPort {
    std::uint8_t index = 0;
    std::uint8_t component = 0;
    std::array<std::uint8_t, 3> pending{};
  };

  // A text drawn and not yet painted. Longer texts are painted when drawn.
  static constexpr std::size_t kHeldTextSize = 120;
  struct HeldText {
    const std::uint8_t* font = nullptr;
    std::int16_t x = 0, y = 0;
    std::uint8_t colour = 0;
    std::uint8_t length = 0;
    std::array<char, kHeldTextSize> text{};
    std::string_view view() const { return {text.data(), length}; }
  };
  // Enough for the banner, the label and the two texts of an archive.
  static constexpr std::size_t kHeldTexts = 16;

  // Paints the held texts, oldest first.
  void paintHeld();
  void paint(const std::uint8_t* font, std::string_view text, std::int16_t x, std::int16_t y,
             std::uint8_t colour);
  // True when no pixel of rows [top, bottom) can be non-zero once the held
  // texts are painted.
  bool rowsBlank(int top, int bottom) const;

  std::array<std::uint8_t, kScreenWidth * kScreenHeight> framebuffer_{};
  std::array<HeldText, kHeldTexts> held_{};
  std::size_t heldCount_ = 0;
  // The rows of framebuffer_ that may hold a non-zero pixel: set by painting
  // in a colour other than 0 and by memory(), cleared by mode 13h's clear.
  std::bitset<kScreenHeight> rowsInUse_;
  std::uint64_t textsPainted_ = 0;
  std::array<std::uint8_t, 256 * 3> palette_{};
  std::uint8_t mode_ = 0x03;  // the text mode a DOS program starts in
  DacPort dacWrite_;
  DacPort dacRead_;
  Display* display_ = nullptr;
};

}  // namespace korvo::video
