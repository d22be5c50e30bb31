// End-to-end: the limits the code enforces, pinned at their edges.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/fake_archivers.h"
#include "support/korvo_run.h"
#include "tools/stored_archives.h"

namespace korvo {
namespace {

using testing::ProgramResult;
using testing::ProgramRun;
using testing::TempDir;

ProgramRun korvoIn(const TempDir& dir, std::vector<std::string> args, const std::string& path) {
  ProgramRun run;
  run.program = testing::korvoBinary();
  run.args = std::move(args);
  run.directory = dir.path();
  run.env = {{"TEMP", dir / "work"}, {"PATH", path}};
  return run;
}

TEST(Limits, ADescriptionIsReadUpTo9998Bytes) {
  const struct {
    std::size_t size;
    std::size_t listed;
  } cases[] = {{9997, 9997}, {9998, 9998}, {9999, 9998}, {20000, 9998}};
  for (const auto& c : cases) {
    // A fresh directory for each size, so the list read back can only come from this size's run.
    TempDir dir;
    dir.makeDir("work");
    // One long line of letters, then the description's own end: the entry shows
    // the first `listed` bytes behind margin 0 (wider than the page).
    std::string description;
    for (std::size_t i = 0; i < c.size; ++i) description += static_cast<char>('A' + i % 26);
    dir.write("files/BIG.ZIP", tools::makeZip({{"FILE_ID.DIZ", description}}));
    const ProgramResult result =
        testing::runProgram(korvoIn(dir, {"FILES\\", "LIST.TXT"}, testing::binDirectory()));
    ASSERT_EQ(result.exitCode, 0) << c.size << result.out;
    const std::string list = dir.read("LIST.TXT");
    const std::size_t at = list.find(description.substr(0, 100));
    ASSERT_NE(at, std::string::npos) << c.size;
    // The two bytes past the text pin the cut exactly: for 9999 bytes the list must show 9998
    // letters and then the line end, so a 9999th letter would stand where "\r" is expected. The
    // alphabet repeats every 26 letters, but the search returns the earliest match, which is the
    // description's start.
    EXPECT_EQ(list.substr(at, c.listed + 2), description.substr(0, c.listed) + "\r\n") << c.size;
  }
}

TEST(Limits, ADirectoryStringOf67CharactersIsEnteredAndOneOf68IsNot) {
  TempDir dir;
  dir.makeDir("work");
  // FILES\ (6) and six levels of eight characters and a backslash (54) make
  // 60; a last level of 6 or 7 characters and its backslash makes 67 or 68.
  std::string base = "files/";
  std::string dosBase = "FILES\\";
  for (int level = 1; level <= 6; ++level) {
    base += "LEVEL00" + std::to_string(level) + "/";
    dosBase += "LEVEL00" + std::to_string(level) + "\\";
  }
  ASSERT_EQ(dosBase.size(), 60u);
  dir.write(base + "FITS67/IN.ZIP", tools::makeZip({{"FILE_ID.DIZ", "entered"}}));
  dir.write(base + "PASS68X/OUT.ZIP", tools::makeZip({{"FILE_ID.DIZ", "not entered"}}));
  ASSERT_EQ((dosBase + "FITS67\\").size(), 67u);
  ASSERT_EQ((dosBase + "PASS68X\\").size(), 68u);
  const ProgramResult result = testing::runProgram(
      korvoIn(dir, {"FILES\\", "LIST.TXT", "/SUB"}, testing::binDirectory()));
  ASSERT_EQ(result.exitCode, 0) << result.out;
  const std::string list = dir.read("LIST.TXT");
  // "not entered" contains "entered", so this check proves something only together with the next
  // one, which rules the longer directory out.
  EXPECT_NE(list.find("entered"), std::string::npos);
  EXPECT_EQ(list.find("not entered"), std::string::npos);
}

TEST(Limits, AnArchiverReadsNothingEvenWhenKorvosInputIsAPipe) {
  TempDir dir;
  dir.makeDir("work");
  const testing::FakeArchivers fakes = testing::makeFakeArchivers(dir.path(), dir / "work");
  dir.write("files/A.ZIP", "data");
  // The archiver records what its standard input is.
  testing::writeHostFile(fakes.binDir + "/PKUNZIP.EXE",
                         "#!/bin/sh\nPATH=/usr/bin:/bin\nreadlink /proc/self/fd/0 > '" + (dir / "stdin.txt") + "'\n");
  chmod((fakes.binDir + "/PKUNZIP.EXE").c_str(), 0755);
  ProgramRun run = korvoIn(dir, {"FILES\\", "LIST.TXT"}, fakes.binDir);
  // The shell gets korvo's path as $0 and its arguments as "$@", so korvo runs at the end of a
  // pipe that holds "answer". An archiver that inherited this input would record a pipe instead of
  // /dev/null.
  run.wrapper = {"/bin/sh", "-c", "echo answer | \"$0\" \"$@\""};
  const ProgramResult result = testing::runProgram(run);
  ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
  EXPECT_EQ(dir.read("stdin.txt"), "/dev/null\n");
}

TEST(Limits, AnArchiverThatIgnoresSigtermIsKilledAfterTwoSeconds) {
  TempDir dir;
  dir.makeDir("work");
  dir.write("FILE_ID.DIZ", "mine");
  const testing::FakeArchivers fakes = testing::makeFakeArchivers(dir.path(), dir / "work");
  dir.write("files/A.ZIP", "data");
  // Its own pid file, so no other case's child is mistaken for it.
  const std::string pidFile = dir / "stubborn.pid";
  testing::writeHostFile(fakes.binDir + "/PKUNZIP.EXE",
                         "#!/bin/sh\ntrap '' TERM\necho $$ > '" + pidFile +
                             "'\nwhile :; do sleep 0.05; done\n");
  chmod((fakes.binDir + "/PKUNZIP.EXE").c_str(), 0755);
  ProgramRun run = korvoIn(dir, {"FILES\\", "LIST.TXT"}, fakes.binDir);
  run.interruptAfterMs = 300;
  run.interruptSignal = SIGTERM;
  // The signal goes to korvo alone, so whatever ends the archiver has to come from korvo. The
  // script ignores SIGTERM before it writes its pid, so a pid on file means that the trap was
  // already set.
  run.interruptGroup = false;
  const auto start = std::chrono::steady_clock::now();
  const ProgramResult result = testing::runProgram(run);
  const auto took = std::chrono::steady_clock::now() - start;
  // 143 is 128 + 15, the shell's convention for an end by SIGTERM.
  EXPECT_EQ(result.exitCode, 143) << result.out << result.err;
  // The 300 ms before the signal count too, so a full wait gives about 2.3 seconds.
  EXPECT_GE(took, std::chrono::milliseconds(2000));
  EXPECT_LT(took, std::chrono::seconds(6));
  const std::string pid = dir.read("stubborn.pid");
  ASSERT_FALSE(pid.empty());
  // Signal 0 delivers nothing and only asks whether the process still exists.
  EXPECT_NE(kill(std::stoi(pid), 0), 0) << "the archiver outlived korvo";
  EXPECT_EQ(dir.read("FILE_ID.DIZ"), "mine");
  EXPECT_FALSE(dir.exists("LIST.TXT"));
}

}  // namespace
}  // namespace korvo
