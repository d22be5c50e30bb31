// The web file area of a large collection: korvo-view builds the site of a
// list of N archives (default 20,000, 20 directories, every fourth archive
// under a long host name behind an alias), the sizes of its pages, and the
// time headless Chromium takes to open and draw its index and its largest
// directory page, next to an empty page (Chromium's own start) in turn, round
// by round. Printed, not asserted.
//
//   build/bin/site_bench [N [R]]   R rounds (default 5)
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_support.h"

using namespace korvo::bench;

namespace {

// The first of the two paths this user may execute wins; PATH is not searched. An empty result
// tells main to leave out the opening times.
std::string chromium() {
  for (const char* path : {"/usr/bin/chromium", "/usr/bin/chromium-browser"}) {
    if (access(path, X_OK) == 0) return path;
  }
  return "";
}

// Seconds for Chromium to load `url` and write its screenshot.
double openInChromium(const std::string& browser, const std::string& url, const std::string& scratch) {
  // The screenshot makes Chromium load and draw the page, write the picture and exit by itself, so
  // the wall time of the process covers its start, the loading and the drawing. The profile lies
  // under the scratch directory, apart from the user's own, and later calls with the same scratch
  // reuse it.
  Spawn open;
  open.args = {browser, "--headless", "--disable-gpu", "--no-first-run",
               "--disable-background-networking", "--disable-component-update", "--disable-sync",
               "--user-data-dir=" + scratch + "/profile", "--window-size=800,600",
               "--screenshot=" + scratch + "/shot.png"};
  // Chromium refuses to start as root with its sandbox on.
  if (geteuid() == 0) open.args.push_back("--no-sandbox");
  open.args.push_back(url);
  const RunResult run = runProgram(open);
  if (!run.exitedZero()) {
    std::fprintf(stderr, "chromium failed on %s\n", url.c_str());
    std::exit(1);
  }
  return run.seconds;
}

// The overload with an error code does not throw: for a file it cannot size it returns the largest
// uintmax_t value.
std::uintmax_t sizeOf(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::file_size(path, error);
}

}  // namespace

int main(int argc, char** argv) {
  const int count = countArgument(argc, argv, 20000);
  // atoi gives 0 for text that is no number, and max lifts that to 1, so each median below has at
  // least one time to work on.
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  constexpr int kDirectories = 20;
  ScratchTree tree("korvo-site-bench");
  // The remainders by 20 and by 4 go together, so a directory holds one kind of name: 4 goes to
  // DIR04 as "Long Archive Name 00004.zip", 5 to DIR05 as G0000005.ZIP, and 24 to DIR04 again
  // under a long name.
  for (int i = 0; i < count; ++i) {
    char dir[16], name[64];
    std::snprintf(dir, sizeof dir, "files/DIR%02d", i % kDirectories);
    std::snprintf(name, sizeof name, i % 4 == 0 ? "/Long Archive Name %05d.zip" : "/G%07d.ZIP", i);
    writeDescribedZip(tree.directory(dir) + name, i);
  }
  const std::string work = tree.directory("work"), here = tree.directory("here");
  // Has to follow the writing, since each new file sets its directory's modification time anew.
  ageTree(tree.root());

  // This run is not timed; it makes the list that the three korvo-view commands below read.
  Spawn korvo;
  korvo.args = {std::string(KORVO_BIN_DIR) + "/korvo", tree.root() + "/files/", "FILES.LST",
                "/SUB", "/ANSI", "/O"};
  korvo.directory = here;
  korvo.env = korvoEnvironment(work);
  if (!runProgram(korvo).exitedZero()) {
    std::fprintf(stderr, "korvo over %d archives failed\n", count);
    return 1;
  }
  const std::string list = here + "/FILES.LST";

  // The site, and the one page of every entry.
  Spawn site;
  site.args = {std::string(KORVO_BIN_DIR) + "/korvo-view", "--html",
               "--base-url=file://" + tree.root() + "/files/", "-o", here + "/site/", list};
  Spawn page = site;
  page.args = {std::string(KORVO_BIN_DIR) + "/korvo-view", "--html",
               "--base-url=file://" + tree.root() + "/files/", "-o", here + "/all.html", list};
  Spawn terminal;
  terminal.args = {std::string(KORVO_BIN_DIR) + "/korvo-view", list};
  std::vector<double> siteTimes, pageTimes, terminalTimes;
  long siteRss = 0;
  // The three forms take turns within a round, so a slow spell of the machine touches them alike.
  for (int round = 0; round < rounds; ++round) {
    const RunResult s = runProgram(site), p = runProgram(page), t = runProgram(terminal);
    if (!s.exitedZero() || !p.exitedZero() || !t.exitedZero()) {
      std::fprintf(stderr, "korvo-view failed\n");
      return 1;
    }
    siteTimes.push_back(s.seconds);
    pageTimes.push_back(p.seconds);
    terminalTimes.push_back(t.seconds);
    // The peak is the highest of the rounds, not their median, and counts the site form alone.
    siteRss = std::max(siteRss, s.maxRssKib);
  }

  std::uintmax_t siteBytes = 0, largest = 0;
  std::string largestPage;
  int pages = 0;
  for (const auto& entry : std::filesystem::directory_iterator(here + "/site")) {
    const std::uintmax_t bytes = sizeOf(entry.path());
    siteBytes += bytes;
    ++pages;
    // The index adds to the total and the page count but cannot be the largest page, as it is
    // opened and reported by itself. Of equal pages the first one met stays.
    if (entry.path().filename() != "index.html" && bytes > largest) {
      largest = bytes;
      largestPage = entry.path().filename();
    }
  }
  const std::size_t linked = countOf(here + "/site/" + largestPage, "<a href=\"file://");
  std::printf("%d archives in %d directories; list %ju bytes\n", count, kDirectories,
              sizeOf(list));
  std::printf("korvo-view --html -o site/: %.3f s (median of %d), peak %ld KiB;"
              " one page of all: %.3f s; terminal: %.3f s\n",
              median(siteTimes), rounds, siteRss, median(pageTimes), median(terminalTimes));
  std::printf("site: %d files, %ju bytes; index.html %ju bytes; largest page %s %ju bytes"
              " (%zu links); one page of all %ju bytes\n",
              pages, siteBytes, sizeOf(here + "/site/index.html"), largestPage.c_str(), largest,
              linked, sizeOf(here + "/all.html"));

  const std::string browser = chromium();
  // A missing browser is no failure: the sizes and build times are already printed.
  if (browser.empty()) {
    std::printf("chromium is not installed: no opening times\n");
    return 0;
  }
  writeBytes(here + "/empty.html", "<!DOCTYPE html><title>empty</title>\n");
  const std::string scratch = tree.directory("chromium");
  std::vector<double> empty, index, largestOpen, all;
  for (int round = 0; round < rounds; ++round) {
    empty.push_back(openInChromium(browser, "file://" + here + "/empty.html", scratch));
    index.push_back(openInChromium(browser, "file://" + here + "/site/index.html", scratch));
    largestOpen.push_back(openInChromium(browser, "file://" + here + "/site/" + largestPage, scratch));
    all.push_back(openInChromium(browser, "file://" + here + "/all.html", scratch));
  }
  // Each bracketed figure is a page's median less this one: 0.450 s against 0.400 s prints as
  // +0.050.
  const double base = median(empty);
  std::printf("chromium --headless --screenshot, median of %d rounds: empty page %.3f s;"
              " index.html %.3f s (+%.3f); %s %.3f s (+%.3f); one page of all %.3f s (+%.3f)\n",
              rounds, base, median(index), median(index) - base, largestPage.c_str(),
              median(largestOpen), median(largestOpen) - base, median(all), median(all) - base);
  return 0;
}
