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
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "dos/codepage.h"
#include "host/display.h"

namespace korvo::host {
namespace {

constexpr long kFrameNanoseconds = 33'000'000;  // about 30 frames a second

// Enter: the alternate screen, cursor hidden, cleared in the background colour.
constexpr char kEnter[] = "\x1b[?1049h\x1b[?25l\x1b[0m\x1b[48;2;0;0;0m\x1b[2J";
// The mode switch again while shown: cleared, nothing else.
constexpr char kClear[] = "\x1b[0m\x1b[48;2;0;0;0m\x1b[2J";
// Leave: CAN first ends an escape sequence that a signal may have cut short.
constexpr char kLeave[] = "\x18\x1b[0m\x1b[?25h\x1b[?1049l";

long nanosecondsSince(const timespec& then, const timespec& now) {
  return (now.tv_sec - then.tv_sec) * 1'000'000'000L + (now.tv_nsec - then.tv_nsec);
}

void appendColour(std::string& out, const char* kind, std::uint8_t red, std::uint8_t green,
                  std::uint8_t blue) {
  char text[32];
  (void)std::snprintf(text, sizeof text, "\x1b[%s;2;%u;%u;%um", kind, red, green, blue);
  out += text;
}

bool isDisplayTerminal() {
  if (::isatty(STDOUT_FILENO) == 0) return false;
  const char* term = std::getenv("TERM");
  return term != nullptr && *term != '\0' && std::strcmp(term, "dumb") != 0;
}

}  // namespace

TerminalDisplay::~TerminalDisplay() { closeNow(); }

// write(2) only, so the signal path can use it too; stops early once the
// display has been left (`whileShowing`).
void TerminalDisplay::writeOut(const char* bytes, std::size_t count, bool whileShowing) const {
  while (count > 0 && (!whileShowing || showing_)) {
    const ssize_t done = ::write(STDOUT_FILENO, bytes, count);
    if (done < 0) {
      if (errno == EINTR) continue;
      return;
    }
    bytes += done;
    count -= static_cast<std::size_t>(done);
  }
}

TerminalDisplay::Look TerminalDisplay::lookOf(const Cell& cell) const {
  if (cell.colour == 0) return Look{};
  const std::uint8_t* rgb = palette_ + cell.colour * 3;
  return Look{cell.code, dacToByte(rgb[0]), dacToByte(rgb[1]), dacToByte(rgb[2])};
}

// Writes every row whose look differs from what the terminal shows.
void TerminalDisplay::render() {
  if (!showing_) return;
  winsize size{};
  int rows = 24, columns = 80;
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    rows = size.ws_row;
    columns = size.ws_col;
  }
  const std::uint8_t* background = palette_;
  std::string out;
  bool started = false;
  for (int row = 0; row < kRows && row < rows; ++row) {
    Look wanted[kColumns];
    bool same = true;
    for (int column = 0; column < kColumns; ++column) {
      wanted[column] = lookOf(cells_[row][column]);
      same = same && wanted[column] == shown_[row][column];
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
      shown_[row][column] = look;
      if (look.code == 0) {
        out += ' ';
        continue;
      }
      if (!penSet || look.red != pen.red || look.green != pen.green || look.blue != pen.blue) {
        appendColour(out, "38", look.red, look.green, look.blue);
        pen = look;
        penSet = true;
      }
      const char32_t character = dos::glyphOfCp437(look.code);
      // No-break space and NUL show as blanks, as on the VGA.
      dos::appendUtf8(character == 0 || character == 0xA0 ? U' ' : character, out);
    }
  }
  if (!out.empty()) writeOut(out.data(), out.size(), true);
  dirty_ = false;
}

void TerminalDisplay::renderWhenDue() {
  if (!dirty_ || !showing_) return;
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  if (nanosecondsSince(lastFrame_, now) < kFrameNanoseconds) return;
  lastFrame_ = now;
  render();
}

// Clears the grid as the mode switch clears the window.
void TerminalDisplay::clearCells() {
  for (auto& row : cells_) {
    for (Cell& cell : row) cell = Cell{};
  }
  for (auto& row : shown_) {
    for (Look& look : row) look = Look{};
  }
  dirty_ = false;
}

void TerminalDisplay::open(const std::uint8_t* palette) {
  palette_ = palette;
  clearCells();
  if (showing_) {
    writeOut(kClear, sizeof kClear - 1, true);
    return;
  }
  if (!isDisplayTerminal()) return;
  // Text written before the switch belongs on the normal screen.
  std::cout.flush();
  (void)std::fflush(stdout);
  showing_ = 1;
  writeOut(kEnter, sizeof kEnter - 1, true);
  ::clock_gettime(CLOCK_MONOTONIC, &lastFrame_);
}

void TerminalDisplay::leave() {
  if (!showing_) return;
  // The last state is shown before the switch back; nothing drawn is lost.
  if (dirty_) render();
  closeNow();
}

void TerminalDisplay::closeNow() {
  if (!showing_) return;
  showing_ = 0;
  // This runs in signal handlers too.
  writeOut(kLeave, sizeof kLeave - 1, false);
}

void TerminalDisplay::charDrawn(std::uint8_t code, std::int16_t x, std::int16_t y,
                                std::uint8_t colour) {
  if (!showing_) return;
  // The cell that holds the glyph's top-left corner; cells off the grid drop.
  const int column = x >= 0 ? x / 8 : -1;
  const int row = y >= 0 ? y / 8 : -1;
  if (column >= kColumns || row >= kRows || column < 0 || row < 0) return;
  Cell& cell = cells_[row][column];
  const Cell next = colour == 0 ? Cell{} : Cell{code, colour};
  if (next.code == cell.code && next.colour == cell.colour) return;
  cell = next;
  dirty_ = true;
  renderWhenDue();
}

void TerminalDisplay::paletteChanged() {
  if (!showing_) return;
  dirty_ = true;
  renderWhenDue();
}

void TerminalDisplay::refresh() {
  if (!showing_ || !dirty_) return;
  ::clock_gettime(CLOCK_MONOTONIC, &lastFrame_);
  render();
}

}  // namespace korvo::host
