// The video BIOS and the VGA DAC over the host (minimal first version).
#include "platform/video.h"

#include <array>

namespace korvo::dos {
namespace {
// Port writes fill an in-memory palette, and callers get pointers to static buffers; the remaining
// calls do nothing or return a fixed value.
std::array<std::uint8_t, kScreenWidth * kScreenHeight> framebuffer{};
std::array<std::uint8_t, 256 * 3> palette{};
std::array<std::uint8_t, 256 * 8> blankFont{};
int dacIndex = 0;
int dacComponent = 0;
}  // namespace

void setVideoMode(std::uint8_t) {}

const std::uint8_t* fontTable8x8() { return blankFont.data(); }

std::uint8_t* videoMemory() { return framebuffer.data(); }

void outPort(std::uint16_t port, std::uint8_t value) {
  if (port == 0x3C8) {
    // A new index restarts the triple, so one left half written cannot shift the next colour.
    dacIndex = value;
    dacComponent = 0;
  } else if (port == 0x3C9) {
    // Index 5 fills bytes 15 to 17, six bits each.
    palette[dacIndex * 3 + dacComponent] = value & 0x3F;
    if (++dacComponent == 3) {
      dacComponent = 0;
      // Wrapping 255 to 0 keeps the palette write within its 768 bytes.
      dacIndex = (dacIndex + 1) & 0xFF;
    }
  }
}

bool displayShowing() { return false; }

void closeDisplayNow() {}

std::uint8_t inPort(std::uint16_t) { return 0; }

void noteCharDrawn(std::uint8_t, std::int16_t, std::int16_t, std::uint8_t) {}

void refreshDisplay() {}

}  // namespace korvo::dos
