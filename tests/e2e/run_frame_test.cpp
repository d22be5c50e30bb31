// End-to-end: the run frame of korvo (start, refusals, description files,
// WorkDir, the empty list) run as the built program in a temporary tree.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "host/host_path.h"
#include "support/korvo_run.h"

namespace korvo {
namespace {

using testing::maskCreationTime;
using testing::plainHeader;
using testing::runKorvo;
using testing::TempDir;
using testing::usageText;

// The text a normal run prints first. It is compared as a prefix, since the rest of the output, up
// to its closing " s", may differ between runs. The first line ends in \n\r, in that order.
const std::string kNormalEnd = "Vorgang läuft!\n\rAlles klar gegangen!\n";

// Both calls exit with 0, as a normal run does, so only the usage text and the untouched files
// show that no work was done.
TEST(RunFrame, FewerThanTwoParametersShowTheUsageAndTouchNothing) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, std::vector<std::string>{"C:\\FILES\\"}}) {
    TempDir dir;
    dir.write("FILE_ID.DIZ", "mine");
    const auto result = runKorvo(dir.path(), args);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, usageText());
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(dir.read("FILE_ID.DIZ"), "mine");
    EXPECT_FALSE(dir.exists("file_id.di$"));
  }
}

// The refusal also exits with 0; the usage text, here with the list name in it, and the unchanged
// files are what show it. MyList.txt must be matched to MYLIST.TXT although the case differs.
TEST(RunFrame, AnExistingListIsRefusedWithoutOverwriteAndRebuiltWithIt) {
  TempDir dir;
  dir.write("FILE_ID.DIZ", "mine");
  dir.write("MYLIST.TXT", "old list");
  auto result = runKorvo(dir.path(), {".\\", "MyList.txt"});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.out, usageText("MyList.txt"));
  EXPECT_EQ(dir.read("MYLIST.TXT"), "old list");
  EXPECT_EQ(dir.read("FILE_ID.DIZ"), "mine");
  EXPECT_FALSE(dir.exists("file_id.di$"));

  // With /O a list Korvo wrote is rebuilt.
  dir.write("MYLIST.TXT", std::string(79, '\xCD') + "\r\n old list");
  result = runKorvo(dir.path(), {".\\", "MyList.txt", "/o"});
  EXPECT_EQ(result.exitCode, 0) << result.out;
  // 812 bytes is the size of a list without archives. The old content had 79 + 2 + 9 = 90 bytes,
  // so this size shows that the file was replaced, not extended or left.
  EXPECT_EQ(dir.read("MYLIST.TXT").size(), 812u);
  EXPECT_EQ(dir.read("FILE_ID.DIZ"), "mine");
}

// Write protection gives exit code 1 with and without /O. The content "locked" is no Korvo list
// either, so this error must win over both the usage text and the refusal with 80.
TEST(RunFrame, AReadOnlyListCannotBeCreated) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{".\\", "LIST.TXT"},
        std::vector<std::string>{".\\", "LIST.TXT", "/O"}}) {
    TempDir dir;
    dir.write("LIST.TXT", "locked");
    chmod((dir / "LIST.TXT").c_str(), 0444);
    dir.write("FILE_ID.DIZ", "mine");
    const auto result = runKorvo(dir.path(), args);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out, "Fehler bei Ausgabe in Datei!\n");
    EXPECT_EQ(dir.read("LIST.TXT"), "locked");
    EXPECT_EQ(dir.read("FILE_ID.DIZ"), "mine");
  }
}

TEST(RunFrame, TheCurrentDirectoryDescriptionIsMovedAsideAndBack) {
  TempDir dir;
  // Left over from an interrupted run: renamed back at the end.
  dir.write("file_id.di$", "earlier");
  // There is no FILE_ID.DIZ to move aside at the start, yet the rename at the end still takes
  // place and turns the leftover into one.
  auto result = runKorvo(dir.path(), {".\\", "LIST.TXT"});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(dir.read("FILE_ID.DIZ"), "earlier");
  EXPECT_FALSE(dir.exists("file_id.di$"));

  // Both at once: the rename at start fails with 5 and nothing changes.
  dir.write("file_id.di$", "second");
  result = runKorvo(dir.path(), {".\\", "OTHER.TXT"});
  EXPECT_EQ(result.exitCode, 5);
  EXPECT_NE(result.out.find('5'), std::string::npos) << result.out;
  EXPECT_EQ(dir.read("FILE_ID.DIZ"), "earlier");
  EXPECT_EQ(dir.read("file_id.di$"), "second");
  // This name was not used before, so its absence shows that the run ended before it created a
  // list.
  EXPECT_FALSE(dir.exists("OTHER.TXT"));
}

// The current directory's description comes back from file_id.di$, but the work directory's stays
// under FILE_ID.DI$ after the run. That leftover is what blocks the second run below.
TEST(RunFrame, TheWorkDirDescriptionIsMovedAsideForGood) {
  TempDir dir;
  dir.write("tmp/FILE_ID.DIZ", "old work");
  auto result = runKorvo(dir.path(), {".\\", "LIST.TXT"}, dir / "tmp");
  EXPECT_EQ(result.exitCode, 0) << result.out;
  EXPECT_EQ(dir.read("tmp/FILE_ID.DI$"), "old work");
  EXPECT_FALSE(dir.exists("tmp/FILE_ID.DIZ"));

  // A second one cannot be moved: exit 1, and no list is left behind.
  dir.write("tmp/FILE_ID.DIZ", "new work");
  // A new list name is needed here: without /O the LIST.TXT of the first run would be refused with
  // the usage text and exit code 0.
  result = runKorvo(dir.path(), {".\\", "LIST2.TXT"}, dir / "tmp");
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.out, "Fehler bei Ausgabe in Datei!\n");
  EXPECT_FALSE(dir.exists("LIST2.TXT"));
  EXPECT_EQ(dir.read("tmp/FILE_ID.DIZ"), "new work");
}

TEST(RunFrame, TempComesBeforeTmp) {
  TempDir dir;
  dir.write("a/FILE_ID.DIZ", "in a");
  dir.write("b/FILE_ID.DIZ", "in b");
  // TEMP wins: only its description is moved aside.
  auto result = runKorvo(dir.path(), {".\\", "L1.TXT"}, dir / "a", dir / "b");
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_TRUE(dir.exists("a/FILE_ID.DI$"));
  EXPECT_TRUE(dir.exists("b/FILE_ID.DIZ"));
  // TMP alone, in DOS form.
  result = runKorvo(dir.path(), {".\\", "L2.TXT"}, "", "B");
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_TRUE(dir.exists("b/FILE_ID.DI$"));
}

TEST(RunFrame, TheEmptyRunWritesHeaderPlaceholderAndTrailer) {
  TempDir dir;
  dir.makeDir("files");
  // Relative host form stays relative; absolute host form becomes C:\...
  const std::string absolute = dir.path() + "/files/";
  const std::string absoluteDos = host::dosPathOf(absolute).str();
  // All three forms write the same LIST.TXT, so /O is needed from the second pass on. Either slash
  // must print as FILES\*.*, the absolute form as its DOS path.
  for (const std::string& typed : {std::string("files/"), std::string("files\\"), absolute}) {
    const auto result = runKorvo(dir.path(), {typed, "LIST.TXT", "/O"});
    EXPECT_EQ(result.exitCode, 0) << typed;
    EXPECT_TRUE(result.out.starts_with(kNormalEnd)) << result.out;
    EXPECT_TRUE(result.out.ends_with(" s\n")) << result.out;
    const std::string list = dir.read("LIST.TXT");
    // The size does not depend on the length of the search specification: 810 bytes of header and
    // 2 for the last line end.
    ASSERT_EQ(list.size(), 812u) << typed;
    const std::string searchSpec = typed == absolute ? absoluteDos + "*.*" : "FILES\\*.*";
    // The creation time is masked because it changes with each run. With no archive found, the
    // date range shows this fixed pair.
    EXPECT_EQ(maskCreationTime(list),
              plainHeader("0", "0.00", "31.15.43 - 00.00.44", searchSpec) + "\r\n")
        << typed;
  }
}

TEST(RunFrame, TheEmptyAnsiListHasColoursAndItsResetTrailer) {
  TempDir dir;
  dir.makeDir("nowhere");
  const auto result = runKorvo(dir.path(), {"NOWHERE\\", "LIST.TXT", "/ANSI"});
  EXPECT_EQ(result.exitCode, 0);
  const std::string list = dir.read("LIST.TXT");
  // The header again takes 810 bytes; the trailer is 7 bytes of colour reset and 2 of line end, so
  // 819 in place of the plain list's 812.
  ASSERT_EQ(list.size(), 819u);
  EXPECT_TRUE(list.starts_with("\x1B[1;40;1;34m"));
  EXPECT_TRUE(list.ends_with("\x1B[0;37m\r\n"));
  EXPECT_NE(list.find(" total archives   : \x1B[1;36m0\x1B[0;36m\r\n"), std::string::npos);
  EXPECT_NE(list.find(" scanning for     : \x1B[1;36mNOWHERE\\*.*\x1B[0;36m\r\n"),
            std::string::npos);
  EXPECT_NE(list.find("31.15.43 - 00.00.44"), std::string::npos);
}

TEST(RunFrame, ALongSearchSpecificationIsCutSoTheHeaderFits) {
  TempDir dir;
  // The directory part fits its 67 characters; the pattern is what is long.
  const std::string searchSpec = "C:\\" + std::string(240, 'X') + ".*";
  const auto result = runKorvo(dir.path(), {searchSpec, "LIST.TXT", "/ANSI"});
  EXPECT_EQ(result.exitCode, 0);
  const std::string list = dir.read("LIST.TXT");
  ASSERT_EQ(list.size(), 819u);
  // Line 6 keeps its colour and line end; the frame line follows before byte 810.
  const std::size_t line6 = list.find(" scanning for     : ");
  ASSERT_NE(line6, std::string::npos);
  const std::size_t end = list.find("\x1B[0;36m\r\n", line6);
  ASSERT_NE(end, std::string::npos);
  // The whole line is 255 bytes, 9 of them the closing colour and line end. Of the 246 before, 20
  // are the label and 7 the colour, which leaves 219 of the 245 characters typed.
  EXPECT_EQ(end - line6, 255u - 9u);
  EXPECT_LT(list.rfind(std::string(79, '\xCD')), 810u);
}

// On Linux /dev/full can be opened, but writes to it fail for lack of space. The run must still
// print its normal end and exit with 0.
TEST(RunFrame, UnexaminedListWritesDoNotStopTheRun) {
  TempDir dir;
  const auto result = runKorvo(dir.path(), {".\\", "C:\\DEV\\FULL", "/O"});
  EXPECT_EQ(result.exitCode, 0) << result.out;
  EXPECT_TRUE(result.out.starts_with(kNormalEnd)) << result.out;
}

}  // namespace
}  // namespace korvo
