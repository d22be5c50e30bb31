// The video BIOS and the VGA: the graphics window and the DAC are plain
// memory, mode 13h and mode 3 open and close the attached display.
#include "video/video.h"

#include <array>
#include <cstring>

#include "video/display.h"

namespace korvo::dos {
namespace {

constexpr std::uint8_t kTextMode = 0x03;
constexpr std::uint8_t kGraphicsMode = 0x13;

std::array<std::uint8_t, kScreenWidth * kScreenHeight> framebuffer{};
std::array<std::uint8_t, 256 * 3> palette{};
std::uint8_t currentMode = kTextMode;

// The DAC's write side: index, then three data writes that take effect
// together after blue, when the index moves on by one (as the VGA does).
struct DacPort {
  std::uint8_t index = 0;
  std::uint8_t component = 0;
  std::array<std::uint8_t, 3> pending{};
};
DacPort dacWrite;
DacPort dacRead;

// Set once at the program's start; read by the signal-time cleanup.
Display* attached = nullptr;
std::array<std::uint8_t, 256 * 8> blankFont{};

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

void setVideoMode(std::uint8_t mode) {
  const std::uint8_t number = mode & 0x7F;
  if (number == kGraphicsMode) {
    // Bit 7 set keeps the window's content, as the BIOS does.
    if ((mode & 0x80) == 0) framebuffer.fill(0);
    palette = defaultPalette();
    dacWrite = DacPort{};
    dacRead = DacPort{};
    currentMode = kGraphicsMode;
    if (attached != nullptr) attached->open();
    return;
  }
  // The last picture goes with the close, while the graphics mode is still set.
  if (currentMode == kGraphicsMode && attached != nullptr)
    attached->close(framebuffer.data(), palette.data());
  currentMode = number;
}

std::uint8_t* videoMemory() { return framebuffer.data(); }

void outPort(std::uint16_t port, std::uint8_t value) {
  if (port == 0x3C8) {
    dacWrite.index = value;
    dacWrite.component = 0;
  } else if (port == 0x3C7) {
    dacRead.index = value;
    dacRead.component = 0;
  } else if (port == 0x3C9) {
    dacWrite.pending[dacWrite.component] = value & 0x3F;  // the DAC keeps 6 bits
    if (++dacWrite.component < 3) return;
    std::uint8_t* entry = palette.data() + dacWrite.index * 3;
    const bool changed = std::memcmp(entry, dacWrite.pending.data(), 3) != 0;
    std::memcpy(entry, dacWrite.pending.data(), 3);
    dacWrite.component = 0;
    ++dacWrite.index;  // wraps from 255 to 0
    if (changed && attached != nullptr) attached->paletteChanged();
  }
}

std::uint8_t inPort(std::uint16_t port) {
  if (port != 0x3C9) return 0xFF;  // nothing else is there to read
  const std::uint8_t value = palette[dacRead.index * 3 + dacRead.component];
  if (++dacRead.component == 3) {
    dacRead.component = 0;
    ++dacRead.index;
  }
  return value;
}

bool displayShowing() { return attached != nullptr && attached->showing(); }

void closeDisplayNow() {
  if (attached != nullptr) attached->closeNow();
}

void noteCharDrawn(std::uint8_t code, std::int16_t x, std::int16_t y, std::uint8_t colour) {
  if (currentMode == kGraphicsMode && attached != nullptr) attached->charDrawn(code, x, y, colour);
}

void refreshDisplay() {
  if (attached != nullptr) attached->refresh();
}

const std::uint8_t* fontTable8x8() {
  return attached != nullptr ? attached->font8x8() : blankFont.data();
}

const std::uint8_t* dacPalette() { return palette.data(); }

void attachDisplay(Display* display) { attached = display; }
}  // namespace korvo::dos
