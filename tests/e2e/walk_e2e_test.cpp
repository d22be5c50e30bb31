// End-to-end: korvo over a small tree with fake archivers, the list compared
// byte for byte for each switch.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/fake_archivers.h"
#include "support/korvo_run.h"

namespace korvo {
namespace {

using testing::FakeArchivers;
using testing::ListEntry;
using testing::plainEntry;
using testing::sizeField;
using testing::maskCreationTime;
using testing::plainHeader;
using testing::TempDir;

// The assertion needs a void function, and a failure leaves only setTime, so the path in the
// message tells which file it was.
void setTime(const std::string& path, int year, int month, int day, int hour, int minute) {
  ASSERT_TRUE(testing::setModificationTime(path, year, month, day, hour, minute)) << path;
}

std::string spaces(std::size_t n) { return std::string(n, ' '); }

// Each test gets its own tree and fakes. A test calls run with its switches and compares list()
// with a header and the ListEntry members below, which repeat by hand what SetUp puts on disk; a
// change to a size, time or description there must be made in both places.
class Walk : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.makeDir("work");
    // Has to precede the addArchive calls, which write into fakes.descriptions.
    fakes = testing::makeFakeArchivers(dir.path(), dir / "work");
    // GAME.ZIP and DEMO.ARJ share one time, so the DEMO, GAME order the tests expect cannot come
    // from the dates.
    addArchive("files/GAME.ZIP", "zipdata", "Great Game v1.0\r\nFor DOS\r\n", 1995, 7, 3, 14, 28);
    addArchive("files/DEMO.ARJ", "arj", "A demo", 1995, 7, 3, 14, 28);
    addArchive("files/NODESC.ZIP", "nodesc", "", 1996, 2, 28, 21, 7, false);
    // No expected list or program log has this file: it stands for a file that is no archive.
    addArchive("files/README.TXT", "text", "", 1995, 1, 1, 0, 0, false);
    addArchive("files/.hidden.zip", "hid", "Hidden one", 1996, 1, 1, 12, 0);
    addArchive("files/sub/INNER.ZIP", "inner", "Inner disk", 2005, 1, 2, 0, 0);
    // Its directory starts with a dot, and the /SUB lists expect five entries without it.
    addArchive("files/.dotdir/X.ZIP", "x", "never", 1995, 1, 1, 0, 0);
  }
  // With hasDescription false no description file is made at all, which is not the same as an
  // empty description: that makes a file of zero bytes.
  void addArchive(const std::string& path, const std::string& bytes,
                  const std::string& description, int year, int month, int day, int hour,
                  int minute, bool hasDescription = true) {
    dir.write(path, bytes);
    setTime(dir / path, year, month, day, hour, minute);
    if (hasDescription) {
      std::string base = path.substr(path.rfind('/') + 1);
      // The archivers are started with the DOS name, as the log lines in the first test show, so
      // the description is filed under the alias and not under the host name.
      if (base == ".hidden.zip") base = "HIDDEN~1.ZIP";
      testing::writeHostFile(fakes.descriptions + "/" + base, description);
    }
  }
  // A test may call this several times. Each call names the same LIST.TXT, and the expected lists
  // hold the entries of the latest run only, so list() has to be read before the next run.
  testing::ProgramResult run(std::vector<std::string> switches) {
    std::vector<std::string> args = {"FILES\\", "LIST.TXT", "/O"};
    args.insert(args.end(), switches.begin(), switches.end());
    return testing::runKorvo(dir.path(), args, dir / "work", "", fakes.binDir);
  }
  // The creation time differs from run to run and would spoil a byte comparison.
  std::string list() { return maskCreationTime(dir.read("LIST.TXT")); }

  TempDir dir;
  FakeArchivers fakes;
  // Descriptions are centred in 79 columns, rounded down: "A demo" has 6 characters, and (79 - 6)
  // / 2 gives 36 spaces.
  const ListEntry demo{"DEMO.ARJ", "3", "03.07.95", "14:28", spaces(36) + "A demo\r\n"};
  // The longest line sets the indent for the whole block: 15 characters give (79 - 15) / 2 = 32,
  // and "For DOS" gets 32 too. The line end after "For DOS" opens a third, empty line, which is
  // indented as well.
  const ListEntry game{"GAME.ZIP", "7", "03.07.95", "14:28",
                      spaces(32) + "Great Game v1.0\r\n" + spaces(32) + "For DOS\r\n" +
                          spaces(32) + "\r\n"};
  const ListEntry hidden{"HIDDEN~1.ZIP", "3", "01.01.96", "12:00",
                        spaces(34) + "Hidden one\r\n"};
  const ListEntry nodesc{"NODESC.ZIP", "6", "28.02.96", "21:07",
                        spaces(26) + "Archiv has no description!\r\n"};
  const ListEntry inner{"INNER.ZIP", "5", "02.01.05", "00:00", spaces(34) + "Inner disk\r\n"};
};

// The hidden file sorts as HIDDEN~1.ZIP, between GAME and NODESC; its host name begins with a dot
// and would sort first. The header's dates are the oldest and newest of the listed files.
TEST_F(Walk, WithoutSwitchesListsTheTopDirectoryInDosNameOrder) {
  const auto result = run({});
  ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
  EXPECT_EQ(list(), plainHeader("4", "0.00", "03.07.95 - 28.02.96", "FILES\\*.*") +
                        plainEntry(demo, "", false) + plainEntry(game, "", false) +
                        plainEntry(hidden, "", false) + plainEntry(nodesc, "", false) + "\r\n");
  // The fakes saw exactly the dispatch tails, in the walk's order.
  const std::string second = testing::readLogLines(fakes).at(1);
  // The work directory is taken from the log itself. The second line is PKUNZIP's, where it is the
  // last field; the ARJ line ends in FILE_ID.DIZ instead. The comparison thus proves that all four
  // starts got the same directory.
  const std::string w = second.substr(second.rfind('|') + 1);
  EXPECT_EQ(testing::readLogLines(fakes),
            (std::vector<std::string>{"ARJ.EXE|e|FILES\\DEMO.ARJ|" + w + "|FILE_ID.DIZ",
                                      "PKUNZIP.EXE|FILES\\GAME.ZIP|FILE_ID.DIZ|" + w,
                                      "PKUNZIP.EXE|FILES\\HIDDEN~1.ZIP|FILE_ID.DIZ|" + w,
                                      "PKUNZIP.EXE|FILES\\NODESC.ZIP|FILE_ID.DIZ|" + w}))
      << w;
}

TEST_F(Walk, SubdirectoriesFollowTheirParentsFilesWithPathLines) {
  auto result = run({"/SUB"});
  ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
  const std::string top = "FILES\\";
  EXPECT_EQ(list(), plainHeader("5", "0.00", "03.07.95 - 02.01.05", "FILES\\*.*") +
                        plainEntry(demo, top, true) + plainEntry(game, top, true) +
                        plainEntry(hidden, top, true) + plainEntry(nodesc, top, true) +
                        plainEntry(inner, "FILES\\SUB\\", true) + "\r\n");
  // /SUB:NO still enters the subdirectories, so the count stays 5 and INNER.ZIP still sets the
  // newest date; only the path lines go.
  result = run({"/SUB:NO"});
  ASSERT_EQ(result.exitCode, 0);
  EXPECT_EQ(list(), plainHeader("5", "0.00", "03.07.95 - 02.01.05", "FILES\\*.*") +
                        plainEntry(demo, "", false) + plainEntry(game, "", false) +
                        plainEntry(hidden, "", false) + plainEntry(nodesc, "", false) +
                        plainEntry(inner, "", false) + "\r\n");
}

TEST_F(Walk, NoEmptyAndTheSearchWordFilterTheList) {
  auto result = run({"/NOEMPTY"});
  ASSERT_EQ(result.exitCode, 0);
  EXPECT_EQ(list(), plainHeader("3", "0.00", "03.07.95 - 01.01.96", "FILES\\*.*") +
                        plainEntry(demo, "", false) + plainEntry(game, "", false) +
                        plainEntry(hidden, "", false) + "\r\n");
  // Both the switch letter and the word are in lower case, yet "Great Game" is found.
  result = run({"/s:game", "/SUB"});
  ASSERT_EQ(result.exitCode, 0);
  EXPECT_EQ(list(), plainHeader("1", "0.00", "03.07.95 - 03.07.95", "FILES\\*.*") +
                        plainEntry(game, "FILES\\", true) + "\r\n");
  // A zero-byte description qualifies without a search word, not with one.
  testing::writeHostFile(fakes.descriptions + "/DEMO.ARJ", "");
  result = run({"/S:DEMO"});
  // DEMO.ARJ does not match by its file name, so only the description is searched. With nothing
  // listed the dates keep their extremes as signed 16-bit DOS dates: 0x7FFF reads as day 31, month
  // 15, 2043, and 0x8000 as day 0, month 0, 2044.
  EXPECT_EQ(list(), plainHeader("0", "0.00", "31.15.43 - 00.00.44", "FILES\\*.*") + "\r\n");
}

TEST_F(Walk, AnsiListsCarryTheColoursInEveryPiece) {
  const auto result = run({"/ANSI", "/NOEMPTY", "/S:demo"});
  ASSERT_EQ(result.exitCode, 0);
  const std::string bytes = dir.read("LIST.TXT");
  const std::string entry =
      " \xFE file: \x1B[1;36mDEMO.ARJ    \x1B[0;36m size: \x1B[1;36m" + sizeField("3") +
      "bytes  \x1B[0;36mdate: \x1B[1;36m03.07.95\x1B[0;36m  time: \x1B[1;36m14:28\x1B[0;36m "
      "\xFE\r\n\x1B[0;37m\r\n" +
      spaces(36) + "A demo\r\n\x1B[1;34m" + std::string(79, '\xC4') + "\x1B[0;36m\r\n";
  // The header takes the first 810 bytes and is not compared here. substr throws when it starts
  // past the end, so a short list has to stop the test first.
  ASSERT_GE(bytes.size(), 810u);
  EXPECT_EQ(bytes.substr(810), entry + "\x1B[0;37m\r\n");
}

TEST_F(Walk, ExeFilesAreProbedOnlyWithExe) {
  addArchive("files/SETUP.EXE", "sfx", "Self-extracting", 1997, 5, 5, 5, 5);
  // The false matters: without a description file no step finds anything, and the probe runs to
  // its end.
  addArchive("files/PLAIN.EXE", "mz", "", 1997, 5, 5, 5, 5, false);
  auto result = run({"/EXE", "/NOEMPTY", "/S:SELF"});
  ASSERT_EQ(result.exitCode, 0);
  const ListEntry setup{"SETUP.EXE", "3", "05.05.97", "05:05", spaces(32) + "Self-extracting\r\n"};
  EXPECT_EQ(list(), plainHeader("1", "0.00", "05.05.97 - 05.05.97", "FILES\\*.*") +
                        plainEntry(setup, "", false) + "\r\n");
  // PLAIN.EXE went through all seven probe steps; SETUP.EXE stopped at PKUNZIP.
  int plainStarts = 0, setupStarts = 0;
  // Each log line is one program start and adds 0 or 1 to a counter, however often the name occurs
  // in it.
  for (const std::string& line : testing::readLogLines(fakes)) {
    plainStarts += line.find("PLAIN.EXE") != std::string::npos;
    setupStarts += line.find("SETUP.EXE") != std::string::npos;
  }
  EXPECT_EQ(plainStarts, 7);
  EXPECT_EQ(setupStarts, 1);
  // With BSA started the file counts as an archive without description...
  result = run({"/EXE"});
  EXPECT_NE(list().find("PLAIN.EXE"), std::string::npos);
  // ...which /EXE:NOEMPTY drops.
  result = run({"/EXE:NOEMPTY"});
  EXPECT_EQ(list().find("PLAIN.EXE"), std::string::npos);
  EXPECT_NE(list().find("SETUP.EXE"), std::string::npos);
  // Without /EXE no EXE file is listed.
  result = run({});
  EXPECT_EQ(list().find(".EXE"), std::string::npos);
}

TEST_F(Walk, LargeSizesAndDatesFrom2044OnAreKeptTrue) {
  const std::string big = dir / "files/sub/BIG.ZIP";
  dir.write("files/sub/BIG.ZIP", "");
  // Extending an empty file gives it the size without writing 3 GB. 3,000,000,000 is above
  // 2,147,483,647, the largest signed 32-bit number. The time is set afterwards because truncate
  // changes it.
  ASSERT_EQ(truncate(big.c_str(), 3000000000LL), 0);
  setTime(big, 2050, 6, 1, 10, 0);
  testing::writeHostFile(fakes.descriptions + "/BIG.ZIP", "Big one");
  const auto result = run({"/SUB:NO", "/S:ONE"});
  ASSERT_EQ(result.exitCode, 0);
  const ListEntry bigEntry{"BIG.ZIP", "3000000000", "01.06.50", "10:00",
                          spaces(36) + "Big one\r\n"};
  // The 2050 date has its top bit set: it is the oldest, not the newest.
  EXPECT_EQ(list(), plainHeader("2", "2929.69", "01.06.50 - 01.01.96", "FILES\\*.*") +
                        plainEntry(hidden, "", false) + plainEntry(bigEntry, "", false) + "\r\n");
}

TEST_F(Walk, ADirectoryWhoseStringWouldPass67IsNotEntered) {
  // FILES\ + 8.3 names: 6 + 7 x 9 = 69 characters at the seventh level.
  std::string path = "files";
  for (int level = 1; level <= 7; ++level) {
    // Eight characters, so each name is its own DOS name, and a separator makes nine. Level six
    // comes to 6 + 6 x 9 = 60 characters and is still entered.
    path += "/LEVEL" + std::to_string(level) + "AB";
    addArchive(path + "/DEEP" + std::to_string(level) + ".ZIP", "deep",
               "level " + std::to_string(level), 1995, 1, 1, 0, 0);
  }
  // The search word leaves out SetUp's archives, none of which has "level" in its description.
  const auto result = run({"/SUB", "/S:LEVEL"});
  ASSERT_EQ(result.exitCode, 0);
  const std::string bytes = list();
  int entries = 0;
  // "DEEP" stands once in each entry, in the file name; the path lines hold only LEVEL names, so
  // the hits equal the entries.
  for (std::size_t at = bytes.find("DEEP"); at != std::string::npos;
       at = bytes.find("DEEP", at + 1)) {
    ++entries;
  }
  EXPECT_EQ(entries, 6);
  // The lower case picks out the description, since directory names are written as LEVEL.
  EXPECT_EQ(bytes.find("level 7"), std::string::npos);
}

}  // namespace
}  // namespace korvo
