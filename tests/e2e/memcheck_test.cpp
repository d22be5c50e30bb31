// One end-to-end run of korvo under valgrind's memcheck: no invalid access, no
// use of uninitialised bytes, no definite leak.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "support/korvo_run.h"
#include "tools/stored_archives.h"

namespace korvo {
namespace {

using testing::TempDir;

// Korvo runs once over a small tree that takes it through several paths: a description of two
// lines, an archive in a subdirectory, one without a description and a file that is no archive. A
// sanitized build skips the run, while a missing valgrind fails the test.
TEST(Memcheck, ARunOverRealArchivesIsClean) {
#ifdef KORVO_SANITIZED
  GTEST_SKIP() << "memcheck and the sanitizers do not run together";
#else
  ASSERT_EQ(access("/usr/bin/valgrind", X_OK), 0) << "valgrind is installed by the set-up";
  TempDir dir;
  dir.write("FILES/A.ZIP", tools::makeZip({{"FILE_ID.DIZ", "First\r\nline two\r\n"}}));
  dir.write("FILES/SUB/B.ZIP", tools::makeZip({{"FILE_ID.DIZ", "Second"}}));
  dir.write("FILES/C.ZIP", tools::makeZip({{"README", "none"}}));
  dir.write("FILES/D.TXT", "text");
  dir.makeDir("WORK");
  testing::ProgramRun run;
  // Valgrind passes on korvo's own exit code unless it found errors, and then returns 99, so the
  // check for 0 covers both. Definite leaks count as errors here.
  run.wrapper = {"/usr/bin/valgrind", "--quiet", "--error-exitcode=99",
                 "--leak-check=full", "--errors-for-leak-kinds=definite"};
  run.program = testing::korvoBinary();
  run.args = {"FILES\\", "LIST.TXT", "/SUB", "/ANSI", "/S:LINE"};
  run.directory = dir.path();
  run.env = {{"TEMP", dir / "WORK"}, {"PATH", testing::binDirectory()}};
  const testing::ProgramResult result = testing::runProgram(run);
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(testing::withoutSummary(result.err), "");
  EXPECT_NE(dir.read("LIST.TXT").find("line two"), std::string::npos);
#endif
}

}  // namespace
}  // namespace korvo
