// The video BIOS and the VGA: the graphics window and the DAC are plain
// memory, mode 13h and mode 3 open and close the attached display.
#include "video/video.h"

#include <cstring>

#include "video/display.h"

namespace korvo::video {
namespace {

constexpr std::uint8_t kGraphicsMode = 0x13;

// What the font service hands out with no display to ask.
constexpr std::array<std::uint8_t, 256 * 8> kBlankFont{};

// The palette the BIOS loads with mode 13h: the 16 EGA colours, a grey ramp
// (16..31), then 9 rings of 24 hues (3 intensities x 3 saturations), then black.
std::array<std::uint8_t, 256 * 3> defaultPalette() {
  static constexpr std::uint8_t kEga[16][3] = {
      {0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},  {42, 0, 0},   {42, 0, 42},
      {42, 21, 0},  {42, 42, 42}, {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
      {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63}};
  static constexpr std::uint8_t kGreys[16] = {0,  5,  8,  11, 14, 17, 20, 24,
                                              28, 32, 36, 40, 45, 50, 56, 63};
  static constexpr std::uint8_t kRamps[9][5] = {
      {0, 16, 31, 47, 63}, {31, 39, 47, 55, 63}, {45, 49, 54, 58, 63},
      {0, 7, 14, 21, 28},  {14, 17, 21, 24, 28}, {20, 22, 24, 26, 28},
      {0, 4, 8, 12, 16},   {8, 10, 12, 14, 16},  {11, 12, 13, 15, 16}};
  // Steps into a ramp for red, green and blue, going round from blue.
  static constexpr std::uint8_t kHues[24][3] = {
      {0, 0, 4}, {1, 0, 4}, {2, 0, 4}, {3, 0, 4}, {4, 0, 4}, {4, 0, 3}, {4, 0, 2}, {4, 0, 1},
      {4, 0, 0}, {4, 1, 0}, {4, 2, 0}, {4, 3, 0}, {4, 4, 0}, {3, 4, 0}, {2, 4, 0}, {1, 4, 0},
      {0, 4, 0}, {0, 4, 1}, {0, 4, 2}, {0, 4, 3}, {0, 4, 4}, {0, 3, 4}, {0, 2, 4}, {0, 1, 4}};
  std::array<std::uint8_t, 256 * 3> result{};
  for (int i = 0; i < 16; ++i) {
    for (int c = 0; c < 3; ++c) result[i * 3 + c] = kEga[i][c];
    for (int c = 0; c < 3; ++c) result[(16 + i) * 3 + c] = kGreys[i];
  }
  for (int ring = 0; ring < 9; ++ring) {
    for (int hue = 0; hue < 24; ++hue) {
      const int entry = 32 + ring * 24 + hue;
      for (int c = 0; c < 3; ++c) result[entry * 3 + c] = kRamps[ring][kHues[hue][c]];
    }
  }
  return result;  // 248..255 stay black
}

}  // namespace

void Vga::setMode(std::uint8_t mode) {
  const std::uint8_t number = mode & 0x7F;
  if (number == kGraphicsMode) {
    // Bit 7 set keeps the window's content, as the BIOS does.
    if ((mode & 0x80) == 0) framebuffer_.fill(0);
    palette_ = defaultPalette();
    dacWrite_ = DacPort{};
    dacRead_ = DacPort{};
    mode_ = kGraphicsMode;
    if (display_ != nullptr) display_->open(palette_.data());
    return;
  }
  // The last picture goes with the close, while the graphics mode is still set.
  if (mode_ == kGraphicsMode && display_ != nullptr)
    display_->close(framebuffer_.data(), palette_.data());
  mode_ = number;
}

void Vga::outPort(std::uint16_t port, std::uint8_t value) {
  if (port == 0x3C8) {
    dacWrite_.index = value;
    dacWrite_.component = 0;
  } else if (port == 0x3C7) {
    dacRead_.index = value;
    dacRead_.component = 0;
  } else if (port == 0x3C9) {
    dacWrite_.pending[dacWrite_.component] = value & 0x3F;  // the DAC keeps 6 bits
    if (++dacWrite_.component < 3) return;
    std::uint8_t* entry = palette_.data() + dacWrite_.index * 3;
    const bool changed = std::memcmp(entry, dacWrite_.pending.data(), 3) != 0;
    std::memcpy(entry, dacWrite_.pending.data(), 3);
    dacWrite_.component = 0;
    ++dacWrite_.index;  // wraps from 255 to 0
    if (changed && display_ != nullptr) display_->paletteChanged();
  }
}

void Vga::setDacEntry(std::uint8_t index, std::uint8_t red, std::uint8_t green,
                      std::uint8_t blue) {
  dacWrite_.pending = {static_cast<std::uint8_t>(red & 0x3F),
                       static_cast<std::uint8_t>(green & 0x3F),
                       static_cast<std::uint8_t>(blue & 0x3F)};
  std::uint8_t* entry = palette_.data() + index * 3;
  const bool changed = std::memcmp(entry, dacWrite_.pending.data(), 3) != 0;
  std::memcpy(entry, dacWrite_.pending.data(), 3);
  dacWrite_.component = 0;
  dacWrite_.index = static_cast<std::uint8_t>(index + 1);  // wraps from 255 to 0
  if (changed && display_ != nullptr) display_->paletteChanged();
}

std::uint8_t Vga::inPort(std::uint16_t port) {
  if (port != 0x3C9) return 0xFF;  // nothing else is there to read
  const std::uint8_t value = palette_[dacRead_.index * 3 + dacRead_.component];
  if (++dacRead_.component == 3) {
    dacRead_.component = 0;
    ++dacRead_.index;
  }
  return value;
}

bool Vga::displayShowing() const { return display_ != nullptr && display_->showing(); }

void Vga::closeDisplayNow() const {
  if (display_ != nullptr) display_->closeNow();
}

void Vga::noteCharDrawn(std::uint8_t code, std::int16_t x, std::int16_t y, std::uint8_t colour) {
  if (mode_ == kGraphicsMode && display_ != nullptr) display_->charDrawn(code, x, y, colour);
}

void Vga::refreshDisplay() {
  if (display_ != nullptr) display_->refresh();
}

const std::uint8_t* Vga::fontTable8x8() {
  return display_ != nullptr ? display_->font8x8() : kBlankFont.data();
}

}  // namespace korvo::video
