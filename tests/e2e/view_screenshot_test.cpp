// The --html page of an /ANSI list as headless Chromium draws it: the frame
// line in VGA bright blue, the highlighted values and names in bright cyan;
// the page and the site made from korvo's catalogue database as those made
// from its list.
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <vector>

#include "view_runs.h"

namespace korvo::view {
namespace {

using testing::ProgramResult;

struct Picture {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgb;
  std::uint32_t at(int x, int y) const {
    const std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
    return static_cast<std::uint32_t>(p[0]) << 16 | p[1] << 8 | p[2];
  }
};

bool readPng(const std::string& path, Picture& picture) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  image.format = PNG_FORMAT_RGB;
  picture.width = static_cast<int>(image.width);
  picture.height = static_cast<int>(image.height);
  picture.rgb.resize(PNG_IMAGE_SIZE(image));
  return png_image_finish_read(&image, nullptr, picture.rgb.data(), 0, nullptr) != 0;
}

std::string chromium() {
  for (const char* path : {"/usr/bin/chromium", "/usr/bin/chromium-browser"}) {
    if (access(path, X_OK) == 0) return path;
  }
  return "";
}

class ViewScreenshot : public testing::ViewRuns {
 protected:
  // The page korvo-view makes of the list of a korvo run with `switches`, drawn at 800x600.
  Picture screenshot(const std::vector<std::string>& switches, const std::string& name) {
    runKorvoWith(switches);
    const ProgramResult html = runView({"--html", "-o", name + ".html", "LIST.TXT"});
    EXPECT_EQ(html.exitCode, 0) << html.err;
    return shoot("file://" + (dir / (name + ".html")), name, 600);
  }

  // Headless Chromium on `url`: its --screenshot (as `name`.png, 800 wide) or,
  // with `dom`, the document after its scripts ran (--dump-dom).
  ProgramResult chromiumOn(const std::string& url, const std::string& name, int height, bool dom) {
    korvo::testing::ProgramRun run;
    run.program = chromium();
    run.args = {"--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
                "--disable-component-update", "--disable-sync",
                "--user-data-dir=" + (dir / "chromium-profile"),
                "--window-size=800," + std::to_string(height)};
    run.args.push_back(dom ? "--dump-dom" : "--screenshot=" + (dir / (name + ".png")));
    // Chromium's sandbox refuses to start as root.
    if (geteuid() == 0) run.args.push_back("--no-sandbox");
    run.args.push_back(url);
    run.directory = dir.path();
    run.interruptAfterMs = 60000;
    run.interruptSignal = 9;
    const ProgramResult result = korvo::testing::runProgram(run);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    return result;
  }

  // korvo FILES\ LIST.TXT /O with `switches`, keeping the catalogue CAT.DB too.
  void runKorvoWithCatalogue(const std::vector<std::string>& switches) {
    korvo::testing::ProgramRun run;
    run.program = korvo::testing::korvoBinary();
    run.args = {"FILES\\", "LIST.TXT", "/O"};
    run.args.insert(run.args.end(), switches.begin(), switches.end());
    run.directory = dir.path();
    run.env = {{"TEMP", dir / "work"}, {"PATH", fakes.binDir}, {"KORVO_CATALOG", dir / "CAT.DB"}};
    const ProgramResult result = korvo::testing::runProgram(run);
    ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
  }

  Picture shoot(const std::string& url, const std::string& name, int height) {
    chromiumOn(url, name, height, false);
    Picture picture;
    EXPECT_TRUE(readPng(dir / (name + ".png"), picture)) << name;
    return picture;
  }
};

constexpr std::uint32_t kBrightBlue = 0x5555FF;
constexpr std::uint32_t kBrightCyan = 0x55FFFF;

int countInRow(const Picture& p, int y, std::uint32_t colour, int& longestRun) {
  int count = 0, run = 0;
  longestRun = 0;
  for (int x = 0; x < p.width; ++x) {
    run = p.at(x, y) == colour ? run + 1 : 0;
    count += p.at(x, y) == colour;
    longestRun = std::max(longestRun, run);
  }
  return count;
}

TEST_F(ViewScreenshot, AnsiListShowsInTheVgaColours) {
  if (chromium().empty()) GTEST_SKIP() << "chromium is not installed";
  const Picture ansi = screenshot({"/ANSI"}, "ansi");
  ASSERT_EQ(ansi.width, 800);
  ASSERT_EQ(ansi.height, 600);

  // The frame line is the first line drawn: in its band of rows (a line is
  // less than 30 pixels high) one row is bright blue across most of the page.
  int top = 0;
  for (bool found = false; top < ansi.height && !found; ++top) {
    for (int x = 0; x < ansi.width && !found; ++x) found = ansi.at(x, top) != 0x000000;
  }
  ASSERT_LT(top, 100) << "nothing drawn at the top of the page";
  int frameRow = -1;
  for (int y = top - 1; y < top + 30 && frameRow < 0; ++y) {
    int run = 0;
    if (countInRow(ansi, y, kBrightBlue, run) >= 400 && run >= 8) frameRow = y;
  }
  EXPECT_GE(frameRow, 0) << "no bright blue frame line under row " << top;

  // Bright cyan below the frame: the totals and the names of the file lines.
  int cyanRows = 0, cyanPixels = 0;
  for (int y = std::max(frameRow, 0) + 1; y < ansi.height; ++y) {
    int run = 0;
    const int n = countInRow(ansi, y, kBrightCyan, run);
    cyanPixels += n;
    cyanRows += n > 0;
  }
  EXPECT_GE(cyanPixels, 200);
  EXPECT_GE(cyanRows, 40);

  // The same list without /ANSI: grey on black, neither colour anywhere.
  const Picture plain = screenshot({}, "plain");
  int blue = 0, cyan = 0;
  for (int y = 0; y < plain.height; ++y) {
    int run = 0;
    blue += countInRow(plain, y, kBrightBlue, run);
    cyan += countInRow(plain, y, kBrightCyan, run);
  }
  EXPECT_EQ(blue, 0);
  EXPECT_EQ(cyan, 0);
  EXPECT_EQ(plain.at(5, 5), 0x000000u);
}

// Lines of an /ANSI list drawn across the page in bright blue: the two bands
// of each double frame line, and the rule that ends every entry.
int blueLines(const Picture& p) {
  int lines = 0;
  bool inLine = false;
  for (int y = 0; y < p.height; ++y) {
    int run = 0;
    const bool line = countInRow(p, y, kBrightBlue, run) >= 400;
    lines += line && !inLine;
    inLine = line;
  }
  return lines;
}

std::string percentDecoded(const std::string& url) {
  std::string out;
  for (std::size_t i = 0; i < url.size(); ++i) {
    if (url[i] == '%' && i + 2 < url.size()) {
      out += static_cast<char>(std::stoi(url.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += url[i];
    }
  }
  return out;
}

// The site of an /SUB /ANSI list: the index, a directory's page, the same
// page filtered by a word; the links reach the archives on disk.
TEST_F(ViewScreenshot, ASiteShowsItsIndexItsDirectoriesAndAFilteredPage) {
  if (chromium().empty()) GTEST_SKIP() << "chromium is not installed";
  dir.write("files/Long Name, 100%.zip", "long");  // a host name behind an alias
  ASSERT_TRUE(korvo::testing::setModificationTime(dir / "files/Long Name, 100%.zip", 1997, 5, 6, 7, 8));
  runKorvoWith({"/SUB", "/ANSI"});
  const std::string base = "file://" + dir.path() + "/files/";
  const ProgramResult site = runView({"--html", "--base-url=" + base, "-o", "site/", "LIST.TXT"});
  ASSERT_EQ(site.exitCode, 0) << site.err;

  // Every link of the pages is a file of the area.
  int links = 0;
  for (const char* page : {"site/files.html", "site/files~sub.html"}) {
    const std::string html = dir.read(page);
    for (std::size_t at = html.find("href=\"" + base); at != std::string::npos;
         at = html.find("href=\"" + base, at + 1)) {
      const std::size_t start = at + 6 + std::string("file://").size();
      const std::string path = percentDecoded(html.substr(start, html.find('"', start) - start));
      EXPECT_TRUE(std::filesystem::is_regular_file(path)) << page << ": " << path;
      ++links;
    }
  }
  EXPECT_EQ(links, 5);
  EXPECT_NE(dir.read("site/files.html").find("files/Long%20Name%2C%20100%25.zip\">"),
            std::string::npos);

  // The index: the frame, and the two directories in bright cyan.
  const Picture index = shoot("file://" + dir.path() + "/site/index.html", "index", 600);
  constexpr int kFrames = 4;  // the header's two frame lines, two bands each
  EXPECT_EQ(blueLines(index), kFrames);
  int cyanRows = 0;
  for (int y = 0; y < index.height; ++y) {
    int run = 0;
    cyanRows += countInRow(index, y, kBrightCyan, run) > 0;
  }
  EXPECT_GE(cyanRows, 20);

  // The top directory's page: four entries, each closed by its rule line.
  const std::string page = "file://" + dir.path() + "/site/files.html";
  const Picture all = shoot(page, "directory", 1400);
  EXPECT_EQ(blueLines(all), kFrames + 4);
  // Filtered by a word: one entry remains, on the screen and in the document.
  const Picture filtered = shoot(page + "?q=spiele", "filtered", 1400);
  EXPECT_EQ(blueLines(filtered), kFrames + 1);
  const std::string dom = chromiumOn(page + "?q=spiele", "filtered", 1400, true).out;
  EXPECT_NE(dom.find("1 of 4 shown"), std::string::npos) << dom.substr(0, 2000);
  int hidden = 0;
  for (std::size_t at = dom.find("<section"); at != std::string::npos; at = dom.find("<section", at + 1)) {
    hidden += dom.substr(at, dom.find('>', at) - at).find(" hidden") != std::string::npos;
  }
  EXPECT_EQ(hidden, 3);
  // Sorted by size: the largest archive, GAME.ZIP (7 bytes), comes last.
  const std::string bySize = chromiumOn(page + "?sort=size", "sorted", 1400, true).out;
  EXPECT_GT(bySize.find("id=\"GAME.ZIP\""), bySize.find("id=\"NODESC.ZIP\""));
}

// The same run shown from its list and from its catalogue: the pages draw
// alike (archiver and status are in the tooltip and the document only), and
// the catalogue's site filters as the list's does.
TEST_F(ViewScreenshot, ThePagesOfACatalogueDrawAsThoseOfItsList) {
  if (chromium().empty()) GTEST_SKIP() << "chromium is not installed";
  runKorvoWithCatalogue({"/SUB", "/ANSI"});
  const std::string base = "--base-url=file://" + dir.path() + "/files/";
  for (const char* input : {"LIST.TXT", "CAT.DB"}) {
    const std::string site = std::string(input) + "-site/";
    const ProgramResult html = runView({"--html", base, "-o", std::string(input) + ".html", input});
    ASSERT_EQ(html.exitCode, 0) << html.err;
    const ProgramResult pages = runView({"--html", base, "-o", site, input});
    ASSERT_EQ(pages.exitCode, 0) << pages.err;
  }
  const Picture fromList = shoot("file://" + (dir / "LIST.TXT.html"), "list", 1400);
  const Picture fromCatalogue = shoot("file://" + (dir / "CAT.DB.html"), "catalogue", 1400);
  ASSERT_EQ(fromCatalogue.width, 800);
  ASSERT_EQ(fromCatalogue.height, 1400);
  // The header's two frame lines, two bands each, and a rule under each of the four entries.
  EXPECT_EQ(blueLines(fromCatalogue), 4 + 4);
  int cyanRows = 0;
  for (int y = 0; y < fromCatalogue.height; ++y) {
    int run = 0;
    cyanRows += countInRow(fromCatalogue, y, kBrightCyan, run) > 0;
  }
  EXPECT_GE(cyanRows, 40);
  EXPECT_TRUE(fromCatalogue.rgb == fromList.rgb) << "the pages draw differently";

  // The catalogue's site: a directory's page filtered by a word, on the
  // screen and in the document, which carries each archive's status.
  const std::string page = "file://" + dir.path() + "/CAT.DB-site/files.html";
  const Picture filtered = shoot(page + "?q=spiele", "catalogue-filtered", 1400);
  EXPECT_EQ(blueLines(filtered), 4 + 1);
  const std::string dom = chromiumOn(page + "?q=spiele", "catalogue-filtered", 1400, true).out;
  EXPECT_NE(dom.find("1 of 3 shown"), std::string::npos) << dom.substr(0, 2000);
  EXPECT_NE(dom.find("data-status=\"empty\""), std::string::npos);
  EXPECT_NE(dom.find("title=\"PKUNZIP.EXE \u00B7 described\""), std::string::npos);
  const Picture index = shoot("file://" + dir.path() + "/CAT.DB-site/index.html", "catalogue-index", 600);
  EXPECT_TRUE(index.rgb == shoot("file://" + dir.path() + "/LIST.TXT-site/index.html", "list-index", 600).rgb);
}

}  // namespace
}  // namespace korvo::view
