// The progress screen over the video BIOS and the VGA DAC.
#include "catalog/progress_screen.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstring>

namespace korvo {
namespace {

constexpr std::string_view kProcessingLabel = "Bearbeite :";
constexpr std::uint8_t kLabelColour = 30;  // the default palette's light grey
constexpr std::int16_t kBannerY = 100;
constexpr std::int16_t kMaxLevel = 63;

// For each glyph row byte, the 8 pixels it sets as a byte mask in memory order
// (bit 7 is the leftmost pixel).
constexpr std::array<std::uint64_t, 256> kRowMasks = [] {
  std::array<std::uint64_t, 256> masks{};
  for (unsigned bits = 0; bits < 256; ++bits) {
    std::array<std::uint8_t, 8> bytes{};
    for (int c = 0; c < 8; ++c) bytes[c] = ((bits >> (7 - c)) & 1) != 0 ? 0xFF : 0;
    masks[bits] = std::bit_cast<std::uint64_t>(bytes);
  }
  return masks;
}();

}  // namespace

void setDacColor(video::Vga& vga, std::uint8_t index, std::uint8_t red, std::uint8_t green,
                 std::uint8_t blue) {
  vga.setDacEntry(index, red, green, blue);
}

namespace {

// The glyph's pixels, the cell's top-left at (x, y). Told to no display.
void paintGlyph(std::uint8_t* pixels, const std::uint8_t* glyph, int x, int y,
                std::uint8_t colour) {
  // A cell wholly off the screen sets nothing: the end of a long name.
  if (x <= -8 || x >= video::kScreenWidth || y <= -8 || y >= video::kScreenHeight) return;
  if (x >= 0 && x <= video::kScreenWidth - 8 && y >= 0 && y <= video::kScreenHeight - 8) {
    // A cell wholly on the screen, as every name of the walk is: each row is
    // blended as one 8-byte word. A name is drawn and wiped for every file.
    std::uint8_t* row = pixels + y * video::kScreenWidth + x;
    const std::uint64_t fill = 0x0101010101010101u * colour;
    for (int r = 0; r < 8; ++r, row += video::kScreenWidth) {
      const std::uint64_t mask = kRowMasks[glyph[r]];
      if (mask == 0) continue;
      std::uint64_t word;
      std::memcpy(&word, row, 8);
      word = (word & ~mask) | (fill & mask);
      std::memcpy(row, &word, 8);
    }
    return;
  }
  for (int r = 0; r < 8; ++r) {
    const int py = y + r;
    if (py < 0 || py >= video::kScreenHeight) continue;
    for (int c = 0; c < 8; ++c) {
      const int px = x + c;
      if (px < 0 || px >= video::kScreenWidth) continue;
      if ((glyph[r] >> (7 - c)) & 1) pixels[py * video::kScreenWidth + px] = colour;
    }
  }
}

}  // namespace

void drawChar(ProgressScreen& screen, std::uint8_t code, std::int16_t x, std::int16_t y,
              std::uint8_t colour) {
  if (screen.glyphs == nullptr || screen.pixels == nullptr) return;
  if (screen.vga != nullptr) screen.vga->noteCharDrawn(code, x, y, colour);
  paintGlyph(screen.pixels, screen.glyphs + code * 8, x, y, colour);
}

void drawText(ProgressScreen& screen, std::string_view text, std::int16_t x, std::int16_t y,
              std::uint8_t colour) {
  if (screen.glyphs == nullptr || screen.pixels == nullptr) return;
  // Asked once per text: a display that does not show now cannot begin to
  // within it (only a mode switch opens one), and hears of no character.
  const bool told = screen.vga != nullptr && screen.vga->displayShowing();
  for (std::size_t k = 0; k < text.size(); ++k) {
    // The cell position wraps as the 16-bit addition of the DOS program did.
    const auto cellX = static_cast<std::int16_t>(x + 8 * static_cast<int>(k));
    const auto code = static_cast<std::uint8_t>(text[k]);
    if (told) screen.vga->noteCharDrawn(code, cellX, y, colour);
    paintGlyph(screen.pixels, screen.glyphs + code * 8, cellX, y, colour);
  }
}

void openProgressScreen(ProgressScreen& screen, video::Vga& vga) {
  screen.vga = &vga;
  // The font address is asked for while the text mode is still set.
  screen.glyphs = vga.fontTable8x8();
  vga.setMode(0x13);
  screen.pixels = vga.memory();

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
  const int n = static_cast<int>(kBannerText.size());
  for (int i = 1; i <= n; ++i) {
    BannerEntry& entry = screen.pulse[i - 1];
    entry.level = static_cast<std::int16_t>(entry.level + entry.step);
    // The value that turns the wave is itself shown, so both 0 and 63 appear.
    if (entry.level >= kMaxLevel || entry.level <= 0)
      entry.step = static_cast<std::int16_t>(-entry.step);
    if (screen.vga != nullptr)
      setDacColor(*screen.vga, static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(entry.level),
                  0, 0);
  }
}

void closeProgressScreen(ProgressScreen& screen) {
  if (screen.vga != nullptr) screen.vga->setMode(3);
}

}  // namespace korvo
