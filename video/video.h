// The video BIOS and the VGA as the progress screen uses them: the model.
//
// Mode 13h opens the attached display (video/display.h; on a terminal: the
// alternate screen), mode 3 closes it. The 320x200 window at A000h and the DAC
// palette are plain memory here; the display shows them.
#pragma once

#include <array>
#include <cstdint>

namespace korvo::video {

class Display;

inline constexpr int kScreenWidth = 320;
inline constexpr int kScreenHeight = 200;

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
  std::uint8_t* memory() { return framebuffer_.data(); }
  // The DAC ports: 3C8h (write index) and 3C9h (data: red, green, blue in
  // turn); 3C7h (read index), then red, green, blue in turn from 3C9h.
  void outPort(std::uint16_t port, std::uint8_t value);
  // One whole DAC entry: the same as `index` to 3C8h, then red, green and
  // blue to 3C9h, in one call.
  void setDacEntry(std::uint8_t index, std::uint8_t red, std::uint8_t green, std::uint8_t blue);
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

  std::array<std::uint8_t, kScreenWidth * kScreenHeight> framebuffer_{};
  std::array<std::uint8_t, 256 * 3> palette_{};
  std::uint8_t mode_ = 0x03;  // the text mode a DOS program starts in
  DacPort dacWrite_;
  DacPort dacRead_;
  Display* display_ = nullptr;
};

}  // namespace korvo::video
