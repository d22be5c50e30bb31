// The --html page of an /ANSI list as headless Chromium draws it: the frame
// line in VGA bright blue, the highlighted values and names in bright cyan.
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
    korvo::testing::ProgramRun run;
    run.program = chromium();
    run.args = {"--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
                "--disable-component-update", "--disable-sync",
                "--user-data-dir=" + (dir / "chromium-profile"),
                "--screenshot=" + (dir / (name + ".png")), "--window-size=800,600"};
    // Chromium's sandbox refuses to start as root.
    if (geteuid() == 0) run.args.push_back("--no-sandbox");
    run.args.push_back("file://" + (dir / (name + ".html")));
    run.directory = dir.path();
    run.interruptAfterMs = 60000;
    run.interruptSignal = 9;
    const ProgramResult shot = korvo::testing::runProgram(run);
    EXPECT_EQ(shot.exitCode, 0) << shot.err;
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

}  // namespace
}  // namespace korvo::view
