// The VGA model and its display on the host: the DAC ports and the default
// palette, the 8x8 font from PSF files, the PNG screenshot, the terminal
// display seen through a pseudo-terminal, and the machine told the VGA. Each
// test makes its own VGA and display.
#include "video/video.h"

#include <fcntl.h>
#include <png.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "host/held_overlay.h"
#include "host/host_machine.h"
#include "host/host_path.h"
#include "host/display.h"
#include "catalog/progress_screen.h"
#include "catalog/run_end.h"
#include "video/display.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/test_fonts.h"

namespace korvo::video {
namespace {

using testing::GlyphRows;
using testing::PsfGlyph;
using testing::testGlyphRows;

// A VGA shown on the host's terminal display, as korvo's main sets them up.
struct ShownVga {
  ShownVga() { vga.attach(&display); }
  // Declared ahead of `vga`, so it is built first and destroyed last: the pointer handed to
  // `attach` stays valid for as long as the VGA lives.
  host::TerminalDisplay display;
  Vga vga;
};

// Holds the DAC's six-bit levels in most tests and the 8-bit values scaled from them where the PNG
// palette is compared. The defaulted comparison is what `EXPECT_EQ` uses.
struct Rgb {
  int red, green, blue;
  bool operator==(const Rgb&) const = default;
};

// Writing the entry number to port 3C7h starts a read; the three reads of 3C9h then give red,
// green and blue in that order. Each read moves the DAC on, so they stand in separate statements
// and the VGA is not const.
Rgb readDac(Vga& vga, std::uint8_t index) {
  vga.outPort(0x3C7, index);
  Rgb rgb{};
  rgb.red = vga.inPort(0x3C9);
  rgb.green = vga.inPort(0x3C9);
  rgb.blue = vga.inPort(0x3C9);
  return rgb;
}

// Keeps the terminal display off while a test switches modes in the test
// process itself, even when the tests run on a terminal.
class NoTerminal {
 private:
  // Works for as long as the object lives, so a test must keep it in a named variable until its
  // last mode switch.
  testing::ScopedEnv term_{"TERM", "dumb"};
};

// ---- DAC and mode switch ---------------------------------------------------

TEST(VideoDac, ModeSwitchLoadsTheDefaultVgaPalette) {
  Vga vga;
  vga.setMode(0x13);
  struct Case {
    int index;
    Rgb rgb;
  };
  // Samples from each part of the palette: 0..15 the sixteen text colours, 16..31 the grey ramp,
  // then nine groups of 24 hues starting at 32, 56, 80 and so on up to 224. 32 + 9 * 24 = 248, and
  // from there to 255 the entries are black. The first and last entries of a part catch a table
  // shifted by one.
  const Case cases[] = {
      {0, {0, 0, 0}},       {1, {0, 0, 42}},      {6, {42, 21, 0}},    {7, {42, 42, 42}},
      {8, {21, 21, 21}},    {15, {63, 63, 63}},   {16, {0, 0, 0}},     {17, {5, 5, 5}},
      {23, {24, 24, 24}},   {30, {56, 56, 56}},   {31, {63, 63, 63}},  {32, {0, 0, 63}},
      {36, {63, 0, 63}},    {40, {63, 0, 0}},     {44, {63, 63, 0}},   {48, {0, 63, 0}},
      {52, {0, 63, 63}},    {55, {0, 16, 63}},    {56, {31, 31, 63}},  {80, {45, 45, 63}},
      {104, {0, 0, 28}},    {128, {14, 14, 28}},  {152, {20, 20, 28}}, {176, {0, 0, 16}},
      {200, {8, 8, 16}},    {224, {11, 11, 16}},  {247, {11, 12, 16}}, {248, {0, 0, 0}},
      {255, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(readDac(vga, static_cast<std::uint8_t>(c.index)), c.rgb) << "entry " << c.index;
  }
}

// Nine values fill three entries in a row: 254 gets 1, 2, 3, entry 255 gets 4, 5 and 0xFF cut to
// its low six bits, which is 63, and the last triple lands in entry 0.
TEST(VideoDac, WritesMoveToTheNextEntryAfterBlueAndKeepSixBits) {
  Vga vga;
  vga.setMode(0x13);
  vga.outPort(0x3C8, 254);
  for (std::uint8_t value : {1, 2, 3, 4, 5, 0xFF, 7, 8, 9}) vga.outPort(0x3C9, value);
  EXPECT_EQ(readDac(vga, 254), (Rgb{1, 2, 3}));
  EXPECT_EQ(readDac(vga, 255), (Rgb{4, 5, 63}));
  EXPECT_EQ(readDac(vga, 0), (Rgb{7, 8, 9}));  // the index wraps
  // A new index starts a new triple: the unfinished one is dropped.
  vga.outPort(0x3C8, 40);
  // A red alone for entry 40. Since the index is written again before green and blue, the entry
  // must still read its default 63, 0, 0 below.
  vga.outPort(0x3C9, 1);
  vga.outPort(0x3C8, 41);
  vga.outPort(0x3C9, 10);
  vga.outPort(0x3C9, 11);
  vga.outPort(0x3C9, 12);
  EXPECT_EQ(readDac(vga, 40), (Rgb{63, 0, 0}));
  EXPECT_EQ(readDac(vga, 41), (Rgb{10, 11, 12}));
}

// Whole entries at once leave the DAC as the three port writes of each in
// turn would, the write index after the last one included.
TEST(VideoDac, WholeEntriesAtOnceAreTheirPortWritesInTurn) {
  // Four entries from 254 on, so they land in 254, 255, 0 and 1. 0xFF and 70 do not fit in six
  // bits: 0xFF becomes 63, and 70 becomes 70 - 64 = 6.
  const std::uint8_t colours[] = {1, 2, 3, 4, 5, 0xFF, 7, 8, 9, 70, 0, 63};
  Vga byPorts, atOnce;
  byPorts.setMode(0x13);
  atOnce.setMode(0x13);
  byPorts.outPort(0x3C8, 254);
  for (const std::uint8_t value : colours) byPorts.outPort(0x3C9, value);
  atOnce.setDacEntries(254, 4, colours);
  // The next write goes to the entry after the last, in both.
  byPorts.outPort(0x3C9, 33);
  atOnce.outPort(0x3C9, 33);
  // Entries 253 and 2 frame the four that were set, so a colour that strays to a neighbour shows
  // up as a difference as well.
  for (int index : {253, 254, 255, 0, 1, 2})
    EXPECT_EQ(readDac(atOnce, static_cast<std::uint8_t>(index)),
              readDac(byPorts, static_cast<std::uint8_t>(index)))
        << index;
  EXPECT_EQ(readDac(atOnce, 0), (Rgb{7, 8, 9}));  // the index wraps
  EXPECT_EQ(readDac(atOnce, 1), (Rgb{6, 0, 63}));  // six bits kept
}

// 0x93 is mode 0x13 with bit 7 set. The first and the last pixel of the 320 * 200 = 64000 stand
// for the window that must survive it; the plain mode switch afterwards must clear every pixel.
TEST(VideoMode, ModeSwitchClearsTheWindowUnlessBit7IsSet) {
  Vga vga;
  vga.setMode(0x13);
  vga.memory()[0] = 5;
  vga.memory()[63999] = 6;
  vga.setMode(0x93);
  EXPECT_EQ(vga.memory()[0], 5);
  EXPECT_EQ(vga.memory()[63999], 6);
  vga.setMode(0x13);
  EXPECT_EQ(std::count(vga.memory(), vga.memory() + 64000, 0), 64000);
}

// A display that notes what the model tells it, and shows from open to close.
class RecordingDisplay final : public Display {
 public:
  // Keeps the pointer itself and not a copy of the colours, so that a test can tell whether the
  // display was handed the VGA's own palette.
  void open(const std::uint8_t* palette) override {
    calls.push_back("open");
    openedWith = palette;
    shown = true;
  }
  void close(const std::uint8_t* pixels, const std::uint8_t* palette) override {
    // Notes one pixel and one level as proof of what was passed: `palette[9]` is the red of entry
    // 3, as each entry takes three bytes.
    calls.push_back("close " + std::to_string(pixels[0]) + " " + std::to_string(palette[9]));
    shown = false;
  }
  void closeNow() override {
    calls.push_back("closeNow");
    shown = false;
  }
  // Answers from the flag that `open` sets and both ways of closing clear, so the VGA sees a
  // display that shows exactly between those calls.
  bool showing() override { return shown; }
  void charDrawn(std::uint8_t code, std::int16_t x, std::int16_t y, std::uint8_t colour) override {
    calls.push_back(std::string("char ") + static_cast<char>(code) + " " + std::to_string(x) +
                    " " + std::to_string(y) + " " + std::to_string(colour));
  }
  void paletteChanged() override { calls.push_back("palette"); }
  void refresh() override { calls.push_back("refresh"); }
  const std::uint8_t* font8x8() override {
    calls.push_back("font");
    return font.data();
  }

  // The calls in the order they came, with their arguments written into the text, so one
  // comparison checks order, number and values together.
  std::vector<std::string> calls;
  bool shown = false;
  const std::uint8_t* openedWith = nullptr;
  std::array<std::uint8_t, 2048> font{};
};

// The expected list at the end also proves what must not be passed on: there is no entry for the
// character noted in text mode, and none for the first switch to mode 3.
TEST(VideoMode, TheDisplayHearsOfWhatChangesWhileModeThirteenIsSet) {
  RecordingDisplay display;
  Vga vga;
  vga.attach(&display);
  vga.noteCharDrawn('A', 0, 0, 1);  // the text mode shows no drawing
  vga.setMode(3);                   // no graphics mode to leave
  EXPECT_EQ(vga.fontTable8x8(), display.font.data());
  vga.setMode(0x13);
  // Compares addresses: the display reads the live palette, so later DAC writes reach it without
  // being handed over again.
  EXPECT_EQ(display.openedWith, vga.dacPalette());
  EXPECT_TRUE(vga.displayShowing());
  // Pixel 0 is written straight into the window, without any call to the display; the 9 in "close
  // 9 63" shows that the closing picture includes it.
  vga.memory()[0] = 9;
  for (int round = 0; round < 2; ++round) {  // the same values again change nothing
    // Two rounds of three port writes give a single "palette" in the list. The first round is
    // reported once for the whole entry and not per byte, and the second brings the same colour
    // again, so it is not reported at all.
    vga.outPort(0x3C8, 3);
    for (std::uint8_t v : {63, 32, 1}) vga.outPort(0x3C9, v);
  }
  vga.noteCharDrawn('W', 8, 16, 30);
  vga.refreshDisplay();
  vga.setMode(3);
  EXPECT_FALSE(vga.displayShowing());
  // The display is already closed here, yet the call is still passed on: a display must be able to
  // take `closeNow` when it shows nothing.
  vga.closeDisplayNow();
  EXPECT_EQ(display.calls, (std::vector<std::string>{"font", "open", "palette", "char W 8 16 30",
                                                     "refresh", "close 9 63", "closeNow"}));

  // Without a display: a blank font, nothing shown, nothing to leave.
  Vga bare;
  // Even with no display attached the table must be a readable 2048 bytes, 256 codes of eight
  // rows, and not a null pointer, since the text drawing reads glyphs from it.
  const std::uint8_t* blankTable = bare.fontTable8x8();
  EXPECT_TRUE(std::all_of(blankTable, blankTable + 2048, [](std::uint8_t b) { return b == 0; }));
  bare.setMode(0x13);
  EXPECT_FALSE(bare.displayShowing());
  bare.refreshDisplay();
  bare.closeDisplayNow();
}

// ---- Text in the window ----------------------------------------------------

using Window = std::vector<std::uint8_t>;

// The plain painter the window is checked against: each text painted when it
// is drawn, pixel by pixel.
void paintAtOnce(Window& window, const std::uint8_t* font, std::string_view text, std::int16_t x,
                 std::int16_t y, std::uint8_t colour) {
  for (std::size_t k = 0; k < text.size(); ++k) {
    // The position is worked out in int and then cut to 16 bits, so a long text comes round again:
    // 8 * 8192 = 65536, which puts character 8192 exactly at `x`.
    const int cellX = static_cast<std::int16_t>(x + 8 * static_cast<int>(k));
    const std::uint8_t* glyph = font + static_cast<std::uint8_t>(text[k]) * 8;
    for (int r = 0; r < 8; ++r) {
      for (int c = 0; c < 8; ++c) {
        const int px = cellX + c, py = y + r;
        // Clipped pixel by pixel before the index is formed. Without it, px = -1 would hit the
        // last pixel of the row above, and px = 320 the first one of the next row.
        if (px < 0 || px >= 320 || py < 0 || py >= 200) continue;
        // Clear bits leave what lies under them. Drawing in colour 0 therefore blackens the
        // glyph's own pixels and nothing else in its cell, and another text crossing that cell
        // keeps the rest of its pixels.
        if ((glyph[r] >> (7 - c) & 1) != 0) window[static_cast<std::size_t>(py * 320 + px)] = colour;
      }
    }
  }
}

// Code c gets the glyph made for (c + shift) mod 256. With shift 77, code 200 gets glyph 277 - 256
// = 21. Two shifts thus give two fonts that draw the same text with different pixels.
std::array<std::uint8_t, 2048> testFont(int shift) {
  std::array<std::uint8_t, 2048> font{};
  for (int code = 0; code < 256; ++code) {
    const GlyphRows rows = testGlyphRows((code + shift) % 256);
    for (int r = 0; r < 8; ++r) font[static_cast<std::size_t>(code * 8 + r)] = rows[r];
  }
  return font;
}

// Where the window and the plain painting first differ, or "" when they agree.
std::string firstDifference(const std::uint8_t* window, const Window& expected) {
  // The quick comparison settles the usual case; the loop runs on a mismatch just to name the
  // first pixel. Both sides must hold 64000 bytes.
  if (std::memcmp(window, expected.data(), 64000) == 0) return "";
  for (int i = 0; i < 64000; ++i) {
    if (window[i] != expected[static_cast<std::size_t>(i)]) {
      return "pixel " + std::to_string(i % 320) + "," + std::to_string(i / 320) + " is " +
             std::to_string(window[i]) + ", painted at once " +
             std::to_string(expected[static_cast<std::size_t>(i)]);
    }
  }
  return "";
}

// Random runs of draws (texts drawn again at their place, in colour 0 or not,
// at the edges, over them and wrapping round the 16-bit x), reads, writes
// through memory() and mode switches: whenever the window is read it holds
// what painting each text at once gives.
TEST(VgaText, TheWindowReadIsTheTextsPaintedInTheOrderDrawn) {
  const std::array<std::uint8_t, 2048> font = testFont(0);
  const std::array<std::uint8_t, 2048> otherFont = testFont(77);
  // The 48 characters from 0x80 to 0xAF, each once, so that a glyph put in the wrong place differs
  // from the one that belongs there.
  std::string distinct;
  for (int k = 0; k < 48; ++k) distinct += static_cast<char>(0x80 + k);
  const std::vector<std::string> texts = {
      "",
      "A",
      "C:\\FILES\\GAME.ZIP",
      "mit Packer PKUNZIP",
      distinct,
      std::string(120, '\xDB'),  // the longest text held back
      std::string(121, 'x'),     // one more: painted when drawn
  };
  // 8192 cells take x once round: character 8192 lies where the first does.
  std::string wrapping;
  // Eight characters more than one turn, so the last eight fall on the first eight cells.
  // Character 8192 has code 8192 mod 251 + 1 = 161 where the first has code 1, so a wrong painting
  // order would show.
  for (int k = 0; k < 8200; ++k) wrapping += static_cast<char>(k % 251 + 1);
  // Chosen around the edges for an 8-pixel cell: at -8 it is just off the left side, at -7 one
  // column shows, 312 is the last place where all of it fits, and at 320 it is off. From 32767 the
  // second character wraps to a negative x.
  const std::int16_t xs[] = {-9, -8, -7, -3, 0, 1, 2, 9, 160, 305, 312, 313, 316, 319, 320,
                             32767, -32768};
  // The same edges for rows: 192 is the last whole cell and 200 is below the window. 10, 14, 17
  // and 20 lie close enough for texts to overlap.
  const std::int16_t ys[] = {-9, -8, -7, -3, 0, 1, 2, 10, 14, 17, 20, 100, 192, 193, 196, 199,
                             200, 32767, -32768};
  // Colour 0 is missing on purpose; the draws below choose it separately, so that wiping gets a
  // fixed share.
  const std::uint8_t colours[] = {1, 7, 30, 255};

  // One draw with all that is needed to repeat it. The pointers refer to the fonts and texts
  // above, which outlive the runs and are not changed.
  struct Draw {
    const std::array<std::uint8_t, 2048>* font;
    const std::string* text;
    std::int16_t x, y;
    std::uint8_t colour;
  };
  // A fixed seed makes each execution go through the same draws, so a failure can be repeated and
  // its trace compared.
  std::mt19937 random(20261231);
  const auto below = [&random](std::size_t n) {
    return static_cast<std::size_t>(random() % n);
  };
  // Each run starts with its own VGA and an empty model of the window, so a failure depends on at
  // most the 150 steps its trace lists.
  for (int run = 0; run < 300; ++run) {
    Vga vga;
    vga.setMode(0x13);
    Window expected(64000, 0);
    std::vector<Draw> drawn;
    std::string trace;  // what the run did, for the failure message
    // Every draw goes to the VGA and to the plain painter with the same arguments. The test rests
    // on the two staying in step.
    const auto draw = [&](const Draw& d) {
      vga.drawText(d.font->data(), *d.text, d.x, d.y, d.colour);
      paintAtOnce(expected, d.font->data(), *d.text, d.x, d.y, d.colour);
      drawn.push_back(d);
      trace += " draw(" + std::string(d.font == &font ? "" : "other font, ") + "text " +
               std::to_string(d.text->size()) + ", " + std::to_string(d.x) + ", " +
               std::to_string(d.y) + ", " + std::to_string(d.colour) + ")";
    };
    const auto check = [&](const std::uint8_t* window, int step) {
      const std::string difference = firstDifference(window, expected);
      ASSERT_EQ(difference, "") << "run " << run << " step " << step << ":" << trace;
    };
    for (int step = 0; step < 150; ++step) {
      // Decides the step: below 45 a new draw, 45..84 an earlier one again, 85..90 a read through
      // `picture`, 91..94 a read and writes through `memory`, 95 and 96 a clearing mode switch, 97
      // one that keeps the window, 98 and 99 a call for the font table.
      std::size_t choice = below(100);
      // Every other run reads seldom, so that more is held than there is room for.
      if (run % 2 == 1 && choice >= 85 && below(10) != 0) choice = below(85);
      if (choice < 45 || drawn.empty()) {
        // About one new draw in 200 is the 8200-character text, which costs far more to paint than
        // the others.
        const std::string* text = below(200) == 0 ? &wrapping : &texts[below(texts.size())];
        draw({&font, text, xs[below(std::size(xs))], ys[below(std::size(ys))],
              below(3) == 0 ? std::uint8_t{0} : colours[below(std::size(colours))]});
      } else if (choice < 85) {
        // One of the last few again, mostly to wipe it.
        Draw again = drawn[drawn.size() - 1 - below(std::min<std::size_t>(drawn.size(), 4))];
        // Three times in five the repeat is in colour 0, which wipes the text if nothing else has
        // touched its pixels; otherwise it is the same text in a colour.
        again.colour = below(5) < 3 ? std::uint8_t{0} : colours[below(std::size(colours))];
        // Choices 45 to 47 repeat the text in the other font. Its pixels differ, so even a wipe in
        // colour 0 leaves parts of the first drawing, and the two must not be taken for the same
        // text.
        if (choice < 48) again.font = again.font == &font ? &otherFont : &font;
        draw(again);
      } else if (choice < 91) {
        trace += " picture";
        check(vga.picture(), step);
      } else if (choice < 95) {
        // The texts drawn so far must already be in the window when this pointer is returned. If
        // one were painted later, it would cover the pixels written below.
        std::uint8_t* window = vga.memory();
        check(window, step);
        trace += " memory";
        for (int i = 0; i < 3; ++i) {
          const std::size_t at = below(64000);
          const auto value = static_cast<std::uint8_t>(below(3) == 0 ? 0 : below(256));
          window[at] = value;
          expected[at] = value;
          trace += " [" + std::to_string(at) + "]=" + std::to_string(value);
        }
      } else if (choice < 97) {
        vga.setMode(0x13);
        // The model is cleared with the window, but `drawn` is kept, so later steps also repeat
        // texts whose pixels the mode switch has removed.
        expected.assign(64000, 0);
        trace += " mode13h";
      } else if (choice < 98) {
        // The model stays as it is: with bit 7 set, texts drawn before the switch must still be
        // found in the window afterwards.
        vga.setMode(0x93);
        trace += " mode93h";
      } else {
        // The table is not used. The call must leave the picture alone, and the next check would
        // show it if it did not.
        vga.fontTable8x8();
        trace += " font";
      }
      // A failed `ASSERT_EQ` inside the lambda leaves the lambda alone, so the test has to look
      // for it here and stop; otherwise the remaining runs would go on and bury the first failure.
      if (::testing::Test::HasFatalFailure()) return;
    }
    // Catches what was drawn after the last read of the run, in particular in the odd runs, which
    // seldom read.
    check(vga.picture(), 150);
    if (::testing::Test::HasFatalFailure()) return;
  }
}

// The host's machine told the VGA: console text waits while mode 13h is
// shown, and a run that ends on a failure leaves the display for its report
// (through the held-file overlay, as main composes them).
struct MachineWithVga {
  MachineWithVga() {
    vga.attach(&display);
    host.attachVideo(vga);
  }
  // The order of the members matters: the VGA refers to the display, the machine is told the VGA,
  // and the overlay wraps the machine. Each is built after what it refers to and destroyed before
  // it.
  RecordingDisplay display;
  Vga vga;
  host::HostMachine host;
  host::HeldFileOverlay machine{host};
};

TEST(MachineWithVga, ConsoleTextWaitsWhileModeThirteenIsShown) {
  MachineWithVga run;
  ::testing::internal::CaptureStdout();
  run.machine.writeLine("before");
  run.vga.setMode(0x13);
  // Must be missing from the captured output, and leaving the display does not bring it back
  // before "after" is written.
  run.machine.writeLine("hidden");
  run.machine.leaveDisplayNow();
  run.machine.writeLine("after");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "before\nafter\n");
  // The machine leaves by the immediate way, `closeNow`, and not by `close`, which takes the final
  // picture.
  EXPECT_EQ(run.display.calls.back(), "closeNow");
}

TEST(MachineWithVga, AFailedRunsReportIsSeen) {
  // The run ends the process, so gtest executes it in a child and matches the child's standard
  // error. The `dup2` sends standard output there too, and the anchored pattern then proves that
  // the report is the whole output, with no trace of "hidden".
  EXPECT_EXIT(
      {
        dup2(STDERR_FILENO, STDOUT_FILENO);
        MachineWithVga run;
        run.vga.setMode(0x13);
        run.machine.writeLine("hidden");
        endRunWithError(run.machine, 31);
      },
      ::testing::ExitedWithCode(31), "^Abbruch: Fehler 31!\n$");
}

// ---- The font ------------------------------------------------------------------

GlyphRows glyphAt(const std::uint8_t* table, int code) {
  // A code's eight rows start at code * 8, top row first; `code` must be within 0..255.
  GlyphRows rows{};
  std::copy(table + code * 8, table + code * 8 + 8, rows.begin());
  return rows;
}

bool blank(const GlyphRows& rows) {
  return std::all_of(rows.begin(), rows.end(), [](std::uint8_t b) { return b == 0; });
}

class FontFiles : public ::testing::Test {
 protected:
  // Tests in this fixture may set the variable, and the process shares its environment; without
  // this, the next test would load a font from a directory of this one.
  void TearDown() override { unsetenv("KORVO_FONT"); }
  std::string put(const std::string& name, const std::string& bytes, bool gzip = false) {
    if (gzip) {
      testing::writeGzipFile(dir_ / name, bytes);
    } else {
      dir_.write(name, bytes);
    }
    return dir_ / name;
  }
  host::GlyphTable load(const std::string& path, bool expectOk = true) {
    host::GlyphTable table;
    // Filled with a pattern first, so that blank glyphs in the result prove that the loader
    // cleared them itself, on failure as well.
    table.fill(0xAA);
    EXPECT_EQ(host::loadConsoleFont(path, table), expectOk) << path;
    return table;
  }
  testing::TempDir dir_;
};

// Glyphs that stand for characters of code page 437 out of its order, a
// multi-character sequence and a character the code page lacks.
std::vector<PsfGlyph> mixedGlyphs(int count) {
  // `count` must be at least 10, or the last glyph would replace one of the numbered ones. Each
  // glyph g is drawn with its own test picture, so a comparison tells which glyph a code was
  // given.
  std::vector<PsfGlyph> glyphs(count);
  for (int g = 0; g < count; ++g) glyphs[g].rows = testGlyphRows(g);
  glyphs[0].characters = {U'A', U'\u0391'};  // A and Greek Alpha share a glyph
  glyphs[1].characters = {U'\u00FC'};        // ü: 81h
  glyphs[2].characters = {U'\u2588'};        // full block: DBh
  glyphs[3].characters = {U'\u263A'};        // smiling face: 01h
  glyphs[4].characters = {U'\u2302'};        // house: 7Fh
  glyphs[5].characters = {U'\u00DF'};        // sharp s: E1h
  glyphs[6].characters = {U'\u20AC'};        // euro: not in code page 437
  glyphs[7].characters = {U'e'};
  glyphs[7].sequence = {U'\u00FC', U'\u0301'};  // a sequence naming ü must not win
  glyphs[8].characters = {U'\u00FC'};           // a second glyph for ü: the first one counts
  glyphs[count - 1].characters = {U'Z'};        // the last glyph of the table is reached
  return glyphs;
}

void expectMixedMapping(const host::GlyphTable& table, int count, const std::string& what) {
  struct Case {
    int code;
    int glyph;  // -1: blank
  };
  // 81h must show glyph 1, although glyph 7 names the same character in a sequence and glyph 8
  // names it again. 'B' and 0 have no glyph in the font and must come out blank.
  const Case cases[] = {{'A', 0}, {0x81, 1}, {0xDB, 2}, {0x01, 3}, {0x7F, 4},
                        {0xE1, 5}, {'e', 7}, {'Z', count - 1}, {'B', -1}, {0, -1}};
  for (const Case& c : cases) {
    const GlyphRows rows = glyphAt(table.data(), c.code);
    if (c.glyph < 0) {
      EXPECT_TRUE(blank(rows)) << what << ": code " << c.code;
    } else {
      EXPECT_EQ(rows, testGlyphRows(c.glyph)) << what << ": code " << c.code;
    }
  }
}

TEST_F(FontFiles, UnicodeTableMapsOntoCodePage437InEveryFormat) {
  struct Case {
    const char* name;
    std::string bytes;
    bool gzip;
    int count;
  };
  // Covers both PSF versions, plain and gzipped. Version 1 holds 256 or 512 glyphs; version 2
  // states its own count, so 300 and 40 are possible. With 'Z' on the last glyph, 511 in the
  // largest font, the whole table has to be read.
  const Case cases[] = {
      {"psf1-256.psf", testing::makePsf1(mixedGlyphs(256), true), false, 256},
      {"psf1-512.psf.gz", testing::makePsf1(mixedGlyphs(512), true), true, 512},
      {"psf2.psfu", testing::makePsf2(mixedGlyphs(300), true), false, 300},
      {"psf2.psfu.gz", testing::makePsf2(mixedGlyphs(40), true), true, 40},
  };
  for (const Case& c : cases) {
    expectMixedMapping(load(put(c.name, c.bytes, c.gzip)), c.count, c.name);
  }
}

TEST_F(FontFiles, FontWithoutUnicodeTableIsTakenInCodePageOrder) {
  // None of these glyphs names a character, so their position alone decides: glyph g must serve
  // code g.
  std::vector<PsfGlyph> glyphs(256);
  for (int g = 0; g < 256; ++g) glyphs[g].rows = testGlyphRows(g);
  for (const std::string& path : {put("plain1.psf", testing::makePsf1(glyphs, false)),
                                  put("plain2.psf", testing::makePsf2(glyphs, false))}) {
    const host::GlyphTable table = load(path);
    for (int code : {0, 1, 0x41, 0x81, 0xFF}) {
      EXPECT_EQ(glyphAt(table.data(), code), testGlyphRows(code)) << path << " code " << code;
    }
  }
}

TEST_F(FontFiles, NarrowGlyphsLoseTheirPaddingBits) {
  // One glyph with all bits set but stated to be six pixels wide. Its rows are still stored as
  // whole bytes, so the two low bits are padding: 11111111 must become 11111100, which is 0xFC.
  std::vector<PsfGlyph> glyphs(1);
  glyphs[0].rows.fill(0xFF);
  glyphs[0].characters = {U'W'};
  const host::GlyphTable table = load(put("narrow.psf", testing::makePsf2(glyphs, true, 6)));
  for (std::uint8_t row : glyphAt(table.data(), 'W')) EXPECT_EQ(row, 0xFC);
}

TEST_F(FontFiles, WhatIsNoEightByEightFontGivesABlankTable) {
  std::vector<PsfGlyph> glyphs = mixedGlyphs(256);
  const std::string psf1 = testing::makePsf1(glyphs, true);
  std::string tall1 = psf1;
  // Byte 3 of a PSF1 header is the glyph height. The data stays that of an 8-row font, so the
  // height alone must make the loader refuse it.
  tall1[3] = 16;
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"text", "not a font at all, just some words"},
      {"truncated", psf1.substr(0, 4 + 100 * 8)},
      {"tall-psf1", tall1},
      {"tall-psf2", testing::makePsf2(glyphs, true, 8, 16)},
      {"wide-psf2", testing::makePsf2(glyphs, true, 9, 8)},
      {"psf2-header-only", testing::makePsf2(glyphs, true).substr(0, 40)},
  };
  // Every case must both report failure and clear the table, which `load` had filled with 0xAA.
  // The truncated fonts are refused as a whole: neither the 100 complete glyphs of the PSF1 file
  // nor the single one behind the 32-byte PSF2 header is used.
  for (const auto& c : cases) {
    const host::GlyphTable table = load(put(c.name, c.bytes), false);
    EXPECT_TRUE(std::all_of(table.begin(), table.end(), [](std::uint8_t b) { return b == 0; }))
        << c.name;
  }
  // For a missing file and a directory just the reported failure is checked, in `load`.
  load(dir_ / "missing.psf", false);
  load(dir_.path(), false);  // a directory
}

TEST_F(FontFiles, TruncatedUnicodeTableKeepsWhatItHolds) {
  // The font is cut at 32 header bytes, 20 * 8 glyph bytes and 6 bytes of the table. The first
  // entry takes four of these: 'A', the two UTF-8 bytes of Alpha and the end mark. The cut then
  // falls behind the ü of the second entry, before its end mark.
  const std::string whole = testing::makePsf2(mixedGlyphs(20), true);
  // Cut inside the table: the glyphs of its first entries still map.
  const std::string cut = whole.substr(0, 32 + 20 * 8 + 6);
  const host::GlyphTable table = load(put("cut.psf", cut));
  EXPECT_EQ(glyphAt(table.data(), 'A'), testGlyphRows(0));
  EXPECT_TRUE(blank(glyphAt(table.data(), 'Z')));
}

TEST_F(FontFiles, BiosFontComesFromKorvoFontOrIsBlank) {
  ShownVga shown;
  setenv("KORVO_FONT", put("bios.psf", testing::reversedCp437Font()).c_str(), 1);
  const std::uint8_t* table = shown.vga.fontTable8x8();
  // In the reversed font code c shows glyph 255 - c: 'W' is 87 and gets 168. A table taken from
  // some installed font could not match this.
  EXPECT_EQ(glyphAt(table, 'W'), testGlyphRows(255 - 'W'));
  EXPECT_EQ(glyphAt(table, 0xDB), testGlyphRows(255 - 0xDB));
  // The variable is looked at again on each call, so the same VGA now gets a blank table, and not
  // the font it had before.
  setenv("KORVO_FONT", (dir_ / "none.psf").c_str(), 1);
  table = shown.vga.fontTable8x8();
  EXPECT_TRUE(std::all_of(table, table + 2048, [](std::uint8_t b) { return b == 0; }));
}

TEST(InstalledFont, AnInstalledConsoleFontServesAsTheBiosFont) {
  // With the variable gone, the font has to come from the search that `findConsoleFont` makes. Its
  // result depends on the host, so the test is skipped where it finds nothing.
  unsetenv("KORVO_FONT");
  const std::string path = host::findConsoleFont();
  if (path.empty()) GTEST_SKIP() << "no 8x8 console font installed";
  ShownVga shown;
  const std::uint8_t* table = shown.vga.fontTable8x8();
  // Letters, punctuation, an umlaut and two line-drawing characters, taken from different parts of
  // the code page. The characters are written as int so that the list has a single element type.
  for (int code : {int{'W'}, int{'B'}, int{':'}, int{'.'}, 0x81, 0xC4, 0xCD}) {
    EXPECT_FALSE(blank(glyphAt(table, code))) << path << ": code " << code;
  }
  // Shows that the glyphs were really assigned to their codes: a table filled with some default
  // picture would pass the loop above but not this.
  EXPECT_TRUE(blank(glyphAt(table, ' ')));
}

// ---- The screenshot ----------------------------------------------------------------

struct DecodedPng {
  // True when libpng read the file without an error. `pixels` can still be empty then, since rows
  // are read for one kind of picture alone.
  bool ok = false;
  png_uint_32 width = 0, height = 0;
  int colourType = -1, bitDepth = 0;
  std::vector<png_color> palette;
  std::vector<std::uint8_t> pixels;
};

// Kept apart from `decodePng` because libpng reports errors with longjmp, which runs no
// destructors. The row buffer therefore belongs to the caller, and this function has no local
// object that needs destroying.
bool decodeInto(std::FILE* file, DecodedPng& out, png_bytep rowBuffer) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // Control comes back here with a nonzero value when a libpng call below fails. `png` and `info`
  // are not changed after this point, so their values are still good for the clean-up.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_init_io(png, file);
  png_read_info(png, info);
  out.width = png_get_image_width(png, info);
  out.height = png_get_image_height(png, info);
  out.colourType = png_get_color_type(png, info);
  out.bitDepth = png_get_bit_depth(png, info);
  png_colorp colours = nullptr;
  int count = 0;
  // Copied, because the pointer leads into memory of `info`, which is destroyed at the end.
  if (png_get_PLTE(png, info, &colours, &count) != 0) out.palette.assign(colours, colours + count);
  // Rows are read just for a 320 * 200 picture with one palette byte per pixel: the buffer holds
  // 320 bytes, and a wider row would run past its end.
  if (out.width == 320 && out.height == 200 && out.bitDepth == 8 &&
      out.colourType == PNG_COLOR_TYPE_PALETTE) {
    for (png_uint_32 y = 0; y < out.height; ++y) {
      png_read_row(png, rowBuffer, nullptr);
      out.pixels.insert(out.pixels.end(), rowBuffer, rowBuffer + 320);
    }
  }
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

DecodedPng decodePng(const std::string& path) {
  DecodedPng out;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return out;
  std::vector<std::uint8_t> row(320);
  out.ok = decodeInto(file, out, row.data());
  // Reached after success and after a libpng error alike, as `decodeInto` returns normally in both
  // cases.
  std::fclose(file);
  return out;
}

TEST(Screenshot, LastPictureIsWrittenAsPngOnTheSwitchToTextMode) {
  const NoTerminal noTerminal;
  ShownVga shown;
  testing::TempDir dir;
  const std::string shot = dir / "shot.png";
  unsetenv("KORVO_SCREENSHOT");
  shown.vga.setMode(0x13);
  std::uint8_t* window = shown.vga.memory();
  // Gives every row a changing pattern of the values 0 to 250, so that shifted, swapped or missing
  // rows are noticed.
  for (int i = 0; i < 64000; ++i) window[i] = static_cast<std::uint8_t>(i * 7 % 251);
  shown.vga.outPort(0x3C8, 3);
  for (std::uint8_t v : {63, 32, 1}) shown.vga.outPort(0x3C9, v);
  // Picture and palette are copied while the mode is still set, since leaving it may change what
  // the VGA holds.
  std::vector<std::uint8_t> pixels(window, window + 64000);
  std::vector<Rgb> palette;
  for (int i = 0; i < 256; ++i) palette.push_back(readDac(shown.vga, static_cast<std::uint8_t>(i)));

  // Set after the mode was entered and removed right after it is left: the variable has to be
  // looked at when the picture is written, not when the display opens.
  setenv("KORVO_SCREENSHOT", shot.c_str(), 1);
  shown.vga.setMode(3);
  unsetenv("KORVO_SCREENSHOT");

  const DecodedPng png = decodePng(shot);
  ASSERT_TRUE(png.ok);
  EXPECT_EQ(png.width, 320u);
  EXPECT_EQ(png.height, 200u);
  ASSERT_EQ(png.colourType, PNG_COLOR_TYPE_PALETTE);
  EXPECT_TRUE(png.pixels == pixels);
  ASSERT_EQ(png.palette.size(), 256u);
  // Scales 0..63 to 0..255, rounded to the nearest: 31 is half of 63. For 32 this gives (8160 +
  // 31) / 63 = 130, and for 56 it gives (14280 + 31) / 63 = 227.
  auto scale = [](int v) { return (v * 255 + 31) / 63; };
  for (int i = 0; i < 256; ++i) {
    const Rgb want{scale(palette[i].red), scale(palette[i].green), scale(palette[i].blue)};
    EXPECT_EQ((Rgb{png.palette[i].red, png.palette[i].green, png.palette[i].blue}), want)
        << "entry " << i;
  }
  // Plain numbers next to the formula, so the scaling is not checked against itself alone.
  EXPECT_EQ(png.palette[3].red, 255);
  EXPECT_EQ(png.palette[3].green, 130);
  EXPECT_EQ(png.palette[30].red, 227);

  // No graphics mode, no picture: mode 3 again writes nothing.
  std::remove(shot.c_str());
  setenv("KORVO_SCREENSHOT", shot.c_str(), 1);
  shown.vga.setMode(3);
  unsetenv("KORVO_SCREENSHOT");
  EXPECT_FALSE(dir.exists("shot.png"));
}

TEST(Screenshot, OnlyARegularFileIsReplacedAndAFailureIsAWarning) {
  const NoTerminal noTerminal;
  ShownVga shown;
  testing::TempDir dir;
  const std::string shot = dir / "shot.png";
  const auto isLinkTo = [&](const std::string& target) {
    // `readlink` adds no terminator. The zeroed buffer and the one byte held back make sure that
    // the text ends.
    char buffer[256] = {};
    return readlink(shot.c_str(), buffer, sizeof buffer - 1) > 0 && target == buffer;
  };
  struct Case {
    const char* what;
    std::function<void()> make;
    std::string path;
    const char* reason;  // nullptr: written
    // Called just for the cases with a `reason`, so the two that are written can leave it empty.
    std::function<bool()> untouched;
  };
  const Case cases[] = {
      {"nothing there", [] {}, shot, nullptr, {}},
      {"regular file", [&] { dir.write("shot.png", "old picture"); }, shot, nullptr, {}},
      {"FIFO", [&] { mkfifo(shot.c_str(), 0644); }, shot, "not a regular file",
       [&] {
         struct stat info;
         // `lstat` looks at the entry itself without following links, so a link put in its place
         // would not pass for the FIFO.
         return lstat(shot.c_str(), &info) == 0 && S_ISFIFO(info.st_mode);
       }},
      {"directory", [&] { dir.write("shot.png/inside", "kept"); }, shot, "not a regular file",
       [&] { return dir.read("shot.png/inside") == "kept"; }},
      {"link to a device", [&] { symlink("/dev/null", shot.c_str()); }, shot,
       "not a regular file", [&] { return isLinkTo("/dev/null"); }},
      {"link to a file",
       [&] {
         // Although the target is a regular file, the link must be refused: writing through it
         // would change a file other than the one named, and replacing it would lose the link.
         dir.write("other.png", "other");
         symlink((dir / "other.png").c_str(), shot.c_str());
       },
       shot, "not a regular file",
       [&] { return isLinkTo(dir / "other.png") && dir.read("other.png") == "other"; }},
      {"missing directory", [] {}, dir / "nodir/shot.png", "No such file or directory",
       [&] { return !dir.exists("nodir"); }},
  };
  for (const Case& c : cases) {
    // Clears what the previous case left, a directory with its contents included. A symbolic link
    // is removed itself and its target is not touched.
    std::filesystem::remove_all(shot);
    c.make();
    // Each case needs a graphics mode to leave, since a switch from text mode to text mode writes
    // no picture.
    shown.vga.setMode(0x13);
    setenv("KORVO_SCREENSHOT", c.path.c_str(), 1);
    ::testing::internal::CaptureStderr();
    shown.vga.setMode(3);
    const std::string err = ::testing::internal::GetCapturedStderr();
    unsetenv("KORVO_SCREENSHOT");
    if (c.reason == nullptr) {
      EXPECT_EQ(err, "") << c.what;
      const DecodedPng png = decodePng(shot);
      EXPECT_TRUE(png.ok && png.width == 320u && png.height == 200u) << c.what;
    } else {
      EXPECT_EQ(err, "korvo: screenshot not written: " + c.path + ": " + c.reason + "\n")
          << c.what;
      EXPECT_TRUE(c.untouched()) << c.what;
    }
    // No temporary file is left behind.
    for (const auto& item : std::filesystem::directory_iterator(dir.path())) {
      // `rfind` with position 0 matches at the start of the name alone, so this tells whether an
      // entry begins with ".korvo".
      EXPECT_EQ(item.path().filename().string().rfind(".korvo", 0), std::string::npos)
          << c.what << ": " << item.path();
    }
  }
}

// The texts a run leaves drawn are in the screenshot, though nothing read the
// window before the close: each archive's name and packer label drawn and
// wiped, the last ones drawn only.
TEST(Screenshot, ThePictureAtTheCloseHoldsTheTextsStillDrawn) {
  const NoTerminal noTerminal;
  testing::TempDir dir;
  dir.write("test.psf", testing::reversedCp437Font());
  // Must be set before `openProgressScreen`, which fetches the font; the expected picture is
  // painted with the same glyphs through `screen.glyphs`.
  const testing::ScopedEnv font("KORVO_FONT", dir / "test.psf");
  const testing::ScopedEnv shot("KORVO_SCREENSHOT", std::nullopt);
  ShownVga shown;
  ProgressScreen screen;
  openProgressScreen(screen, shown.vga);
  Window expected(64000, 0);
  // The opening's own texts are repeated in the expected picture: letter i at x = 120 + 8 * i in
  // palette entry i, so from 128 to 200, and the label at 1,1.
  const std::string banner = "Working...";
  for (int i = 1; i <= 10; ++i) {
    paintAtOnce(expected, screen.glyphs, banner.substr(static_cast<std::size_t>(i - 1), 1),
                static_cast<std::int16_t>(120 + 8 * i), 100, static_cast<std::uint8_t>(i));
  }
  paintAtOnce(expected, screen.glyphs, "Bearbeite :", 1, 1, 30);
  // Each text goes to the screen and to the expected picture. Nothing here may read the VGA's
  // window, as the test is about texts that are still unread at the close.
  const auto both = [&](std::string_view text, std::int16_t y, std::uint8_t colour) {
    drawText(screen, text, 1, y, colour);
    paintAtOnce(expected, screen.glyphs, text, 1, y, colour);
  };
  for (const char* name : {"C:\\FILES\\GAME.ZIP", "C:\\FILES\\TOOLS\\EDIT.ARJ"}) {
    both(name, 10, 30);
    both("mit Packer PKUNZIP", 20, 30);
    both("mit Packer PKUNZIP", 20, 0);
    both(name, 10, 0);
  }
  both("C:\\FILES\\LAST.LZH", 10, 30);
  both("mit Packer LHA", 20, 30);
  // Makes sure that the expected picture itself has label-coloured pixels in rows 10 to 27.
  // Otherwise the comparison could pass with the last two texts missing on both sides.
  ASSERT_NE(std::count(expected.begin() + 10 * 320, expected.begin() + 28 * 320, 30), 0);

  shot.set(dir / "shot.png");
  closeProgressScreen(screen);
  const DecodedPng png = decodePng(dir / "shot.png");
  ASSERT_TRUE(png.ok);
  // `firstDifference` reads 64000 bytes from the pointer, so the size has to be settled first.
  ASSERT_EQ(png.pixels.size(), 64000u);
  EXPECT_EQ(firstDifference(png.pixels.data(), expected), "");
}

// ---- The terminal display -------------------------------------------------------------

struct TerminalRun {
  std::string output;
  // The raw value from `waitpid`, to be taken apart with `WIFEXITED` and `WEXITSTATUS`. It stays
  // -1 when no child could be started.
  int status = -1;
};

// Runs `body` in a child whose standard output is a pseudo-terminal (TERM as
// given) and collects everything it writes. `onOutput` may act on the child
// while it runs (send it a signal).
TerminalRun runOnTerminal(const std::function<void()>& body, const char* term,
                          const std::function<bool(pid_t, const std::string&)>& onOutput = {}) {
  TerminalRun run;
  int master = -1;
  winsize size{};
  // 30 rows of 100 columns leave room for the picture as text: 320 * 200 pixels are 40 * 25 cells
  // of 8 * 8.
  size.ws_row = 30;
  size.ws_col = 100;
  const pid_t child = forkpty(&master, nullptr, nullptr, &size);
  if (child < 0) return run;
  if (child == 0) {
    // The environment is changed in the child alone, so the tests that follow in the parent keep
    // theirs.
    setenv("TERM", term, 1);
    unsetenv("KORVO_SCREENSHOT");
    body();
    // `_exit` ends the child without gtest's exit handlers and without flushing stdio buffers
    // copied from the parent, either of which could add output or results of its own.
    _exit(0);
  }
  timespec start{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  bool acted = false;
  for (;;) {
    pollfd fd{master, POLLIN, 0};
    // Waits at most 100 ms at a time, so that the time limit below is also checked when the child
    // writes nothing.
    const int ready = poll(&fd, 1, 100);
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    if (now.tv_sec - start.tv_sec > 20) {
      // A child that hangs is killed, and its status then says that it was ended by a signal, so
      // the `WIFEXITED` checks of the tests fail.
      kill(child, SIGKILL);
      break;
    }
    if (ready <= 0) continue;
    char buffer[4096];
    const ssize_t got = read(master, buffer, sizeof buffer);
    if (got <= 0) break;  // EIO: the child has closed the terminal
    run.output.append(buffer, static_cast<std::size_t>(got));
    // Gets all output so far and not just the latest piece, because a text may be split between
    // two reads. It is asked again after each read until it returns true, so it acts once.
    if (onOutput && !acted) acted = onOutput(child, run.output);
  }
  waitpid(child, &run.status, 0);
  close(master);
  return run;
}

// Enters the alternate screen and hides the cursor; `kLeave` undoes both in reverse order.
constexpr char kEnter[] = "\x1b[?1049h\x1b[?25l";
constexpr char kLeave[] = "\x1b[?25h\x1b[?1049l";

std::size_t countOf(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

// The terminal is left as found: one entry into the alternate screen, and the
// output ends with leaving it, the cursor shown again.
void expectTerminalRestored(const std::string& output) {
  // Searching backwards from position 0 can match at the very start alone, so nothing may be
  // written before the display is entered.
  EXPECT_EQ(output.rfind(kEnter, 0), 0u) << "the display starts by entering";
  EXPECT_EQ(countOf(output, "\x1b[?1049h"), 1u);
  EXPECT_EQ(countOf(output, "\x1b[?1049l"), 1u);
  const std::string leave = kLeave;
  ASSERT_GE(output.size(), leave.size());
  EXPECT_EQ(output.substr(output.size() - leave.size()), leave);
  // The last sequence that shows the cursor must come after the last one that hides it, wherever
  // else they occur.
  EXPECT_GT(output.rfind("\x1b[?25h"), output.rfind("\x1b[?25l"));
}

// The sequence for a 24-bit foreground colour. It takes 0..255, so DAC levels have to go through
// `scaled` first.
std::string colourOf(int red, int green, int blue) {
  return "\x1b[38;2;" + std::to_string(red) + ";" + std::to_string(green) + ";" +
         std::to_string(blue) + "m";
}

int scaled(int level) { return (level * 255 + 31) / 63; }

// Opens the screen with the test font, draws a path, pulses and ends.
void drawAndPulse(int ticks) {
  // Ends the process itself: 0 when the display was showing while open and no longer after mode 3,
  // otherwise 3. As `_exit` runs no destructors, the switch to mode 3 is what restores the
  // terminal.
  ShownVga shown;
  ProgressScreen screen;
  openProgressScreen(screen, shown.vga);
  const bool shownWhileOpen = shown.vga.displayShowing();
  drawText(screen, "C:\\FILES\\\x81""BER.ZIP", 1, 10, 30);
  for (int i = 0; i < ticks; ++i) pulseTick(screen);
  shown.vga.setMode(3);
  _exit(shownWhileOpen && !shown.vga.displayShowing() ? 0 : 3);
}

TEST(TerminalDisplay, ShowsTextsInTheirColoursAndRestoresTheTerminal) {
  const TerminalRun run = runOnTerminal([] { drawAndPulse(3); }, "xterm-256color");
  ASSERT_TRUE(WIFEXITED(run.status));
  EXPECT_EQ(WEXITSTATUS(run.status), 0) << "displayShowing while open and after";
  expectTerminalRestored(run.output);
  const std::string& out = run.output;
  // The label is drawn in entry 30, grey level 56, which scales to 227.
  EXPECT_NE(out.find(colourOf(227, 227, 227) + "Bearbeite :"), std::string::npos);
  // The path under it, in code page 437 shown as UTF-8.
  EXPECT_NE(out.find("C:\\FILES\\\xC3\xBC" "BER.ZIP"), std::string::npos);
  // The final picture: the banner on row 13 (y 100), each letter in its red
  // after three ticks.
  const std::size_t banner = out.rfind("\x1b[13;1H");
  ASSERT_NE(banner, std::string::npos);
  // The first letter is at x = 128, and 128 / 8 = 16 cells lie before it. They must be sent as
  // spaces, with no colour sequence between the cursor position and the first letter.
  std::string letters = std::string(16, ' ');
  // The starting levels, 58 down to 0, each raised by three ticks; none of them reaches 63 and
  // turns.
  const int levels[10] = {61, 54, 48, 41, 35, 29, 22, 16, 9, 3};
  const std::string text = "Working...";
  for (int i = 0; i < 10; ++i) letters += colourOf(scaled(levels[i]), 0, 0) + text[i];
  // 7 is the length of the cursor sequence just found, so the comparison starts at the first cell
  // of the row.
  EXPECT_EQ(out.compare(banner + 7, letters.size(), letters), 0)
      << out.substr(banner, letters.size() + 7);
}

TEST(TerminalDisplay, TextDrawnAgainInColourZeroIsErased) {
  const TerminalRun run = runOnTerminal(
      [] {
        ShownVga shown;
        ProgressScreen screen;
        openProgressScreen(screen, shown.vga);
        drawText(screen, "mit Packer PKUNZIP", 1, 20, 30);
        // Forces the text out. Without it, the text could be wiped before any redraw, and there
        // would be nothing to erase.
        shown.vga.refreshDisplay();
        drawText(screen, "mit Packer PKUNZIP", 1, 20, 0);
        shown.vga.setMode(3);
      },
      "xterm");
  expectTerminalRestored(run.output);
  const std::size_t shown = run.output.find("mit Packer PKUNZIP");
  ASSERT_NE(shown, std::string::npos) << "shown once refreshed";
  // y 20 falls in the third row of cells, 20 / 8 = 2 counted from 0. The last time that row is
  // written, all its 40 cells must be spaces.
  const std::size_t row = run.output.rfind("\x1b[3;1H");
  ASSERT_GT(row, shown);
  EXPECT_EQ(run.output.compare(row + 6, 40, std::string(40, ' ')), 0);
}

TEST(TerminalDisplay, UnchangedPictureIsNotWrittenAgain) {
  const TerminalRun run = runOnTerminal(
      [] {
        ShownVga shown;
        ProgressScreen screen;
        openProgressScreen(screen, shown.vga);
        drawText(screen, "C:\\FILES\\GAME.ZIP", 1, 10, 30);
        shown.vga.refreshDisplay();
        (void)!write(STDOUT_FILENO, "@@", 2);
        // The same text in the same colour and the same palette values.
        drawText(screen, "C:\\FILES\\GAME.ZIP", 1, 10, 30);
        // The same grey that the mode switch gave entry 30, so the write changes no colour.
        setDacColor(shown.vga, 30, 56, 56, 56);
        // Longer than the gap between two redraws at thirty a second, about 33 ms, so the next
        // draw is not held back by the limit on redraws but by there being nothing new.
        usleep(50000);
        drawText(screen, "C:\\FILES\\GAME.ZIP", 1, 10, 30);
        shown.vga.refreshDisplay();
        shown.vga.setMode(3);
      },
      "xterm");
  const std::size_t marker = run.output.find("@@");
  ASSERT_NE(marker, std::string::npos);
  // After the marker nothing but the closing may follow: CAN, which breaks off an unfinished
  // escape sequence, the reset of the colours, and the leaving of the screen.
  EXPECT_EQ(run.output.substr(marker + 2), "\x18\x1b[0m" + std::string(kLeave));
}

TEST(TerminalDisplay, RedrawsAtMostAboutThirtyTimesASecond) {
  const TerminalRun run = runOnTerminal(
      [] {
        ShownVga shown;
        ProgressScreen screen;
        openProgressScreen(screen, shown.vga);
        timespec start{}, now{};
        clock_gettime(CLOCK_MONOTONIC, &start);
        // Ticks without a pause for 500 ms, so the number of redraws depends on the display's own
        // limit and not on the calls.
        do {
          pulseTick(screen);
          clock_gettime(CLOCK_MONOTONIC, &now);
        } while ((now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000 <
                 500);
        shown.vga.setMode(3);
      },
      "xterm");
  expectTerminalRestored(run.output);
  // Each redraw of the pulsing banner positions the cursor on its row 13, so these sequences count
  // the frames. Thirty a second gives about 15 in half a second; the bounds leave room for the
  // opening, the closing and a slow host.
  const std::size_t frames = countOf(run.output, "\x1b[13;1H");
  EXPECT_GE(frames, 5u) << "the banner pulses while the run goes on";
  EXPECT_LE(frames, 20u) << "half a second of ticks as fast as they come";
}

TEST(TerminalDisplay, SigintLeavesTheTerminalAsItWas) {
  const TerminalRun run = runOnTerminal(
      [] {
        // Korvo's own break handlers: Ctrl-C ends the run at the next DOS
        // service, the display closed through the VGA the machine was told.
        ShownVga shown;
        host::HostMachine machine;
        machine.attachVideo(shown.vga);
        machine.installBreakHandlers();
        ProgressScreen screen;
        openProgressScreen(screen, shown.vga);
        // Has no end of its own: the run stops when the machine notices the signal, or else at the
        // time limit of `runOnTerminal`.
        for (;;) {
          // Writes nothing, but it is the call on the machine in which a pending Ctrl-C can take
          // effect.
          machine.writeText("");
          pulseTick(screen);
          drawText(screen, "C:\\FILES\\GAME.ZIP", 1, 10, 30);
          drawText(screen, "C:\\FILES\\GAME.ZIP", 1, 10, 0);
        }
      },
      "xterm",
      [](pid_t child, const std::string& output) {
        // Waits for the label, which shows that the break handlers are installed and the display
        // is open; a signal sent earlier would test neither.
        if (output.find("Bearbeite :") == std::string::npos) return false;
        kill(child, SIGINT);
        return true;
      });
  ASSERT_TRUE(WIFEXITED(run.status));
  // 128 + 2, the usual exit status for a run ended by SIGINT. The child has exited by itself here
  // and was not killed by the signal, as the check above demands.
  EXPECT_EQ(WEXITSTATUS(run.status), 130);
  expectTerminalRestored(run.output);
}

TEST(TerminalDisplay, NothingIsWrittenWithoutADisplayTerminal) {
  const TerminalRun dumb = runOnTerminal([] { drawAndPulse(2); }, "dumb");
  EXPECT_EQ(dumb.output, "");
  ASSERT_TRUE(WIFEXITED(dumb.status));
  // The 3 comes from `drawAndPulse`, where the display was not showing while the screen was open.
  EXPECT_EQ(WEXITSTATUS(dumb.status), 3) << "displayShowing stays false";

  // Standard output a pipe.
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  const pid_t child = fork();
  if (child == 0) {
    // The terminal type is a usable one this time, so the pipe as standard output is the one thing
    // that must keep the display off.
    dup2(pipeEnds[1], STDOUT_FILENO);
    close(pipeEnds[0]);
    setenv("TERM", "xterm", 1);
    // Does not return, as it ends in `_exit`, so the child cannot run on into the parent's part
    // below.
    drawAndPulse(2);
  }
  // The parent's copy of the write end has to go first: while it is open, the read loop would wait
  // for an end of file that cannot come.
  close(pipeEnds[1]);
  std::string output;
  char buffer[256];
  for (ssize_t got; (got = read(pipeEnds[0], buffer, sizeof buffer)) > 0;) output.append(buffer, got);
  close(pipeEnds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_EQ(output, "");
  EXPECT_EQ(WEXITSTATUS(status), 3);
}

}  // namespace
}  // namespace korvo::video
