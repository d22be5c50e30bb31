// The progress screen on a terminal.
//
// A terminal cannot show 320x200 pixels, so it shows the texts: each
// character drawn sits at its 8x8 cell (row y / 8, column x / 8) of a 40x25
// grid on the alternate screen, in its palette colour as 24-bit colour. A
// palette change recolours what is there, so the banner pulses. Nothing runs
// on a timer: the display is redrawn from the drawing calls, at most about 30
// times a second, and only the rows whose look changed are written.
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "dos/codepage.h"
#include "video/video.h"
#include "host/display.h"

namespace korvo::host {

using namespace korvo::dos;

namespace {

constexpr int kColumns = kScreenWidth / 8;
constexpr int kRows = kScreenHeight / 8;
constexpr long kFrameNanoseconds = 33'000'000;  // about 30 frames a second

// Enter: the alternate screen, cursor hidden, cleared in the background colour.
constexpr char kEnter[] = "\x1b[?1049h\x1b[?25l\x1b[0m\x1b[48;2;0;0;0m\x1b[2J";
// Leave: CAN first ends an escape sequence that a signal may have cut short.
// The mode switch again while shown: cleared, nothing else.
constexpr char kClear[] = "\x1b[0m\x1b[48;2;0;0;0m\x1b[2J";
constexpr char kLeave[] = "\x18\x1b[0m\x1b[?25h\x1b[?1049l";

struct Cell {
  std::uint8_t code = 0;
  std::uint8_t colour = 0;  // 0: empty (drawing in the background colour erases)
};

// What a cell looks like on the terminal: the character and its 24-bit colour.
struct Look {
  std::uint8_t code = 0;
  std::uint8_t red = 0, green = 0, blue = 0;
  bool operator==(const Look&) const = default;
};

// Read by the signal handlers: only this flag.
volatile std::sig_atomic_t showing = 0;

Cell cells[kRows][kColumns];
Look shown[kRows][kColumns];
bool dirty = false;
timespec lastFrame{};
bool exitHookSet = false;

// write(2) only, so the signal path can use it too; stops early once the
// display has been left (`whileShowing`).
void writeOut(const char* bytes, std::size_t count, bool whileShowing) {
  while (count > 0 && (!whileShowing || showing)) {
    const ssize_t done = ::write(STDOUT_FILENO, bytes, count);
    if (done < 0) {
      if (errno == EINTR) continue;
      return;
    }
    bytes += done;
    count -= static_cast<std::size_t>(done);
  }
}

void writeAll(const char* bytes, std::size_t count) { writeOut(bytes, count, true); }

long nanosecondsSince(const timespec& then, const timespec& now) {
  return (now.tv_sec - then.tv_sec) * 1'000'000'000L + (now.tv_nsec - then.tv_nsec);
}

Look lookOf(const Cell& cell) {
  if (cell.colour == 0) return Look{};
  const std::uint8_t* rgb = dacPalette() + cell.colour * 3;
  return Look{cell.code, dacToByte(rgb[0]), dacToByte(rgb[1]), dacToByte(rgb[2])};
}

void appendColour(std::string& out, const char* kind, std::uint8_t red, std::uint8_t green,
                  std::uint8_t blue) {
  char text[32];
  (void)std::snprintf(text, sizeof text, "\x1b[%s;2;%u;%u;%um", kind, red, green, blue);
  out += text;
}

// Writes every row whose look differs from what the terminal shows.
void render() {
  if (!showing) return;
  winsize size{};
  int rows = 24, columns = 80;
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    rows = size.ws_row;
    columns = size.ws_col;
  }
  const std::uint8_t* background = dacPalette();
  std::string out;
  bool started = false;
  for (int row = 0; row < kRows && row < rows; ++row) {
    Look wanted[kColumns];
    bool same = true;
    for (int column = 0; column < kColumns; ++column) {
      wanted[column] = lookOf(cells[row][column]);
      same = same && wanted[column] == shown[row][column];
    }
    if (same) continue;
    if (!started) {
      appendColour(out, "48", dacToByte(background[0]), dacToByte(background[1]),
                   dacToByte(background[2]));
      started = true;
    }
    char move[16];
    (void)std::snprintf(move, sizeof move, "\x1b[%d;1H", row + 1);
    out += move;
    Look pen{};
    bool penSet = false;
    for (int column = 0; column < kColumns && column < columns; ++column) {
      const Look& look = wanted[column];
      shown[row][column] = look;
      if (look.code == 0) {
        out += ' ';
        continue;
      }
      if (!penSet || look.red != pen.red || look.green != pen.green || look.blue != pen.blue) {
        appendColour(out, "38", look.red, look.green, look.blue);
        pen = look;
        penSet = true;
      }
      const char32_t character = glyphOfCp437(look.code);
      // No-break space and NUL show as blanks, as on the VGA.
      dos::appendUtf8(character == 0 || character == 0xA0 ? U' ' : character, out);
    }
  }
  if (!out.empty()) writeAll(out.data(), out.size());
  dirty = false;
}

void renderWhenDue() {
  if (!dirty || !showing) return;
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  if (nanosecondsSince(lastFrame, now) < kFrameNanoseconds) return;
  lastFrame = now;
  render();
}

// Clears the grid as the mode switch clears the window.
void clearCells() {
  for (auto& row : cells) {
    for (Cell& cell : row) cell = Cell{};
  }
  for (auto& row : shown) {
    for (Look& look : row) look = Look{};
  }
  dirty = false;
}

void closeAtExit() { closeTerminalDisplayNow(); }

bool isDisplayTerminal() {
  if (::isatty(STDOUT_FILENO) == 0) return false;
  const char* term = std::getenv("TERM");
  return term != nullptr && *term != '\0' && std::strcmp(term, "dumb") != 0;
}

}  // namespace

void openTerminalDisplay() {
  clearCells();
  if (showing) {
    writeAll(kClear, sizeof kClear - 1);
    return;
  }
  if (!isDisplayTerminal()) return;
  // Text written before the switch belongs on the normal screen.
  std::cout.flush();
  (void)std::fflush(stdout);
  if (!exitHookSet) {
    // A run that ends without mode 3 must not leave the terminal switched.
    (void)std::atexit(closeAtExit);
    exitHookSet = true;
  }
  showing = 1;
  writeAll(kEnter, sizeof kEnter - 1);
  ::clock_gettime(CLOCK_MONOTONIC, &lastFrame);
}

void closeTerminalDisplay() {
  if (!showing) return;
  // The last state is shown before the switch back; nothing drawn is lost.
  if (dirty) render();
  closeTerminalDisplayNow();
}

void closeTerminalDisplayNow() {
  if (!showing) return;
  showing = 0;
  // This runs in signal handlers too.
  writeOut(kLeave, sizeof kLeave - 1, false);
}

bool terminalDisplayShowing() { return showing != 0; }

void terminalCharDrawn(std::uint8_t code, std::int16_t x, std::int16_t y, std::uint8_t colour) {
  if (!showing) return;
  // The cell that holds the glyph's top-left corner; cells off the grid drop.
  const int column = x >= 0 ? x / 8 : -1;
  const int row = y >= 0 ? y / 8 : -1;
  if (column >= kColumns || row >= kRows || column < 0 || row < 0) return;
  Cell& cell = cells[row][column];
  const Cell next = colour == 0 ? Cell{} : Cell{code, colour};
  if (next.code == cell.code && next.colour == cell.colour) return;
  cell = next;
  dirty = true;
  renderWhenDue();
}

void terminalPaletteChanged() {
  if (!showing) return;
  dirty = true;
  renderWhenDue();
}

void refreshTerminalDisplay() {
  if (!showing || !dirty) return;
  ::clock_gettime(CLOCK_MONOTONIC, &lastFrame);
  render();
}

}  // namespace korvo::host
