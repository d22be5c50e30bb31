#include "view/render_terminal.h"

#include "view/cp437.h"
#include "view/screen_text.h"

namespace korvo::view {
namespace {

class TerminalText final : public ScreenText {
 public:
  TerminalText(std::string& out, bool colour) : out_(out), colour_(colour) {}
  void glyph(char32_t code) override {
    // A tab is blanks up to the next multiple of 8, as DOS's TYPE shows it:
    // no control byte reaches the terminal.
    if (code == U'\t') {
      do {
        out_ += ' ';
      } while (++column_ % 8 != 0);
      return;
    }
    appendUtf8(out_, code);
    ++column_;
  }
  void lineEnd() override {
    out_ += '\n';
    column_ = 0;
  }
  void colour(std::string_view parameters) override {
    if (!colour_) return;
    out_ += "\x1B[";
    out_ += parameters;
    out_ += 'm';
    coloured_ = true;
  }
  bool coloured() const { return coloured_; }

 private:
  std::string& out_;
  bool colour_;
  bool coloured_ = false;
  std::size_t column_ = 0;
};

}  // namespace

std::string renderTerminal(const ParsedList& list, std::string_view bytes, bool colour) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 2);
  TerminalText text(out, colour);
  // The header area, the entries and the closing line, each of which ends
  // with its line end.
  walkScreenText(bytes.substr(0, kReservedBytes), text);
  for (const ListEntry& entry : list.entries) {
    walkEntry(bytes, entry, text);
    // From a catalogue: the host path, archiver and outcome, dim, under the entry.
    if (const auto& facts = entry.catalogue) {
      std::string note = "  " + facts->hostPath + " \u00B7 " +
                         (facts->format.empty() ? std::string("-") : facts->format) + " \u00B7 " +
                         facts->status;
      if (!facts->cause.empty()) note += " (" + facts->cause + ")";
      for (char& c : note) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';  // no control byte from a name
      }
      if (colour) out += "\x1B[2m";
      out += note;
      if (colour) out += "\x1B[0m";
      out += '\n';
    }
  }
  walkScreenText(bytes.substr(list.trailerOffset), text);
  if (text.coloured()) out += "\x1B[0m";
  return out;
}

}  // namespace korvo::view
