// End-to-end: korvo runs its own stand-ins inside its own process and starts
// every other program of an archiver's name, whatever it is called.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "support/korvo_run.h"
#include "tools/stored_archives.h"

namespace korvo {
namespace {

using testing::ProgramResult;
using testing::TempDir;

TEST(InProcess, AUsersProgramNamedLikeAStandInIsStartedAsAProcess) {
  TempDir dir;
  dir.makeDir("work");
  dir.write("files/GAME.ZIP", tools::makeZip({{"FILE_ID.DIZ", "a game"}}));
  // A wrapper of the user's own: it notes its start and hands over to Korvo's
  // stand-in, which it starts under the DOS name.
  const std::string log = dir / "started.log";
  dir.write("bin/PKUNZIP.EXE", "#!/bin/bash\necho started >> '" + log + "'\nexec -a PKUNZIP.EXE '" +
                                   testing::binDirectory() + "/korvo-standin' \"$@\"\n");
  chmod((dir / "bin/PKUNZIP.EXE").c_str(), 0755);
  const ProgramResult result = testing::runKorvo(dir.path(), {"FILES\\", "LIST.TXT"},
                                                 dir / "work", "", dir / "bin");
  ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
  EXPECT_EQ(dir.read("started.log"), "started\n");
  EXPECT_NE(dir.read("LIST.TXT").find("a game"), std::string::npos);
}

TEST(InProcess, ListsAreTheSameWithTheStandInsRunInsideOrStarted) {
  TempDir dir;
  dir.makeDir("work");
  dir.write("FILE_ID.DIZ", "mine");
  dir.write("files/A.ZIP", tools::makeZip({{"FILE_ID.DIZ", "zip text"}}));
  dir.write("files/SUB/B.ZIP", tools::makeZip({{"README.TXT", "no description"}}));
  dir.write("files/C.ZOO", tools::makeZoo({{"FILE_ID.DIZ", "zoo text", {}}}));
  dir.write("files/D.EXE", tools::makeSfx(tools::makeZip({{"FILE_ID.DIZ", "sfx text"}}), 4096));
  std::string lists[2];
  for (int inProcess = 0; inProcess < 2; ++inProcess) {
    testing::ProgramRun run;
    run.program = testing::korvoBinary();
    run.args = {"FILES\\", "LIST.TXT", "/SUB", "/EXE", "/O"};
    run.directory = dir.path();
    run.env = {{"TEMP", dir / "work"},
               {"PATH", testing::binDirectory()},
               {"KORVO_IN_PROCESS", inProcess ? "1" : "0"}};
    const ProgramResult result = testing::runProgram(run);
    ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
    lists[inProcess] = testing::maskCreationTime(dir.read("LIST.TXT"));
    EXPECT_EQ(dir.read("FILE_ID.DIZ"), "mine");
    EXPECT_EQ(dir.list("work"), std::vector<std::string>{});
  }
  EXPECT_EQ(lists[0], lists[1]);
  for (const char* text : {"zip text", "zoo text", "sfx text"})
    EXPECT_NE(lists[1].find(text), std::string::npos) << text;
}

// TEMP leading to the current directory through a link: the archivers that
// extract into the current directory leave the description where the work
// directory is as well, and it is listed; the stand-ins run inside korvo or
// started give the same list.
TEST(InProcess, AWorkDirectoryThatIsTheCurrentOneThroughALink) {
  TempDir dir;
  ASSERT_EQ(symlink(dir.path().c_str(), (dir / "work").c_str()), 0);
  dir.write("files/A.ZOO", tools::makeZoo({{"FILE_ID.DIZ", "zoo text", {}}}));
  dir.write("files/B.ZIP", tools::makeZip({{"FILE_ID.DIZ", "zip text"}}));
  std::string lists[2];
  for (int inProcess = 0; inProcess < 2; ++inProcess) {
    testing::ProgramRun run;
    run.program = testing::korvoBinary();
    run.args = {"FILES\\", "LIST.TXT", "/O"};
    run.directory = dir.path();
    run.env = {{"TEMP", dir / "work"},
               {"PATH", testing::binDirectory()},
               {"KORVO_IN_PROCESS", inProcess ? "1" : "0"}};
    const ProgramResult result = testing::runProgram(run);
    ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
    lists[inProcess] = testing::maskCreationTime(dir.read("LIST.TXT"));
    EXPECT_FALSE(dir.exists("FILE_ID.DIZ"));
  }
  EXPECT_EQ(lists[0], lists[1]);
  for (const char* text : {"zoo text", "zip text"})
    EXPECT_NE(lists[1].find(text), std::string::npos) << text;
}

// Read-ahead on worker threads changes nothing a run shows: for every switch
// set and thread count the list is the serial run's, byte for byte, and the
// work directory and the user's description are left as they were.
TEST(InProcess, ListsAreTheSameWhateverTheThreadCount) {
  TempDir dir;
  dir.makeDir("work");
  dir.write("FILE_ID.DIZ", "mine");
  // Directories of several read-ahead windows, small ones, formats mixed, some
  // archives without a description, one that is no archive at all.
  for (int i = 0; i < 300; ++i) {
    const std::string name = (i % 3 == 0 ? "files/g" : "files/G") + std::to_string(1000 + i);
    const std::string text = (i % 7 == 0 ? "GAME " : "TOOL ") + std::to_string(i) + "\r\n";
    if (i % 11 == 0)
      dir.write(name + ".ZIP", tools::makeZip({{"README.TXT", "no description"}}));
    else if (i % 5 == 0)
      dir.write(name + ".LZH", tools::makeLha({{"FILE_ID.DIZ", text, {}}}));
    else
      dir.write(name + ".ZIP", tools::makeZip({{"FILE_ID.DIZ", text}}));
  }
  dir.write("files/BROKEN.ZIP", "PK\x03\x04 not really");
  dir.write("files/SMALL/A.RAR", tools::makeRar({{"FILE_ID.DIZ", "GAME rar\r\n", {}}}));
  dir.write("files/SMALL/B.ZOO", tools::makeZoo({{"FILE_ID.DIZ", "GAME zoo\r\n", {}}}));
  dir.write("files/SMALL/C.ZIP", tools::makeZip({{"FILE_ID.DIZ", "TOOL c\r\n"}}));
  const std::vector<std::vector<std::string>> switchSets = {
      {"/SUB"}, {"/SUB", "/S:GAME"}, {"/SUB", "/NOEMPTY", "/ANSI"}, {"/SUB", "/EXE"}};
  for (const auto& switches : switchSets) {
    std::string serial;
    for (const char* threads : {"1", "2", "3", "8"}) {
      SCOPED_TRACE(switches.back() + " with " + threads + " threads");
      testing::ProgramRun run;
      run.program = testing::korvoBinary();
      run.args = {"FILES\\", "LIST.TXT", "/O"};
      run.args.insert(run.args.end(), switches.begin(), switches.end());
      run.directory = dir.path();
      run.env = {{"TEMP", dir / "work"}, {"PATH", testing::binDirectory()},
                 {"KORVO_THREADS", threads}};
      const ProgramResult result = testing::runProgram(run);
      ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
      const std::string list = testing::maskCreationTime(dir.read("LIST.TXT"));
      if (serial.empty()) serial = list;
      EXPECT_EQ(list, serial);
      EXPECT_EQ(dir.read("FILE_ID.DIZ"), "mine");
      EXPECT_EQ(dir.list("work"), std::vector<std::string>{});
    }
    EXPECT_NE(serial.find("GAME"), std::string::npos);
  }
}

}  // namespace
}  // namespace korvo
