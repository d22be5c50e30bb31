// Console output: code page 437 shown as UTF-8, colour only on a terminal.

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "dos/codepage.h"
#include "host/host.h"
#include "host/host_machine.h"
#include "host/host_path.h"
#include "host/signal_record.h"

namespace korvo::host {

using namespace korvo::dos;

namespace {

constexpr std::uint8_t kDefaultColour = 7;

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

}  // namespace

void HostMachine::show(std::string_view text, bool lineEnd) {
  // While mode 13h is on the display, text goes to the hidden text screen.
  if (vga_ != nullptr && vga_->displayShowing()) return;
  thread_local std::string buffer;
  buffer.clear();
  // The colour the terminal shows is the signal record's: the signal path
  // puts it back.
  if (onTerminal() && wantedColour_ != signalRecord.emittedColour) {
    appendColour(wantedColour_, buffer);
    signalRecord.emittedColour = wantedColour_;
    signalRecord.colourShown = signalRecord.emittedColour != kDefaultColour;
  }
  appendUtf8OfCp437(text, buffer);
  if (lineEnd) buffer += '\n';
  writeAll(buffer.data(), buffer.size());
}

void resetTextColourNow() {
  if (!signalRecord.colourShown) return;
  signalRecord.colourShown = 0;
  signalRecord.emittedColour = kDefaultColour;
  static constexpr char kReset[] = "\x1b[0m";
  writeAll(kReset, sizeof kReset - 1);
}

void HostMachine::setTextColor(std::uint8_t colour) {
  // Only a terminal sees colours; the escape goes out with the next text, so a
  // redirected console never holds one and a hidden screen loses none.
  wantedColour_ = colour & 0x0F;
}

void HostMachine::writeText(std::string_view text) {
  serviceBreak();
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

void HostMachine::writeErrorLine(std::string_view text) {
  std::string line;
  appendUtf8OfCp437(text, line);
  writeErrorBytes(line);
}

void writeHostErrorLine(std::string_view text) {
  std::string line(text);
  writeErrorBytes(line);
}

void HostMachine::writeLine(std::string_view text) {
  serviceBreak();
  show(text, true);
}

}  // namespace korvo::host
