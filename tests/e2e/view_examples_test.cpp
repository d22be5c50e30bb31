// The examples of the manual pages and the README, run as they are written:
// the nightly line leaves no work directory behind, the pager line keeps the
// colours.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "view_runs.h"

namespace korvo::view {
namespace {

using testing::ProgramResult;

std::string sourceFile(const std::string& name) {
  std::ifstream in(std::string(KORVO_SOURCE_DIR) + "/" + name, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

// The line of `text` that starts with `start` (after leading blanks and a
// roff .B), with roff's escaped minus signs as they are typed.
std::string exampleLine(const std::string& text, const std::string& start) {
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with(".B ")) line = line.substr(3);
    line.erase(0, line.find_first_not_of(' '));
    for (std::size_t at = line.find("\\-"); at != std::string::npos; at = line.find("\\-", at)) {
      line.erase(at, 1);
    }
    if (line.starts_with(start)) return line;
  }
  return "";
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

class ViewExamples : public testing::ViewRuns {
 protected:
  // `line` run by sh in the test's directory, with the built programs first on
  // PATH and TMPDIR a directory of its own, which must stay empty.
  ProgramResult runLine(const std::string& line) {
    korvo::testing::ProgramRun run;
    run.program = "/bin/sh";
    run.args = {"-c", line};
    run.directory = dir.path();
    dir.makeDir("tmp");
    run.env = {{"PATH", korvo::testing::binDirectory() + ":/usr/bin:/bin"},
               {"TMPDIR", dir / "tmp"},
               {"TERM", "dumb"}};
    const ProgramResult result = korvo::testing::runProgram(run);
    EXPECT_TRUE(std::filesystem::is_empty(dir / "tmp")) << line << ": a work directory is left";
    std::filesystem::remove_all(dir / "tmp");
    return result;
  }
};

TEST_F(ViewExamples, TheNightlyLinesLeaveNoWorkDirectory) {
  struct Case {
    const char* where;
    std::string line;
  };
  // The cron line without its five time fields.
  std::string cron = exampleLine(sourceFile("man/korvo.1"), "0 3 * * * ");
  ASSERT_FALSE(cron.empty()) << "no nightly line in korvo(1)";
  cron = cron.substr(std::string("0 3 * * * ").size());
  const std::string readme = exampleLine(sourceFile("README.md"), "work=$(mktemp -d)");
  ASSERT_FALSE(readme.empty()) << "no example line in the README's Running it";
  const Case cases[] = {{"korvo(1)", cron}, {"README.md", readme}};
  for (const Case& c : cases) {
    std::filesystem::remove(dir / "FILES.LST");
    const std::string line = replaced(replaced(c.line, "/srv/bbs/files/", dir / "files/"),
                                      "/srv/bbs", dir.path());
    const ProgramResult result = runLine(line);
    EXPECT_EQ(result.exitCode, 0) << c.where << ": " << line << "\n" << result.out << result.err;
    EXPECT_TRUE(dir.exists("FILES.LST")) << c.where << ": " << line;
  }
  // The web file area the next line of korvo(1) publishes the list as.
  const std::string publish = exampleLine(sourceFile("man/korvo.1"), "korvo-view --html");
  ASSERT_FALSE(publish.empty());
  const ProgramResult site = runLine(replaced(replaced(publish, "/srv/bbs", dir.path()),
                                              "/var/www/files/", dir / "www/"));
  EXPECT_EQ(site.exitCode, 0) << publish << ": " << site.err;
  EXPECT_TRUE(dir.exists("www/index.html"));
  EXPECT_NE(dir.read("www/files.html").find("href=\"/files/GAME.ZIP\""), std::string::npos);
}

TEST_F(ViewExamples, ThePagerLinesKeepTheColours) {
  if (!std::filesystem::exists("/usr/bin/less")) GTEST_SKIP() << "less is not installed";
  runKorvoWith({"/ANSI"});
  std::filesystem::rename(dir / "LIST.TXT", dir / "FILES.LST");
  for (const char* where : {"man/korvo-view.1", "README.md"}) {
    const std::string line = exampleLine(sourceFile(where), "korvo-view --color=always");
    std::string command = line.substr(0, line.find("less -R") + 7);
    if (command.find('`') != std::string::npos) command = command.substr(0, command.find('`'));
    ASSERT_NE(command.find("| less -R"), std::string::npos) << where << ": " << line;
    const ProgramResult paged = runLine(command);
    EXPECT_EQ(paged.exitCode, 0) << where << ": " << paged.err;
    EXPECT_TRUE(paged.out.starts_with("\x1B[1;40;1;34m═══")) << where << ": " << paged.out.substr(0, 80);
  }
}

}  // namespace
}  // namespace korvo::view
