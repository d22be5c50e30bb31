/*
 * Checks the terminal, HTML and JSON renderers against lists built in memory. A test takes a
 * sample list, changes some entries, turns it into bytes, parses these and passes the result to a
 * renderer, for terminal and some HTML calls along with the same bytes. Other HTML tests go
 * through an `Area` derived from the parsed list, which they may edit first. Most checks look for
 * exact fragments that must or must not occur in the output, while one JSON test compares the
 * whole document. No state is shared between tests.
 */
#include <gtest/gtest.h>

#include "view/area.h"
#include "view/list_reader.h"
#include "view/render_html.h"
#include "view/render_json.h"
#include "view/render_terminal.h"
#include "view_golden_lists.h"

namespace korvo::view {
namespace {

using testing::centred;
using testing::GoldenEntry;
using testing::GoldenList;
using testing::listBytes;
using testing::sampleList;

// Parses or reports a test failure. It uses EXPECT, since ASSERT needs a function returning void,
// so after a failed parse the test goes on with whatever list the result holds.
ParsedList parsed(const std::string& bytes) {
  ParseResult result = parseList(bytes);
  EXPECT_TRUE(result.ok()) << result.error;
  return result.list;
}

// A list whose one description carries markup, a screen-clearing sequence,
// cursor-forward and colour.
std::string trickyList(bool ansi) {
  GoldenList list = sampleList(ansi, true);
  const std::string text = "<b>&\"x\"\x1B[2J\x1B[5C\x1B[1;31mred";
  list.entries[2].description = text;
  // The indent counts the escape sequences too: the text has 25 bytes, and (79 - 25) / 2 gives 27.
  // A change to the text needs a new number here.
  list.entries[2].written = centred(27, {text});
  return listBytes(list);
}

TEST(TerminalRendering, ShowsTheListAsUtf8WithBlanksForTheNulFiller) {
  const std::string bytes = listBytes(sampleList(false, true));
  const std::string text = renderTerminal(parsed(bytes), bytes, false);
  EXPECT_EQ(text.find('\r'), std::string::npos);
  EXPECT_EQ(text.find('\0'), std::string::npos);
  EXPECT_EQ(text.find('\x1B'), std::string::npos);
  EXPECT_NE(text.find(" ■ file: GAME.ZIP     size:     1500000  bytes  date: 03.07.95  "
                      "time: 14:28 ■\n\n"),
            std::string::npos);
  // The title has 17 characters, so (79 - 17) / 2 = 31 blanks. The ß counts as one column although
  // it takes two bytes in UTF-8.
  EXPECT_NE(text.find(std::string(31, ' ') + "Großes Spiel v1.0\n"), std::string::npos);
  EXPECT_TRUE(text.starts_with("═══"));
  // The placeholder lines keep their width.
  EXPECT_NE(text.find("\n" + std::string(79, ' ') + "\n"), std::string::npos);
}

TEST(TerminalRendering, KeepsOnlyColourSequencesAndOnlyWhenAsked) {
  const std::string bytes = trickyList(true);
  const ParsedList list = parsed(bytes);
  const std::string plain = renderTerminal(list, bytes, false);
  EXPECT_EQ(plain.find('\x1B'), std::string::npos);
  // The five blanks are the cursor-forward `[5C` written out. The screen-clearing and colour
  // sequences leave nothing behind.
  EXPECT_NE(plain.find("<b>&\"x\"     red"), std::string::npos);
  const std::string coloured = renderTerminal(list, bytes, true);
  EXPECT_TRUE(coloured.starts_with("\x1B[1;40;1;34m═══"));
  EXPECT_NE(coloured.find("\x1B[1;31mred"), std::string::npos);
  EXPECT_EQ(coloured.find("\x1B[2J"), std::string::npos);
  // The last reset comes after the final newline, so the list's colours don't carry over to what
  // the terminal shows next.
  EXPECT_TRUE(coloured.ends_with("\x1B[0;37m\n\x1B[0m"));
}

TEST(HtmlRendering, IsOneStandalonePageWithASectionPerEntry) {
  GoldenList golden = sampleList(true, true);
  golden.entries[2].name = "GAME.ZIP";  // the same name in another directory
  const std::string bytes = listBytes(golden);
  const std::string page = renderHtml(parsed(bytes), bytes, true);
  EXPECT_TRUE(page.starts_with("<!DOCTYPE html>"));
  EXPECT_NE(page.find("<meta name=\"viewport\" content=\"width=device-width"), std::string::npos);
  EXPECT_NE(page.find("overflow-x:auto"), std::string::npos);
  EXPECT_NE(page.find("white-space:pre"), std::string::npos);
  // Anchors are host paths relative to the searched directory.
  EXPECT_NE(page.find("<section id=\"GAME.ZIP\" data-order=\"0\" data-name=\"game.zip\" "
                      "data-date=\"1995-07-03T14:28\" data-size=\"1500000\">"),
            std::string::npos);
  // The closing quote and the blank after it pin the whole id, so a longer id that merely starts
  // this way would not match.
  EXPECT_NE(page.find("<section id=\"NODESC.ZIP\" "), std::string::npos);
  EXPECT_NE(page.find("<section id=\"SUB/GAME.ZIP\" "), std::string::npos);
  // Nothing from elsewhere: the script is the page's own.
  for (const char* outside : {"<link", "src=", "url(", "@import", "http"}) {
    // The search covers the whole page, text included, so the sample must not contain these
    // strings itself. It also relies on no base URL being set.
    EXPECT_EQ(page.find(outside), std::string::npos) << outside;
  }
  // The tools only show once the script runs.
  EXPECT_NE(page.find("<nav id=\"tools\" hidden>"), std::string::npos);
  // Without `!important`, a display rule of the page's own for the same element would win over the
  // browser's default for the hidden attribute.
  EXPECT_NE(page.find("[hidden]{display:none!important}"), std::string::npos);
  // The frame in bright blue, the values in bright cyan, the colour classes
  // in the VGA palette.
  EXPECT_NE(page.find("<header><span class=\"f12\">═══"), std::string::npos);
  EXPECT_NE(page.find("<span class=\"f14\">3</span>"), std::string::npos);
  EXPECT_NE(page.find(".f12{color:#5555FF}"), std::string::npos);
  EXPECT_NE(page.find(".f14{color:#55FFFF}"), std::string::npos);
}

// The host's absolute path shows nowhere unless asked for.
TEST(HtmlRendering, PathsAreRelativeToTheSearchedDirectoryOrWithoutThePrefixAsked) {
  GoldenList golden = sampleList(false, true);
  golden.searchSpec = "C:\\SRV\\BBS\\FILES\\*.*";
  for (GoldenEntry& e : golden.entries) {
    // Moves each entry below the new root: `substr(2)` drops the drive, and the rest follows the
    // longer prefix. Dereferencing the path needs a list built with path lines, hence the `true`
    // above.
    e.path = "C:\\SRV\\BBS" + e.path->substr(2);
  }
  const std::string bytes = listBytes(golden);
  const ParsedList list = parsed(bytes);
  const Area area = areaOf(list);
  struct Case {
    std::optional<std::string> strip;
    std::string scanning, topPath, subPath;
  };
  // An absent prefix and an empty one differ: absent gives paths relative to the searched
  // directory, empty strips nothing. The middle case is in lower case to show that the prefix
  // matches the list's upper-case paths regardless of case.
  const Case cases[] = {
      {std::nullopt, "*.*", "", "SUB\\"},
      {"c:\\srv\\bbs\\", "FILES\\*.*", "FILES\\", "FILES\\SUB\\"},
      {"", "C:\\SRV\\BBS\\FILES\\*.*", "C:\\SRV\\BBS\\FILES\\", "C:\\SRV\\BBS\\FILES\\SUB\\"},
  };
  for (const Case& c : cases) {
    HtmlOptions options;
    options.stripPrefix = c.strip;
    const std::string page = renderHtml(list, area, options);
    const std::string label = c.strip ? "--strip-prefix=" + *c.strip : "default";
    EXPECT_NE(page.find(" scanning for     : " + c.scanning + "\n"), std::string::npos) << label;
    const auto pathLine = [](const std::string& dir) {
      // Pads the path to 66 columns: `FILES\SUB\` has 10 characters and gets 56 blanks. The
      // subtraction is unsigned, so a directory in the table must not be longer than 66.
      return " ■ path: " + dir + std::string(66 - dir.size(), ' ') + " ■ \n";
    };
    EXPECT_NE(page.find(pathLine(c.topPath)), std::string::npos) << label;
    EXPECT_NE(page.find(pathLine(c.subPath)), std::string::npos) << label;
    // An empty prefix asks for the absolute path, so `SRV` is expected there.
    if (c.strip && c.strip->empty()) continue;
    EXPECT_EQ(page.find("SRV"), std::string::npos) << label;
  }
  // The default title takes the last directory of the search and the number of entries.
  EXPECT_NE(renderHtml(list, area, {}).find("<title>Korvo list: FILES (3 archives)</title>"),
            std::string::npos);
  HtmlOptions titled;
  titled.title = "Ann's <BBS>";
  EXPECT_NE(renderHtml(list, area, titled).find("<title>Ann&#39;s &lt;BBS&gt;</title>"),
            std::string::npos);
}

// Host names, anchors and links: a name with blanks, a '#', '%' and a
// non-ASCII letter is one anchor that nothing else shares, and a link that
// reaches the file.
TEST(HtmlRendering, LinksAndAnchorsUseTheHostName) {
  const std::string bytes = listBytes(sampleList(false, true));
  const ParsedList list = parsed(bytes);
  Area area = areaOf(list);
  // Only the area changes. The parsed list keeps GAME.ZIP, so the checks below show that the
  // area's name wins; entries of both are matched by index.
  area.entries[0].hostName = "Gro\xC3\x9F #1 100%.zip";  // "Groß #1 100%.zip"
  area.entries[2].hostDirectory = "Sub Dir/";
  HtmlOptions options;
  options.baseUrl = "file:///srv/files";
  const std::string page = renderHtml(list, area, options);
  // In the anchor a byte outside the plain set becomes `_` and two hex digits: ß gives `_C3_9F`,
  // and `#1` gives `_231`, which is `_23` followed by the digit 1.
  EXPECT_NE(page.find("<section id=\"Gro_C3_9F_20_231_20100_25.zip\" "), std::string::npos);
  EXPECT_NE(page.find("<a href=\"file:///srv/files/Gro%C3%9F%20%231%20100%25.zip\">Groß #1 100%.zip</a>"),
            std::string::npos);
  // The slash between directory and name stays a separator, while the blank becomes `%20`. One
  // slash is put after the base URL, which has none at its end.
  EXPECT_NE(page.find("<a href=\"file:///srv/files/Sub%20Dir/A.ZIP\">A.ZIP</a>"), std::string::npos);
  EXPECT_NE(page.find("<section id=\"Sub_20Dir/A.ZIP\" "), std::string::npos);
  // The host name widens the name column past 12 only when it is longer.
  EXPECT_NE(page.find("Groß #1 100%.zip</a> size: "), std::string::npos);
  // NODESC.ZIP has 10 characters, so two blanks fill the column to 12 and one separates it, even
  // though another entry's name is longer.
  EXPECT_NE(page.find("NODESC.ZIP</a>   size: "), std::string::npos);
}

TEST(HtmlRendering, ControlsInAHostNameShowAsGlyphsNotAsLines) {
  const ParsedList list = parsed(listBytes(sampleList(false, true)));
  Area area = areaOf(list);
  area.entries[0].hostName = "x\r\nFAKE.ZIP\tfree credits\x7F\r\ny.zip";
  // The name is written both as plain text and as a link's text, and both must replace the
  // controls.
  for (const bool linked : {false, true}) {
    HtmlOptions options;
    if (linked) options.baseUrl = "/files";
    const std::string page = renderHtml(list, area, options);
    EXPECT_EQ(page.find("\nFAKE.ZIP"), std::string::npos) << linked;
    EXPECT_EQ(page.find('\r'), std::string::npos) << linked;
    EXPECT_NE(page.find("x\u266A\u25D9FAKE.ZIP\u25CBfree credits\u2302\u266A\u25D9y.zip"), std::string::npos)
        << linked;
  }
}

TEST(HtmlRendering, ASiteHasAnIndexOfTheDirectoriesAndAPageForEach) {
  const std::string bytes = listBytes(sampleList(true, true));
  const ParsedList list = parsed(bytes);
  const std::vector<SitePage> pages = renderSite(list, areaOf(list), {});
  // ASSERT stops the test here, because the lines below index the pages.
  ASSERT_EQ(pages.size(), 3u);
  EXPECT_EQ(pages[0].file, "index.html");
  EXPECT_EQ(pages[1].file, "files.html");
  EXPECT_EQ(pages[2].file, "files~SUB.html");
  const std::string& index = pages[0].html;
  EXPECT_NE(index.find("<a href=\"files.html\">"), std::string::npos);
  EXPECT_NE(index.find("<a href=\"files~SUB.html\">"), std::string::npos);
  EXPECT_NE(index.find("2 archives"), std::string::npos);
  EXPECT_NE(index.find("1 archive"), std::string::npos);
  EXPECT_EQ(index.find("<section"), std::string::npos);
  // Entries go only to their own directory's page. No other sample name contains `A.ZIP`, so the
  // bare search is enough.
  EXPECT_EQ(pages[1].html.find("A.ZIP"), std::string::npos);
  EXPECT_NE(pages[1].html.find("<section id=\"NODESC.ZIP\" "), std::string::npos);
  EXPECT_NE(pages[2].html.find("<section id=\"SUB/A.ZIP\" "), std::string::npos);
  EXPECT_NE(pages[2].html.find("<a href=\"index.html\">"), std::string::npos);
}

TEST(HtmlRendering, EscapesTheListsText) {
  const std::string bytes = trickyList(false);
  const std::string page = renderHtml(parsed(bytes), bytes, false);
  EXPECT_NE(page.find("&lt;b&gt;&amp;&quot;x&quot;     red"), std::string::npos);
  EXPECT_EQ(page.find("<b>"), std::string::npos);
  EXPECT_EQ(page.find('\x1B'), std::string::npos);
  // The last argument of `renderHtml` turns colour off, so no colour class may be used.
  EXPECT_EQ(page.find("class=\"f"), std::string::npos);  // no colour asked for
}

TEST(JsonRendering, WritesTheHeaderAndEveryEntry) {
  GoldenList golden = sampleList(false, false);
  golden.searchSpec = "C:\\\"Q\"\\*.*";
  golden.entries[2].description = "A\tdemo\x1B[0m";
  // 10 bytes with the escape sequence, so (79 - 10) / 2 gives 34.
  golden.entries[2].written = centred(34, {golden.entries[2].description});
  const std::string json = renderJson(parsed(listBytes(golden)));
  // Compares every byte, so key order, indentation and the final newline count. The raw string is
  // closed around `KORVO_VERSION`, which must be a string literal to be joined in. The total is
  // 1500000 + 234 + 5. Unlike the terminal, JSON keeps the tab and the escape sequence, in escaped
  // form.
  EXPECT_EQ(json, R"({
  "header": {
    "version": ")" KORVO_VERSION R"(",
    "ansi": false,
    "pathLines": false,
    "archiveCount": 3,
    "totalBytes": 1500239,
    "totalSize": "1.47 MB",
    "period": {"oldest": "1995-07-03", "newest": "2005-02-28", "text": "03.07.95 - 28.02.05"},
    "searchSpec": "C:\\\"Q\"\\*.*",
    "created": "2026-12-20T08:33"
  },
  "entries": [
    {
      "path": null,
      "name": "GAME.ZIP",
      "size": 1500000,
      "date": "1995-07-03",
      "time": "14:28",
      "hasDescription": true,
      "description": [
        "Großes Spiel v1.0",
        "Für DOS"
      ]
    },
    {
      "path": null,
      "name": "NODESC.ZIP",
      "size": 234,
      "date": "1996-02-28",
      "time": "21:07",
      "hasDescription": false,
      "description": [
        "Archiv has no description!"
      ]
    },
    {
      "path": null,
      "name": "A.ZIP",
      "size": 5,
      "date": "2005-02-28",
      "time": "00:00",
      "hasDescription": true,
      "description": [
        "A\tdemo\u001b[0m"
      ]
    }
  ]
}
)");
}

TEST(JsonRendering, EscapesStrings) {
  EXPECT_EQ(jsonString("plain"), "\"plain\"");
  EXPECT_EQ(jsonString("\"\\/"), "\"\\\"\\\\/\"");
  // The length is given because the NUL would otherwise end the string after three characters.
  EXPECT_EQ(jsonString(std::string("\n\r\t\0\x1F\x7F", 6)), "\"\\n\\r\\t\\u0000\\u001f\\u007f\"");
  EXPECT_EQ(jsonString("Grün ═"), "\"Grün ═\"");
}

}  // namespace
}  // namespace korvo::view

namespace korvo::view {
namespace {

// Descriptions shown as their authors wrote them: Korvo writes CR-only and
// LF-only texts and a final ^Z as they are, centred over the whole text.
TEST(DescriptionShown, LineEndsOfEveryKindAndControlsAsGlyphs) {
  struct Case {
    const char* what;
    std::string description;
    std::string shown;  // the terminal's lines between the file line's colour line and the rule
    std::vector<std::string> json;
  };
  const std::string m36(36, ' '), m37(37, ' '), m38(38, ' ');
  // The terminal keeps the indented empty line after a final line end or ^Z, while JSON drops it.
  // A tab runs to the next multiple of 8: 36 blanks and 5 characters end at column 41, so 7 blanks
  // reach 48. Literals such as `"A\x1A" "B"` are split because B would be read as a further hex
  // digit.
  const Case cases[] = {
      {"CR alone", "ONE\rTWO", m37 + "ONE\n" + m37 + "TWO\n", {"ONE", "TWO"}},
      {"LF alone", "ONE\nTWO\n", m37 + "ONE\n" + m37 + "TWO\n" + m37 + "\n", {"ONE", "TWO"}},
      {"a final ^Z", "ONE\r\n\x1A", m38 + "ONE\n" + m38 + "\n", {"ONE"}},
      {"a ^Z inside stays", "A\x1A" "B", m38 + "A→B\n", {"A\\u001aB"}},
      {"controls and a tab", "A\x01" "B\x07" "C\tD", m36 + "A☺B•C" + std::string(7, ' ') + "D\n",
       {"A\\u0001B\\u0007C\\tD"}},
  };
  for (const Case& c : cases) {
    GoldenList list = sampleList(false, false);
    // The third entry is the last one, which the JSON check below needs, as its fragment ends with
    // the close of the entries array.
    list.entries[2].description = c.description;
    list.entries[2].written = testing::writtenAsKorvo(c.description);
    const std::string bytes = listBytes(list);
    const ParsedList parsedList = parsed(bytes);
    const std::string text = renderTerminal(parsedList, bytes, false);
    const std::string fileLine = " ■ file: A.ZIP        size:           5  bytes  date: 28.02.05  "
                                 "time: 00:00 ■\n\n";
    const std::size_t start = text.find(fileLine);
    // Must stop here on a miss, or the offset computed from `npos` would be meaningless.
    ASSERT_NE(start, std::string::npos) << c.what << "\n" << text;
    const std::size_t from = start + fileLine.size();
    EXPECT_EQ(text.substr(from, text.find("───", from) - from), c.shown) << c.what;
    for (const char ch : text) {
      // The cast keeps UTF-8 bytes of 0x80 and above from comparing as negative where char is
      // signed.
      EXPECT_TRUE(ch == '\n' || static_cast<unsigned char>(ch) >= 0x20) << c.what;
    }
    std::string json = renderJson(parsedList);
    std::string lines;
    // Builds the array's inner lines with a comma before each but the first. The expected strings
    // are already escaped and go in as they are.
    for (const std::string& l : c.json) lines += (lines.empty() ? "\n" : ",\n") + ("        \"" + l + "\"");
    EXPECT_NE(json.find("\"description\": [" + lines + "\n      ]\n    }\n  ]"), std::string::npos)
        << c.what << "\n" << json;
  }
}

}  // namespace
}  // namespace korvo::view
