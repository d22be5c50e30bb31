// Console output: code page 437 shown as UTF-8, colour only on a terminal.

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "dos/codepage.h"
#include "host/host.h"
#include "video/video.h"

namespace korvo::dos {
namespace {

constexpr std::uint8_t kDefaultColour = 7;
std::uint8_t wantedColour = kDefaultColour;
std::uint8_t emittedColour = kDefaultColour;  // what the terminal shows now
// Set while the terminal shows a colour of ours; read by the signal path.
volatile sig_atomic_t colourShown = 0;

bool onTerminal() { return isatty(STDOUT_FILENO) == 1; }

void writeAll(const char* bytes, std::size_t count) {
  while (count > 0) {
    const ssize_t n = write(STDOUT_FILENO, bytes, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes += n;
    count -= static_cast<std::size_t>(n);
  }
}

// The ANSI form of a text attribute colour (0..15, the CGA order).
void appendColour(std::uint8_t colour, std::string& out) {
  static constexpr char kAnsiOfCga[] = "04261537";
  if ((colour & 0x0F) == kDefaultColour) {
    out += "\x1b[0m";
    return;
  }
  out += (colour & 0x08) != 0 ? "\x1b[1;3" : "\x1b[0;3";
  out += kAnsiOfCga[colour & 0x07];
  out += 'm';
}

void show(std::string_view text, bool lineEnd) {
  // While mode 13h is on the display, text goes to the hidden text screen.
  if (displayShowing()) return;
  thread_local std::string buffer;
  buffer.clear();
  if (onTerminal() && wantedColour != emittedColour) {
    appendColour(wantedColour, buffer);
    emittedColour = wantedColour;
    colourShown = emittedColour != kDefaultColour;
  }
  appendUtf8OfCp437(text, buffer);
  if (lineEnd) buffer += '\n';
  writeAll(buffer.data(), buffer.size());
}

}  // namespace

namespace host {

void resetTextColourNow() {
  if (!colourShown) return;
  colourShown = 0;
  emittedColour = kDefaultColour;
  static constexpr char kReset[] = "\x1b[0m";
  writeAll(kReset, sizeof kReset - 1);
}

}  // namespace host

void setTextColor(std::uint8_t colour) {
  // Only a terminal sees colours; the escape goes out with the next text, so a
  // redirected console never holds one and a hidden screen loses none.
  wantedColour = colour & 0x0F;
}

void writeText(std::string_view text) {
  host::serviceBreak();
  show(text, false);
}

namespace {

void writeErrorBytes(std::string& line) {
  line += '\n';
  const char* bytes = line.data();
  std::size_t count = line.size();
  while (count > 0) {
    const ssize_t n = write(STDERR_FILENO, bytes, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes += n;
    count -= static_cast<std::size_t>(n);
  }
}

}  // namespace

void writeErrorLine(std::string_view text) {
  std::string line;
  appendUtf8OfCp437(text, line);
  writeErrorBytes(line);
}

void writeHostErrorLine(std::string_view text) {
  std::string line(text);
  writeErrorBytes(line);
}

void writeLine(std::string_view text) {
  host::serviceBreak();
  show(text, true);
}

}  // namespace korvo::dos
