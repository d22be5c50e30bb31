#include "view/render_html.h"

#include <cstdio>
#include <set>

#include "view/cp437.h"
#include "view/screen_text.h"

namespace korvo::view {
namespace {

void appendEscaped(std::string& out, char32_t code) {
  switch (code) {
    case '&': out += "&amp;"; break;
    case '<': out += "&lt;"; break;
    case '>': out += "&gt;"; break;
    case '"': out += "&quot;"; break;
    default: appendUtf8(out, code);
  }
}

std::string escapedText(std::string_view cp437) {
  std::string out;
  for (const char c : cp437) appendEscaped(out, cp437Glyph(static_cast<unsigned char>(c)));
  return out;
}

// Text in spans of one colour each; the default grey on black needs none.
class HtmlText final : public ScreenText {
 public:
  HtmlText(std::string& out, bool colour) : out_(out), colour_(colour) {}
  void glyph(char32_t code) override {
    if (!spanOpen_ && (shown_.foreground != 7 || shown_.background != 0)) openSpan();
    appendEscaped(out_, code);
  }
  void lineEnd() override { out_ += '\n'; }
  void colour(std::string_view parameters) override {
    if (!colour_) return;
    attributes_.apply(parameters);
    const Shown now{attributes_.shownForeground(), attributes_.shownBackground()};
    if (now.foreground == shown_.foreground && now.background == shown_.background) return;
    closeSpan();
    shown_ = now;
  }
  void closeSpan() {
    if (spanOpen_) out_ += "</span>";
    spanOpen_ = false;
  }

 private:
  struct Shown {
    int foreground = 7, background = 0;
  };
  void openSpan() {
    out_ += "<span class=\"";
    if (shown_.foreground != 7) out_ += "f" + std::to_string(shown_.foreground);
    if (shown_.foreground != 7 && shown_.background != 0) out_ += ' ';
    if (shown_.background != 0) out_ += "b" + std::to_string(shown_.background);
    out_ += "\">";
    spanOpen_ = true;
  }

  std::string& out_;
  bool colour_;
  TextAttributes attributes_;
  Shown shown_;
  bool spanOpen_ = false;
};

constexpr std::string_view kStyle =
    "html,body{margin:0;background:#000;color:#aaa}\n"
    ".screen{overflow-x:auto;padding:1em 0}\n"
    ".page{width:max-content;min-width:80ch;margin:0 auto;padding:0 1ch}\n"
    ".page>*{display:block;margin:0;white-space:pre;tab-size:8;"
    "font-family:\"Px437 IBM VGA 8x16\",\"Perfect DOS VGA 437\",\"DejaVu Sans Mono\","
    "\"Cascadia Mono\",Consolas,Menlo,\"Liberation Mono\",\"Noto Sans Mono\",monospace;"
    "font-size:16px;line-height:normal}\n"
    "section:target{outline:1px dotted #555}\n";

}  // namespace

std::vector<std::string> entryAnchors(const ParsedList& list) {
  std::vector<std::string> anchors;
  std::set<std::string> taken;
  for (const ListEntry& entry : list.entries) {
    std::string base;
    for (const char c : entry.name) {
      const bool kept = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                        c == '.' || c == '-' || c == '_' || c == '~';
      base += kept ? c : '_';
    }
    std::string anchor = base;
    for (int n = 2; !taken.insert(anchor).second; ++n) anchor = base + "-" + std::to_string(n);
    anchors.push_back(anchor);
  }
  return anchors;
}

std::string renderHtml(const ParsedList& list, std::string_view bytes, bool colour) {
  std::string out;
  out.reserve(bytes.size() * 3);
  out += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
  out += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
  out += "<meta name=\"color-scheme\" content=\"dark\">\n";
  out += "<title>Korvo list: " + escapedText(list.header.searchSpec) + " (" +
         std::to_string(list.entries.size()) + (list.entries.size() == 1 ? " archive" : " archives") +
         ")</title>\n";
  out += "<style>\n";
  out += kStyle;
  for (int i = 0; i < 16; ++i) {
    char rule[64];
    std::snprintf(rule, sizeof rule, ".f%d{color:#%06X}.b%d{background:#%06X}\n", i,
                  kVgaPalette[i], i, kVgaPalette[i]);
    out += rule;
  }
  out += "</style>\n</head>\n<body>\n<main class=\"screen\"><div class=\"page\">\n";

  HtmlText text(out, colour);
  // Each piece is its own element; the colours carry on from one to the next
  // as they do on the screen.
  const auto block = [&](std::string_view open, std::string_view close, std::size_t from,
                         std::size_t to) {
    out += open;
    walkScreenText(bytes.substr(from, to - from), text);
    text.closeSpan();
    out += close;
  };
  block("<header>", "</header>\n", 0, kHeaderArea);
  const std::vector<std::string> anchors = entryAnchors(list);
  for (std::size_t i = 0; i < list.entries.size(); ++i) {
    const ListEntry& entry = list.entries[i];
    out += "<section id=\"" + anchors[i] + "\">";
    walkEntry(bytes, entry, text);
    text.closeSpan();
    out += "</section>\n";
  }
  block("<footer>", "</footer>\n", list.trailerOffset, bytes.size());
  out += "</div></main>\n</body>\n</html>\n";
  return out;
}

}  // namespace korvo::view
