/*
 * Turns a parsed list into HTML: one page for a whole area, or an index and one page per
 * directory. renderHtml and renderSite drive a PageWriter through begin, header, the body and end,
 * which hands over the finished string. PageWriter sends text through HtmlText, which escapes it
 * and wraps it in colour spans, and sends tags through markup, which closes an open span first so
 * that the two nest properly. Two encodings run side by side: list text is code page 437 and goes
 * through text, while host names are UTF-8 and go through utf8 or escapedUtf8.
 */
#include "view/render_html.h"

#include <cstdio>
#include <map>

#include "base/path_parts.h"
#include "dos/codepage.h"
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
    case '\'': out += "&#39;"; break;
    default: appendUtf8(out, code);
  }
}

// A control of a host name (a CR LF in a name found on disk) as its code page
// 437 glyph, as descriptions show them: never a line break of the page.
char32_t withoutControl(char32_t code) {
  return code < 0x20 || code == 0x7F ? cp437Glyph(static_cast<unsigned char>(code)) : code;
}

std::string escapedUtf8(std::string_view utf8) {
  std::string out;
  while (!utf8.empty()) {
    const auto [code, used] = dos::decodeUtf8(utf8);
    appendEscaped(out, withoutControl(code));
    utf8.remove_prefix(std::max<std::size_t>(used, 1));
  }
  return out;
}

// Text in spans of one colour each; the default grey on black needs none.
class HtmlText final : public ScreenText {
 public:
  HtmlText(std::string& out, bool colour) : out_(out), colour_(colour) {}
  void glyph(char32_t code) override {
    // The span opens only when a character is about to be written, so colour changes with no text
    // between them leave no empty spans.
    if (!spanOpen_ && (shown_.foreground != 7 || shown_.background != 0)) openSpan();
    appendEscaped(out_, code);
  }
  void lineEnd() override { out_ += '\n'; }
  void colour(std::string_view parameters) override {
    if (!colour_) return;
    // The attributes take in each sequence, but the span ends only when the visible colours
    // differ. With colour off this line is not reached, shown_ stays 7 on 0 and no colour span is
    // written.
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
  // Bytes of code page 437, with the colour sequences of the list.
  void text(std::string_view cp437) { walkScreenText(cp437, *this); }
  // A host name or another UTF-8 text, in the colour in force.
  void utf8(std::string_view text) {
    while (!text.empty()) {
      const auto [code, used] = dos::decodeUtf8(text);
      glyph(withoutControl(code));
      text.remove_prefix(std::max<std::size_t>(used, 1));
    }
  }
  // Markup of the page's own (a link around a name): outside every span.
  void markup(std::string_view html) {
    // shown_ is kept, so the next character reopens the same colour inside the new element: a name
    // in colour 15 within a link gets its own f15 span between the link's tags.
    closeSpan();
    out_ += html;
  }

 private:
  struct Shown {
    // 7 on 0 gets no class and takes its colours from the body rule of kStyle; these defaults and
    // the tests in glyph and openSpan must change together.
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

// white-space:pre shows the line ends HtmlText writes, and would show stray line breaks in the
// markup as well. The [hidden] rule needs its !important, because #entries>section is the more
// specific selector and its display:block would keep filtered sections on the screen.
constexpr std::string_view kStyle =
    "html,body{margin:0;background:#000;color:#aaa}\n"
    ".screen{overflow-x:auto;padding:1em 0}\n"
    ".page{width:max-content;min-width:80ch;margin:0 auto;padding:0 1ch}\n"
    ".page>*,#entries>section{display:block;margin:0;white-space:pre;tab-size:8;"
    "font-family:\"Px437 IBM VGA 8x16\",\"Perfect DOS VGA 437\",\"DejaVu Sans Mono\","
    "\"Cascadia Mono\",Consolas,Menlo,\"Liberation Mono\",\"Noto Sans Mono\",monospace;"
    "font-size:16px;line-height:normal}\n"
    "[hidden]{display:none!important}\n"
    // Sections off the screen are laid out only when scrolled to: a page of
    // thousands of entries opens as fast as a short one.
    "#entries>section{content-visibility:auto;contain-intrinsic-size:auto 10em}\n"
    "a{color:inherit}\n"
    "#tools input,#tools button{font:inherit;background:#000;color:inherit;"
    "border:1px solid #555;padding:0 .5ch}\n"
    "#tools button[aria-pressed=true]{background:#555;color:#fff}\n"
    "section:target{outline:1px dotted #555}\n";

// Filter and sort: the sections of #entries hidden when they lack a word of
// the box, ordered by their data attributes. ?q=WORD&sort=KEY preset both.
constexpr std::string_view kScript = R"(<script>
(function () {
  var list = document.getElementById('entries'), tools = document.getElementById('tools');
  if (!list || !tools) return;
  var items = Array.prototype.slice.call(list.children);
  var box = document.getElementById('filter'), count = document.getElementById('shown');
  var buttons = tools.querySelectorAll('button');
  tools.hidden = false;
  function filter() {
    var words = box.value.toLowerCase().split(/\s+/).filter(Boolean), n = 0;
    items.forEach(function (s) {
      var text = s.textContent.toLowerCase();
      var held = words.every(function (w) { return text.indexOf(w) >= 0; });
      s.hidden = !held;
      if (held) n++;
    });
    count.textContent = n + ' of ' + items.length + ' shown';
  }
  function sort(key) {
    if (['order', 'name', 'date', 'size'].indexOf(key) < 0) return;
    var numeric = key === 'size' || key === 'order';
    items.slice().sort(function (a, b) {
      var x = a.dataset[key], y = b.dataset[key];
      if (numeric) { x = +x; y = +y; }
      return x < y ? -1 : x > y ? 1 : a.dataset.order - b.dataset.order;
    }).forEach(function (s) { list.appendChild(s); });
    buttons.forEach(function (b) { b.setAttribute('aria-pressed', b.dataset.sort === key); });
  }
  box.addEventListener('input', filter);
  buttons.forEach(function (b) { b.addEventListener('click', function () { sort(b.dataset.sort); }); });
  var query = new URLSearchParams(location.search);
  if (query.get('q')) box.value = query.get('q');
  if (query.get('sort')) sort(query.get('sort'));
  if (box.value) filter(); else count.textContent = items.length + ' shown';
})();
</script>
)";

std::string anchorOf(std::string_view path) {
  std::string anchor;
  for (const char c : path) {
    // The underscore starts an escape and is therefore escaped itself, so two different paths
    // cannot share an anchor: "A B_c" becomes "A_20B_5Fc". '~' is not kept either, which lets
    // pageOf use it as a separator.
    const bool kept = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '.' || c == '-' || c == '/';
    if (kept) {
      anchor += c;
    } else {
      char hex[4];
      (void)std::snprintf(hex, sizeof hex, "_%02X", static_cast<unsigned char>(c));
      anchor += hex;
    }
  }
  return anchor;
}

// The page of a directory: files.html for the searched directory, then its
// parts joined by '~' ("files~Sub~Deep.html"); '~' itself is escaped in a part.
std::string pageOf(const std::string& hostDirectory) {
  std::string page = "files";
  std::size_t at = 0;
  // Each part, the last one included, must end in '/', because the next search starts just behind
  // the slash found. "A~B/" gives files~A_7EB.html and an empty directory gives files.html.
  while (at < hostDirectory.size()) {
    const std::size_t end = hostDirectory.find('/', at);
    std::string part = anchorOf(hostDirectory.substr(at, end - at));
    page += "~" + part;
    at = end + 1;
  }
  return page + ".html";
}

std::string sizeText(std::int64_t size) {
  // Right-aligned in 11 columns: 1234 gets seven blanks in front. A longer figure widens the line
  // and is not cut.
  std::string digits = std::to_string(size);
  if (digits.size() < 11) digits.insert(0, 11 - digits.size(), ' ');
  return digits + "  ";
}

std::size_t utf8Length(std::string_view text) {
  std::size_t n = 0;
  // Bytes of the form 10xxxxxx continue a character and are not counted, so the two bytes C3 A9
  // count as one.
  for (const char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

// One page under construction. begin comes first and end last and once, as end moves the text out;
// a further page needs a new writer. A copy would not do, since its text_ would still write into
// the first one's out_. The list, area and options are held by reference and must outlive the
// writer.
class PageWriter {
 public:
  PageWriter(const ParsedList& list, const Area& area, const HtmlOptions& options)
      : list_(list), area_(area), options_(options),
        colours_(listColors(list.ansi)), text_(out_, options.colour) {}

  // A directory as the page shows it: relative to the searched directory, or
  // without --strip-prefix's prefix.
  std::string shownDirectory(const std::string& listDirectory) const {
    return withoutPrefix(listDirectory, options_.stripPrefix ? *options_.stripPrefix
                                                             : area_.searchedDirectory);
  }

  std::string areaName() const {
    std::string dir = area_.searchedDirectory;
    while (dir.ends_with('\\')) dir.pop_back();
    return cp437ToUtf8(std::string(nameOfPath(dir, PathForm::kDos)));
  }

  void begin(const std::string& title) {
    out_ += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
    out_ += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
    out_ += "<meta name=\"color-scheme\" content=\"dark\">\n";
    out_ += "<title>" + escapedUtf8(title) + "</title>\n<style>\n";
    out_ += kStyle;
    // One foreground and one background rule for each of the 16 palette colours, under the class
    // names HtmlText::openSpan writes: colour 14 on 1 is "f14 b1".
    for (int i = 0; i < 16; ++i) {
      char rule[64];
      (void)std::snprintf(rule, sizeof rule, ".f%d{color:#%06X}.b%d{background:#%06X}\n", i,
                    kVgaPalette[i], i, kVgaPalette[i]);
      out_ += rule;
    }
    out_ += "</style>\n</head>\n<body>\n<main class=\"screen\"><div class=\"page\">\n";
  }

  std::string title(const std::string& what) const {
    // A title from the options stands alone and what is dropped, so the pages of a site then share
    // one title. Otherwise an area named FILES with three entries gives "Korvo list: FILES (3
    // archives)".
    if (!options_.title.empty()) return options_.title;
    const std::string name = areaName();
    return "Korvo list: " + (name.empty() ? std::string("files") : name) + what;
  }

  // The header block: the frame, the title line and `rows` of label and value.
  void header(const std::vector<std::pair<std::string, std::string>>& rows) {
    text_.markup("<header>");
    const std::string frame = std::string(colours_.frame) + std::string(79, '\xCD') + "\r\n" +
                              std::string(colours_.normal);
    text_.text(frame);
    text_.text(" \xC4\xCD This list was generated by Korvo v" + list_.header.version +
               " \xCD\xC4\r\n\r\n");
    for (const auto& [label, value] : rows) {
      std::string line = label;
      // resize pads the label to 17 columns but would also cut a longer one, so labels must fit.
      // Labels and values are code page 437 text.
      line.resize(17, ' ');
      text_.text(" " + line + ": " + std::string(colours_.highlight) + value +
                 std::string(colours_.normal) + "\r\n");
    }
    text_.text(frame);
    text_.markup("</header>\n");
  }

  void tools() {
    // Hidden in the markup and revealed by kScript, so a browser without scripts shows no dead
    // controls. The ids and data-sort values must match those the script looks up, and each sort
    // key needs its data attribute in entry.
    text_.markup(
        "<nav id=\"tools\" hidden> filter: <input id=\"filter\" type=\"search\" "
        "aria-label=\"show only the entries holding these words\" size=\"24\"> sort: "
        "<button type=\"button\" data-sort=\"order\">list</button> "
        "<button type=\"button\" data-sort=\"name\">name</button> "
        "<button type=\"button\" data-sort=\"date\">date</button> "
        "<button type=\"button\" data-sort=\"size\">size</button> <span id=\"shown\"></span>"
        "</nav>\n");
  }

  void entries(const std::vector<std::size_t>& indexes, const std::vector<std::string>& anchors) {
    text_.markup("<div id=\"entries\">");  // sections only: the script orders them
    // i is the position in the area, not in indexes, so anchors must cover the whole area.
    // data-order thus follows the list on a directory's page as well.
    for (const std::size_t i : indexes) entry(area_.entries[i], anchors[i], i);
    text_.markup("</div>\n");
  }

  void entry(const AreaEntry& e, const std::string& anchor, std::size_t order) {
    const std::optional<std::string> iso = isoDate(e.date);
    std::string name;
    // The script compares data-name as text, so without this step capitals would sort before small
    // letters. Only A to Z are changed, which leaves the bytes of other UTF-8 characters alone.
    for (const char c : e.shownName()) name += c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
    // The script compares data-date as text; an entry for which isoDate gives nothing has an empty
    // value and sorts first. Size and order are compared as numbers.
    text_.markup("<section id=\"" + anchor + "\" data-order=\"" + std::to_string(order) +
                 "\" data-name=\"" + escapedUtf8(name) + "\" data-date=\"" +
                 (iso ? *iso + "T" + e.time : std::string()) + "\" data-size=\"" +
                 std::to_string(e.size) + "\"" +
                 (e.status.empty() ? std::string() : " data-status=\"" + escapedUtf8(e.status) + "\"") +
                 ">");
    const std::string hl(colours_.highlight), nm(colours_.normal);
    if (list_.pathLines) {
      const std::string dir = shownDirectory(e.listDirectory);
      std::string fill;
      // The label before the directory takes 9 columns and the line is filled to 75: a directory
      // of 10 characters gets 56 blanks, one of 66 or more gets none. dir.size() counts columns
      // because code page 437 has one byte per character.
      for (std::size_t width = 9 + dir.size(); width < 75; ++width) fill += ' ';
      text_.text(" \xFE path: " + hl + dir + nm + fill + " \xFE \r\n");
    }
    text_.text(" \xFE file: " + hl);
    // From a catalogue the archiver and the outcome stand in the name's tooltip.
    if (!e.status.empty()) {
      std::string note = (e.format.empty() ? std::string("no archiver") : e.format) + " \u00B7 " + e.status;
      if (!e.cause.empty()) note += " (" + e.cause + ")";
      text_.markup("<span title=\"" + escapedUtf8(note) + "\">");
    }
    if (options_.baseUrl) {
      // Only the path is percent-encoded, so the base must already be a usable URL; a base of /pub
      // becomes /pub/. escapedUtf8 then fits the whole address into the attribute.
      std::string url = *options_.baseUrl;
      if (!url.ends_with('/')) url += '/';
      text_.markup("<a href=\"" + escapedUtf8(url + urlPath(e.hostPath())) + "\">");
      text_.utf8(e.shownName());
      text_.markup("</a>");
    } else {
      text_.utf8(e.shownName());
    }
    if (!e.status.empty()) text_.markup("</span>");
    // The padding goes by characters, not bytes: "é.zip" has 6 bytes but 5 characters and gets 7
    // blanks.
    const std::size_t shown = utf8Length(e.shownName());
    text_.text((shown < 12 ? std::string(12 - shown, ' ') : std::string()) + nm + " size: " + hl +
               sizeText(e.size) + "bytes  " + nm + "date: " + hl + e.date + nm + "  time: " + hl +
               e.time + nm + " \xFE\r\n" + std::string(colours_.plain) + "\r\n");
    text_.text(centredDescription(e.description));
    text_.text(std::string(colours_.rule) + std::string(79, '\xC4') + nm + "\r\n");
    // No text between the sections: a line break there would be a blank line.
    text_.markup("</section>");
  }

  void directoryLine(const std::string& shown, const std::string& page, std::size_t count) {
    const std::string hl(colours_.highlight), nm(colours_.normal);
    const std::string label = shown.empty() ? std::string(".\\") : shown;
    text_.text(" \xFE path: " + hl);
    text_.markup("<a href=\"" + escapedUtf8(urlPath(page)) + "\">");
    text_.text(label);
    text_.markup("</a>");
    std::string counted = std::to_string(count) + (count == 1 ? " archive" : " archives");
    std::string fill;
    // The same columns as the path line of entry, with the count at the right: ".\" and "1
    // archive" take 9 + 2 + 9 = 20, so 55 blanks stand between them.
    for (std::size_t width = 9 + label.size() + counted.size(); width < 75; ++width) fill += ' ';
    text_.text(nm + fill + hl + counted + nm + " \xFE \r\n");
  }

  void line(std::string_view cp437) { text_.text(cp437); }
  void markup(std::string_view html) { text_.markup(html); }

  std::string end(bool script) {
    text_.markup("<footer>");
    text_.text(std::string(colours_.reset) + "\r\n");
    text_.markup("</footer>\n</div></main>\n");
    // The script runs as soon as it is read and looks up the sections at once, so it must follow
    // them. The index page has no entries or tools and passes false.
    if (script) out_ += kScript;
    out_ += "</body>\n</html>\n";
    // out_ is a member, which a plain return would copy.
    return std::move(out_);
  }

 private:
  const ParsedList& list_;
  const Area& area_;
  const HtmlOptions& options_;
  ListColors colours_;
  std::string out_;
  HtmlText text_;
};

std::string sizeFigure(std::int64_t bytes) {
  // 1,536,000 bytes are 1500 whole kilobytes and give "1.50 MB"; anything below 1024 bytes gives
  // "0.00 MB".
  char figure[32];
  // Whole kilobytes, then thousands of them, as the list's header counts.
  (void)std::snprintf(figure, sizeof figure, "%.2f MB",
                      static_cast<double>(bytes / 1024) / 1000.0);  // NOLINT(bugprone-integer-division)
  return figure;
}

}  // namespace

std::vector<std::string> entryAnchors(const Area& area) {
  std::vector<std::string> anchors;
  anchors.reserve(area.entries.size());
  for (const AreaEntry& entry : area.entries) anchors.push_back(anchorOf(entry.hostPath()));
  return anchors;
}

std::string urlPath(std::string_view path) {
  std::string out;
  for (const char c : path) {
    // '%' is encoded as well, so the path must come in raw: "50%.ZIP" becomes "50%25.ZIP", and
    // encoding it twice would name another file.
    const bool kept = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
    if (kept) {
      out += c;
    } else {
      char hex[4];
      (void)std::snprintf(hex, sizeof hex, "%%%02X", static_cast<unsigned char>(c));
      out += hex;
    }
  }
  return out;
}

std::string renderHtml(const ParsedList& list, const Area& area, const HtmlOptions& options) {
  PageWriter page(list, area, options);
  const std::size_t n = area.entries.size();
  page.begin(page.title(" (" + std::to_string(n) + (n == 1 ? " archive)" : " archives)")));
  const ListHeader& h = list.header;
  page.header({{"total archives", std::to_string(h.archiveCount)},
               {"total size", h.sizeFigure + " MB"},
               {"files period", h.oldest + " - " + h.newest},
               {"scanning for", page.shownDirectory(area.searchedDirectory) + area.pattern},
               {"list created", h.createdDate + ", " + h.createdTime}});
  page.tools();
  std::vector<std::size_t> all(n);
  for (std::size_t i = 0; i < n; ++i) all[i] = i;
  page.entries(all, entryAnchors(area));
  return page.end(true);
}

std::string renderHtml(const ParsedList& list, std::string_view, bool colour) {
  HtmlOptions options;
  options.colour = colour;
  return renderHtml(list, areaOf(list), options);
}

std::vector<SitePage> renderSite(const ParsedList& list, const Area& area,
                                 const HtmlOptions& options) {
  // The directories in the order the list first names them.
  struct Directory {
    std::string listDirectory, hostDirectory, page;
    std::vector<std::size_t> entries;
    std::int64_t bytes = 0;
  };
  std::vector<Directory> directories;
  std::map<std::string, std::size_t> byDirectory;
  for (std::size_t i = 0; i < area.entries.size(); ++i) {
    const AreaEntry& e = area.entries[i];
    // A new directory is mapped to the index it will have after the push_back below. Indexes are
    // kept instead of pointers, because a growing vector moves its elements. Entries in A, B, A
    // give A the entries 0 and 2, and B the entry 1.
    const auto [at, added] = byDirectory.try_emplace(e.listDirectory, directories.size());
    if (added) directories.push_back({e.listDirectory, e.hostDirectory, pageOf(e.hostDirectory), {}, 0});
    directories[at->second].entries.push_back(i);
    directories[at->second].bytes += e.size;
  }
  // An area without entries still gets an empty files.html, so that the index has a page to link
  // to.
  if (directories.empty()) {
    directories.push_back({area.searchedDirectory, "", pageOf(""), {}, 0});
  }
  const std::vector<std::string> anchors = entryAnchors(area);
  std::vector<SitePage> pages;

  PageWriter index(list, area, options);
  const ListHeader& h = list.header;
  index.begin(index.title(""));
  index.header({{"total archives", std::to_string(h.archiveCount)},
                {"total size", h.sizeFigure + " MB"},
                {"files period", h.oldest + " - " + h.newest},
                {"scanning for", index.shownDirectory(area.searchedDirectory) + area.pattern},
                {"list created", h.createdDate + ", " + h.createdTime},
                {"directories", std::to_string(directories.size())}});
  index.markup("<nav id=\"directories\">");
  for (const Directory& d : directories) {
    index.directoryLine(index.shownDirectory(d.listDirectory), d.page, d.entries.size());
  }
  index.markup("</nav>\n");
  // This name cannot clash with a directory's page, as pageOf starts each of those with "files".
  pages.push_back({"index.html", index.end(false)});

  for (const Directory& d : directories) {
    PageWriter page(list, area, options);
    const std::string shown = page.shownDirectory(d.listDirectory);
    const std::size_t n = d.entries.size();
    page.begin(page.title(": " + cp437ToUtf8(shown.empty() ? ".\\" : shown) + " (" +
                          std::to_string(n) + (n == 1 ? " archive)" : " archives)")));
    page.markup("<nav><a href=\"index.html\">");
    page.line(" \x11 index");
    page.markup("</a></nav>\n");
    page.header({{"archives", std::to_string(n)},
                 {"size", sizeFigure(d.bytes)},
                 {"directory", shown.empty() ? ".\\" : shown}});
    page.tools();
    page.entries(d.entries, anchors);
    pages.push_back({d.page, page.end(true)});
  }
  return pages;
}

}  // namespace korvo::view
