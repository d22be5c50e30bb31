// The progress screen: the banner pulse, the palette writes and 8x8 text
// drawing, on a VGA of the test's own shown on the host's display, and on a
// framebuffer of the test's own.
#include "catalog/progress_screen.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "host/display.h"
#include "video/video.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/test_fonts.h"

namespace korvo {
namespace {

using testing::GlyphRows;
using testing::testGlyphRows;

struct Rgb {
  int red, green, blue;
  bool operator==(const Rgb&) const = default;
};

Rgb readDac(video::Vga& vga, std::uint8_t index) {
  vga.outPort(0x3C7, index);
  Rgb rgb{};
  rgb.red = vga.inPort(0x3C9);
  rgb.green = vga.inPort(0x3C9);
  rgb.blue = vga.inPort(0x3C9);
  return rgb;
}

constexpr int kInitialLevels[10] = {58, 51, 45, 38, 32, 26, 19, 13, 6, 0};

// Opens the screen on a VGA shown on the host's display, as korvo's main
// sets them up, with a font of the test's own as the BIOS font.
class OpenScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.write("test.psf", testing::reversedCp437Font());
    font_.set(dir_ / "test.psf");
    vga_.attach(&display_);
    openProgressScreen(screen_, vga_);
  }

  // No terminal display, even when the tests run on a terminal; no screenshot.
  testing::ScopedEnv font_{"KORVO_FONT", std::nullopt};
  testing::ScopedEnv screenshot_{"KORVO_SCREENSHOT", std::nullopt};
  testing::ScopedEnv term_{"TERM", "dumb"};

  std::vector<int> levels() const {
    std::vector<int> result;
    for (const BannerEntry& entry : screen_.pulse) result.push_back(entry.level);
    return result;
  }
  void tick(int times) {
    for (int i = 0; i < times; ++i) pulseTick(screen_);
  }

  testing::TempDir dir_;
  host::TerminalDisplay display_;
  video::Vga vga_;
  ProgressScreen screen_;
};

TEST_F(OpenScreen, BannerStartsWithFallingRedLevelsAndTheLastDotBlack) {
  for (int i = 1; i <= 10; ++i) {
    EXPECT_EQ(readDac(vga_, static_cast<std::uint8_t>(i)), (Rgb{kInitialLevels[i - 1], 0, 0}))
        << "entry " << i;
    EXPECT_EQ(screen_.pulse[i - 1].level, kInitialLevels[i - 1]) << "letter " << i;
    EXPECT_EQ(screen_.pulse[i - 1].step, 1) << "letter " << i;
  }
  // The labels' colour is the mode switch's own: the grey ramp's 15th step.
  EXPECT_EQ(readDac(vga_, 30), (Rgb{56, 56, 56}));
}

TEST_F(OpenScreen, TicksRaiseAllLettersAndTurnAtTheTop) {
  tick(1);
  EXPECT_EQ(levels(), (std::vector<int>{59, 52, 46, 39, 33, 27, 20, 14, 7, 1}));
  EXPECT_EQ(readDac(vga_, 10), (Rgb{1, 0, 0}));
  tick(4);  // 5 ticks: letter 1 reaches 63, is shown at 63 and turns
  EXPECT_EQ(screen_.pulse[0].level, 63);
  EXPECT_EQ(screen_.pulse[0].step, -1);
  EXPECT_EQ(readDac(vga_, 1), (Rgb{63, 0, 0}));
  EXPECT_EQ(screen_.pulse[1].step, 1);
  tick(1);
  EXPECT_EQ(screen_.pulse[0].level, 62);
  EXPECT_EQ(readDac(vga_, 1), (Rgb{62, 0, 0}));
  tick(6);  // 12 ticks: letter 2 at its top
  EXPECT_EQ(screen_.pulse[1].level, 63);
  EXPECT_EQ(screen_.pulse[1].step, -1);
}

TEST_F(OpenScreen, LevelTurnsAtZeroShowingZeroFirst) {
  screen_.pulse[4] = BannerEntry{1, -1};
  tick(1);
  EXPECT_EQ(screen_.pulse[4].level, 0);
  EXPECT_EQ(screen_.pulse[4].step, 1);
  EXPECT_EQ(readDac(vga_, 5), (Rgb{0, 0, 0}));
  tick(1);
  EXPECT_EQ(screen_.pulse[4].level, 1);
  EXPECT_EQ(readDac(vga_, 5), (Rgb{1, 0, 0}));
}

TEST_F(OpenScreen, PulseRepeatsAfter126Ticks) {
  const BannerPulse start = screen_.pulse;
  tick(125);
  EXPECT_NE(levels()[0], start[0].level);
  tick(1);
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(screen_.pulse[i].level, start[i].level) << "letter " << i + 1;
    EXPECT_EQ(screen_.pulse[i].step, start[i].step) << "letter " << i + 1;
    EXPECT_EQ(readDac(vga_, static_cast<std::uint8_t>(i + 1)), (Rgb{start[i].level, 0, 0}));
  }
}

// The 8x8 box at (x, y) holds `rows` in `colour` on black, pixel for pixel.
void expectCell(const std::uint8_t* pixels, int x, int y, const GlyphRows& rows,
                std::uint8_t colour, const std::string& what) {
  for (int r = 0; r < 8; ++r) {
    for (int c = 0; c < 8; ++c) {
      const int want = (rows[r] >> (7 - c) & 1) != 0 ? colour : 0;
      ASSERT_EQ(pixels[(y + r) * 320 + x + c], want)
          << what << ": pixel column " << c << " row " << r;
    }
  }
}

// The test font draws code c with the glyph made for 255 - c.
GlyphRows glyphOfCode(char code) { return testGlyphRows(255 - static_cast<unsigned char>(code)); }

TEST_F(OpenScreen, DrawsBannerAndLabelWithTheBiosFont) {
  const std::uint8_t* pixels = vga_.memory();
  const std::string banner = "Working...";
  for (int i = 1; i <= 10; ++i) {
    expectCell(pixels, 120 + 8 * i, 100, glyphOfCode(banner[i - 1]), static_cast<std::uint8_t>(i),
               "banner letter " + std::to_string(i));
  }
  const std::string label = "Bearbeite :";
  for (std::size_t k = 0; k < label.size(); ++k) {
    expectCell(pixels, 1 + 8 * static_cast<int>(k), 1, glyphOfCode(label[k]), 30,
               "label character " + std::to_string(k + 1));
  }
  // Nothing else is drawn: the banner's and the label's boxes hold all set pixels.
  int set = 0;
  for (int i = 0; i < 64000; ++i) set += pixels[i] != 0;
  int expected = 0;
  for (const std::string& text : {banner, label}) {
    for (char code : text) {
      for (std::uint8_t row : glyphOfCode(code)) expected += __builtin_popcount(row);
    }
  }
  // Letter 10 is drawn in colour 10, which is black at first but not index 0.
  EXPECT_EQ(set, expected);
}

TEST_F(OpenScreen, TextDrawnAgainInColourZeroLeavesBlack) {
  const std::string path = "C:\\FILES\\GAMES\\\x81""BER.ZIP";
  drawText(screen_, path, 1, 10, 30);
  expectCell(vga_.picture(), 1, 10, glyphOfCode('C'), 30, "first character");
  drawText(screen_, path, 1, 10, 0);
  const std::uint8_t* pixels = vga_.picture();
  for (int y = 10; y < 18; ++y) {
    for (int x = 0; x < 320; ++x) ASSERT_EQ(pixels[y * 320 + x], 0) << x << "," << y;
  }
}

// An archive's name and packer label, drawn and wiped with nothing reading
// the window between, are never painted: a thousand archives on, only the
// opening's texts have been, and the rows of the name and the label are black.
TEST_F(OpenScreen, ArchivesDrawnAndWipedUnreadPaintNothing) {
  for (int i = 0; i < 1000; ++i) {
    const std::string name = "C:\\FILES\\GAME" + std::to_string(i) + ".ZIP";
    drawText(screen_, name, 1, 10, 30);
    tick(1);
    drawText(screen_, "mit Packer PKUNZIP", 1, 20, 30);
    drawText(screen_, "mit Packer PKUNZIP", 1, 20, 0);
    tick(2);
    drawText(screen_, name, 1, 10, 0);
  }
  const std::uint8_t* pixels = vga_.picture();
  EXPECT_EQ(vga_.textsPainted(), 11u);  // the banner's ten letters and "Bearbeite :"
  for (int i = 10 * 320; i < 28 * 320; ++i) ASSERT_EQ(pixels[i], 0) << i % 320 << "," << i / 320;
}

// drawChar on a framebuffer of the test's own, fenced by guard bytes.
class OwnFramebuffer : public ::testing::Test {
 protected:
  static constexpr std::size_t kGuard = 4096;
  void SetUp() override {
    memory_.assign(64000 + 2 * kGuard, 0);
    for (int code = 0; code < 256; ++code) {
      const GlyphRows rows = testGlyphRows(code);
      for (int r = 0; r < 8; ++r) font_[code * 8 + r] = rows[r];
    }
    screen_.glyphs = font_.data();
    screen_.pixels = memory_.data() + kGuard;
  }
  std::uint8_t pixel(int x, int y) const { return screen_.pixels[y * 320 + x]; }
  int countSet() const {
    int count = 0;
    for (std::uint8_t byte : memory_) count += byte != 0;
    return count;
  }

  std::array<std::uint8_t, 2048> font_{};
  std::vector<std::uint8_t> memory_;
  ProgressScreen screen_;
};

TEST_F(OwnFramebuffer, GlyphOverAnEdgeShowsOnlyItsVisiblePart) {
  struct Case {
    std::int16_t x, y;
    int visiblePixels;  // of the 64 in the cell
  };
  const Case cases[] = {
      {316, 50, 32},   // the four left columns
      {-4, 50, 32},    // the four right columns, at x = 0..3
      {100, 196, 32},  // the four top rows
      {-4, -4, 16},    // the bottom right quarter
      {320, 50, 0},    // wholly off: not on the next row either
      {0, 200, 0},
  };
  const std::uint8_t code = 0x47;
  const GlyphRows rows = testGlyphRows(code);
  for (const Case& c : cases) {
    memory_.assign(memory_.size(), 0);
    drawChar(screen_, code, c.x, c.y, 7);
    int visible = 0;
    int expected = 0;
    for (int r = 0; r < 8; ++r) {
      for (int col = 0; col < 8; ++col) {
        const int x = c.x + col, y = c.y + r;
        if (x < 0 || x >= 320 || y < 0 || y >= 200) continue;
        ++visible;
        const bool on = (rows[r] >> (7 - col) & 1) != 0;
        expected += on;
        EXPECT_EQ(pixel(x, y), on ? 7 : 0)
            << "cell at " << c.x << "," << c.y << ": glyph column " << col << " row " << r;
      }
    }
    EXPECT_EQ(visible, c.visiblePixels) << "cell at " << c.x << "," << c.y;
    // Nothing written anywhere else, the guards around the window included.
    EXPECT_EQ(countSet(), expected) << "cell at " << c.x << "," << c.y;
  }
}

TEST_F(OwnFramebuffer, EmptyTextDrawsNothing) {
  drawText(screen_, "", 1, 10, 30);
  EXPECT_EQ(countSet(), 0);
}

TEST_F(OwnFramebuffer, LongPathShowsFortyCharactersAndNeverWraps) {
  std::string path;
  for (int k = 0; k < 79; ++k) path += static_cast<char>(0x41 + k);  // all different glyphs
  drawText(screen_, path, 1, 10, 30);
  for (int k = 0; k < 39; ++k) {
    expectCell(screen_.pixels, 1 + 8 * k, 10, testGlyphRows(0x41 + k), 30,
               "character " + std::to_string(k + 1));
  }
  // The 40th starts at 313: its columns 0..6 are on screen, column 7 is not.
  const GlyphRows last = testGlyphRows(0x41 + 39);
  int expected = 0;
  for (int k = 0; k < 39; ++k) {
    for (std::uint8_t row : testGlyphRows(0x41 + k)) expected += __builtin_popcount(row);
  }
  for (int r = 0; r < 8; ++r) {
    for (int c = 0; c < 7; ++c) {
      const bool on = (last[r] >> (7 - c) & 1) != 0;
      EXPECT_EQ(pixel(313 + c, 10 + r), on ? 30 : 0) << "40th, column " << c << " row " << r;
      expected += on;
    }
  }
  // Nothing beyond: no pixel outside rows 10..17, none at x = 0.
  EXPECT_EQ(countSet(), expected);
  for (int y = 10; y < 18; ++y) EXPECT_EQ(pixel(0, y), 0);
}

}  // namespace
}  // namespace korvo
