// The progress screen over the video BIOS and the VGA DAC.
#include "catalog/progress_screen.h"

#include <cmath>

namespace korvo {
namespace {

constexpr std::string_view kProcessingLabel = "Bearbeite :";
constexpr std::uint8_t kLabelColour = 30;  // the default palette's light grey
constexpr std::int16_t kBannerY = 100;
constexpr std::int16_t kMaxLevel = 63;

}  // namespace

void setDacColor(video::Vga& vga, std::uint8_t index, std::uint8_t red, std::uint8_t green,
                 std::uint8_t blue) {
  vga.setDacEntry(index, red, green, blue);
}

void drawChar(ProgressScreen& screen, std::uint8_t code, std::int16_t x, std::int16_t y,
              std::uint8_t colour) {
  if (screen.glyphs == nullptr) return;
  const char text[1] = {static_cast<char>(code)};
  if (screen.vga != nullptr) {
    screen.vga->noteCharDrawn(code, x, y, colour);
    screen.vga->drawText(screen.glyphs, {text, 1}, x, y, colour);
  } else if (screen.pixels != nullptr) {
    video::paintText(screen.pixels, screen.glyphs, {text, 1}, x, y, colour);
  }
}

void drawText(ProgressScreen& screen, std::string_view text, std::int16_t x, std::int16_t y,
              std::uint8_t colour) {
  if (screen.glyphs == nullptr) return;
  if (screen.vga == nullptr) {
    if (screen.pixels != nullptr) video::paintText(screen.pixels, screen.glyphs, text, x, y, colour);
    return;
  }
  // Asked once per text: a display that does not show now cannot begin to
  // within it (only a mode switch opens one), and hears of no character.
  if (screen.vga->displayShowing()) {
    for (std::size_t k = 0; k < text.size(); ++k) {
      // The cell position wraps as the 16-bit addition of the DOS program did.
      const auto cellX = static_cast<std::int16_t>(x + 8 * static_cast<int>(k));
      screen.vga->noteCharDrawn(static_cast<std::uint8_t>(text[k]), cellX, y, colour);
    }
  }
  screen.vga->drawText(screen.glyphs, text, x, y, colour);
}

void openProgressScreen(ProgressScreen& screen, video::Vga& vga) {
  screen.vga = &vga;
  // The font address is asked for while the text mode is still set.
  screen.glyphs = vga.fontTable8x8();
  vga.setMode(0x13);

  const int n = static_cast<int>(kBannerText.size());
  for (int i = 1; i <= n; ++i) {
    BannerEntry& entry = screen.pulse[i - 1];
    // Divided in floating point, rounded with halves away from zero.
    entry.level = static_cast<std::int16_t>(std::lround((n - i) * 64 / static_cast<double>(n)));
    entry.step = 1;
    setDacColor(vga, static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(entry.level), 0, 0);
    drawChar(screen, static_cast<std::uint8_t>(kBannerText[i - 1]),
             static_cast<std::int16_t>(8 * i + 160 - 4 * n), kBannerY,
             static_cast<std::uint8_t>(i));
  }
  drawText(screen, kProcessingLabel, 1, 1, kLabelColour);
}

void pulseTick(ProgressScreen& screen) {
  constexpr std::size_t n = kBannerText.size();
  std::array<std::uint8_t, 3 * n> colours{};
  for (std::size_t i = 0; i < n; ++i) {
    BannerEntry& entry = screen.pulse[i];
    entry.level = static_cast<std::int16_t>(entry.level + entry.step);
    // The value that turns the wave is itself shown, so both 0 and 63 appear.
    if (entry.level >= kMaxLevel || entry.level <= 0)
      entry.step = static_cast<std::int16_t>(-entry.step);
    colours[3 * i] = static_cast<std::uint8_t>(entry.level);  // red; green and blue stay 0
  }
  // The DAC entries 1 to n in turn, as one write each would leave them.
  if (screen.vga != nullptr) screen.vga->setDacEntries(1, n, colours.data());
}

void closeProgressScreen(ProgressScreen& screen) {
  if (screen.vga != nullptr) screen.vga->setMode(3);
}

}  // namespace korvo
