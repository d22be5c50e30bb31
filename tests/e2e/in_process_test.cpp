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
  dir.write("files/GAME.ZIP", testing::makeZip({{"FILE_ID.DIZ", "a game"}}));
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
  dir.write("files/A.ZIP", testing::makeZip({{"FILE_ID.DIZ", "zip text"}}));
  dir.write("files/SUB/B.ZIP", testing::makeZip({{"README.TXT", "no description"}}));
  dir.write("files/C.ZOO", testing::makeZoo({{"FILE_ID.DIZ", "zoo text", {}}}));
  dir.write("files/D.EXE", testing::makeSfx(testing::makeZip({{"FILE_ID.DIZ", "sfx text"}}),
                                            4096));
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

}  // namespace
}  // namespace korvo
