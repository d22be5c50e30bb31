// The progress screen: the 320x200 256-colour display that stands for a run.
//
// A pulsing "Working..." banner in the middle (one palette entry per letter,
// shades of red), the label "Bearbeite :" top left, and what other parts draw
// under it. Text is drawn with the video BIOS 8x8 font into the VGA's graphics
// window (video::Vga::drawText); nothing runs on a timer, the pulse moves on
// pulseTick.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "video/video.h"

namespace korvo {

// One banner letter's red intensity and the change each tick applies (+1 or -1).
struct BannerEntry {
  std::int16_t level = 0;
  std::int16_t step = 0;
};

inline constexpr std::string_view kBannerText = "Working...";
// Entry i - 1 belongs to banner letter i and to palette index i.
using BannerPulse = std::array<BannerEntry, kBannerText.size()>;

// An opened screen draws into its VGA's window. One not opened draws into
// `pixels` with `glyphs` when they are set (at once), and without a VGA it
// tells none of what it draws and writes no palette entry.
struct ProgressScreen {
  video::Vga* vga = nullptr;             // the run's, from the open on
  const std::uint8_t* glyphs = nullptr;  // the BIOS 8x8 font, 256 x 8 bytes
  std::uint8_t* pixels = nullptr;        // without a VGA: a 320x200 window to draw into
  BannerPulse pulse{};
};

// Takes the font of `vga`, switches it to mode 13h, starts the pulse, draws
// the banner and "Bearbeite :". Called once by run control; the others only
// after it.
void openProgressScreen(ProgressScreen& screen, video::Vga& vga);
// Mode 3: the display shows its last picture and leaves.
void closeProgressScreen(ProgressScreen& screen);
// Sets the pixels of the glyph's 1 bits, cell top-left at (x, y), clipped pixel
// by pixel at the screen's edges. Does nothing before the screen is opened.
void drawChar(ProgressScreen& screen, std::uint8_t code, std::int16_t x, std::int16_t y,
              std::uint8_t colour);
// Character k (from 0) with its cell at x + 8k, no wrapping.
void drawText(ProgressScreen& screen, std::string_view text, std::int16_t x, std::int16_t y,
              std::uint8_t colour);
// One DAC entry: index to port 3C8h, then red, green, blue (0..63) to 3C9h.
void setDacColor(video::Vga& vga, std::uint8_t index, std::uint8_t red, std::uint8_t green,
                 std::uint8_t blue);
// Moves every banner letter one step along its triangle wave 0..63 and writes
// its palette entry (with a VGA).
void pulseTick(ProgressScreen& screen);

}  // namespace korvo
