// The DOS machine's contract over both machines (the error codes, handles and
// find rules the catalogue relies on), and what only the in-memory machine
// stages: short reads, a full disk, attributes, its clock, its end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_dos.h"
#include "test_machines.h"

namespace korvo {
namespace {

using testing::MachineKind;

// Checks a DOS machine's file services by the codes, byte counts and names they give back. The
// parameterised Contract tests run each case on every machine kind, staging files through the test
// area and then calling the dos::Machine interface with paths relative to the current directory.
// The FakeDosTest cases drive the in-memory machine directly with full C: paths, setting its
// limits, attributes and clock before the call under test. Each test gets a fresh machine from its
// fixture, so no files, handles or clock settings carry over. Both groups list directories through
// the one helper, found.
class FakeDosTest : public ::testing::Test {
 protected:
  testing::FakeDos machine;  // this test's own DOS
};

// Collects names until a status other than kOk ends the search. A missing directory and a pattern
// without a match both give an empty list here, so tests that care about the difference call
// findFirst themselves.
std::vector<std::string> found(dos::Machine& machine, std::string_view pattern, std::uint8_t mask) {
  std::vector<std::string> names;
  dos::FindRecord search;
  dos::DirEntry entry;
  for (Error status = machine.findFirst(pattern, mask, search, entry); status == kOk;
       status = machine.findNext(search, entry)) {
    names.push_back(entry.name.str());
  }
  return names;
}

// The machine's contract, which both machines must keep alike: a catalogue
// test over the in-memory machine means what it says only while they do.
class Contract : public ::testing::TestWithParam<MachineKind> {
 protected:
  void SetUp() override { area = testing::makeTestMachine(GetParam()); }
  dos::Machine& machine() { return area->machine(); }
  std::unique_ptr<testing::TestMachine> area;
};

TEST_P(Contract, FileServicesAnswerWithTheDosCodes) {
  area->write("FILES\\GAME.ZIP", "data");
  area->write("FILES\\LOCKED.ZIP", "ro", true);
  area->makeDir("FILES\\SUB");
  dos::Machine& dos = machine();
  dos::Handle handle = -1;
  struct Case {
    const char* what;
    Error got, want;
  };
  // The calls run while the array is being built, in row order, so every row sees the effects of
  // those above it. All of them are meant to be refused, which leaves the staged files the same
  // for each row.
  const Case cases[] = {
      {"open missing", dos.openFile("FILES\\NONE.ZIP", handle), kFileNotFound},
      {"open in missing dir", dos.openFile("NONE\\GAME.ZIP", handle), kPathNotFound},
      {"open through a file", dos.openFile("FILES\\GAME.ZIP\\X", handle), kPathNotFound},
      {"open read-only", dos.openFile("FILES\\LOCKED.ZIP", handle), kAccessDenied},
      {"open directory", dos.openFile("FILES\\SUB", handle), kAccessDenied},
      {"open other drive", dos.openFile("D:\\GAME.ZIP", handle), kInvalidDrive},
      {"create read-only", dos.createFile("FILES\\LOCKED.ZIP", handle), kAccessDenied},
      {"create in missing dir", dos.createFile("NONE\\A", handle), kPathNotFound},
      {"rename onto existing", dos.renameFile("FILES\\GAME.ZIP", "FILES\\LOCKED.ZIP"),
       kAccessDenied},
      {"rename missing", dos.renameFile("FILES\\NONE", "FILES\\X"), kFileNotFound},
      {"delete read-only", dos.deleteFile("FILES\\LOCKED.ZIP"), kAccessDenied},
      {"delete directory", dos.deleteFile("FILES\\SUB"), kAccessDenied},
      {"delete missing", dos.deleteFile("FILES\\NONE"), kFileNotFound},
      {"close unopened", dos.closeFile(999), kInvalidHandle},
      {"directory of D:",
       [&dos] {
         // currentDirectory answers through a reference, so the lambda supplies a variable for it
         // and hands only the code to the table.
         ShortString directory;
         return dos.currentDirectory('D', directory);
       }(),
       kInvalidDrive},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
  // The refused rename must leave its source untouched, and none of the refused opens and creates
  // may leave a handle behind.
  EXPECT_EQ(area->read("FILES\\GAME.ZIP"), "data");
  EXPECT_EQ(area->openFiles(), 0u);
}

TEST_P(Contract, HandlesReadWriteAndSeekOneFile) {
  // Needed first: createFile does not make missing directories but fails with kPathNotFound.
  area->makeDir("FILES");
  dos::Machine& dos = machine();
  dos::Handle handle = -1;
  ASSERT_EQ(dos.createFile("FILES\\NEW.TXT", handle), kOk);
  std::uint32_t done = 0;
  ASSERT_EQ(dos.writeFile(handle, "hello", 5, done), kOk);
  // Offset 1 is the first "e" of "hello". The two bytes written there replace "el" in place, so
  // the length stays 5 and the file reads "hELlo".
  ASSERT_EQ(dos.seekFile(handle, 1), kOk);
  ASSERT_EQ(dos.writeFile(handle, "EL", 2, done), kOk);
  std::int64_t end = 0;
  ASSERT_EQ(dos.seekEnd(handle, end), kOk);
  EXPECT_EQ(end, 5);
  ASSERT_EQ(dos.closeFile(handle), kOk);
  EXPECT_EQ(area->read("FILES\\NEW.TXT"), "hELlo");
  ASSERT_EQ(dos.openFile("FILES\\..\\FILES\\.\\NEW.TXT", handle), kOk);
  char buffer[8] = {};
  // From offset 2 only three of the five bytes remain, so a request for 8 succeeds with done at 3.
  // Reading on at the end is no error either: the status is kOk and only done, now 0, tells it.
  ASSERT_EQ(dos.seekFile(handle, 2), kOk);
  ASSERT_EQ(dos.readFile(handle, buffer, 8, done), kOk);
  EXPECT_EQ(std::string(buffer, done), "Llo");
  ASSERT_EQ(dos.readFile(handle, buffer, 8, done), kOk);
  EXPECT_EQ(done, 0u);  // the end
  std::int64_t size = 0;
  ASSERT_EQ(dos.fileSize(handle, size), kOk);
  EXPECT_EQ(size, 5);
  ASSERT_EQ(dos.closeFile(handle), kOk);
  EXPECT_EQ(area->openFiles(), 0u);
}

TEST_P(Contract, FindFollowsTheWildcardFieldsAndTheAttributeMask) {
  area->write("F\\GAME.ZIP", "");
  area->write("F\\README", "");
  area->makeDir("F\\SUB");
  using Names = std::vector<std::string>;
  dos::Machine& dos = machine();
  // The lists are compared in order, so both machines must also deliver names in the same
  // sequence. Plain files match under each mask used here; directories and the dot entries appear
  // only with 0x10.
  EXPECT_EQ(found(dos, "F\\*.ZIP", 0x06), (Names{"GAME.ZIP"}));
  EXPECT_EQ(found(dos, "F\\*.*", 0x10), (Names{".", "..", "GAME.ZIP", "README", "SUB"}));
  EXPECT_EQ(found(dos, "F\\*.*", 0x06), (Names{"GAME.ZIP", "README"}));
  EXPECT_EQ(found(dos, "F\\*", 0x06), (Names{"README"}));  // "*" has a blank extension
  EXPECT_EQ(found(dos, "F\\G?ME.Z*", 0x00), (Names{"GAME.ZIP"}));
  dos::FindRecord search;
  dos::DirEntry entry;
  // A missing directory and a directory without a match have different codes.
  EXPECT_EQ(dos.findFirst("NONE\\*.*", 0x10, search, entry), kPathNotFound);
  EXPECT_EQ(dos.findFirst("F\\*.ARJ", 0x10, search, entry), kNoMoreFiles);
}

INSTANTIATE_TEST_SUITE_P(EachMachine, Contract, testing::kEachMachine, testing::machineParamName);

// What only the in-memory machine stages: short reads and a full disk, hidden
// and system attributes set at will, the root's find.
TEST_F(FakeDosTest, ReadLimitAndFullDiskComeOutShortWithoutError) {
  machine.writeFile("C:\\FILES\\NEW.TXT", "hELlo");
  machine.setCurrentDirectory("C:\\FILES");
  dos::Handle handle = -1;
  ASSERT_EQ(machine.openFile("\\FILES\\NEW.TXT", handle), kOk);
  char buffer[8] = {};
  std::uint32_t done = 0;
  // The limit cuts the request for 8 bytes to 2 and the file position moves by those 2, so the
  // unlimited read after it starts at offset 2.
  machine.readLimit = 2;
  ASSERT_EQ(machine.readFile(handle, buffer, 8, done), kOk);
  EXPECT_EQ(done, 2u);
  machine.readLimit.reset();
  ASSERT_EQ(machine.readFile(handle, buffer, 8, done), kOk);
  EXPECT_EQ(std::string(buffer, done), "Llo");
  // A full disk: the write comes out short, without error.
  machine.diskFree = 3;
  // Only 3 of the 5 bytes fit, yet the status is kOk: a caller notices a full disk only by
  // comparing done with the count it asked for.
  ASSERT_EQ(machine.writeFile(handle, "12345", 5, done), kOk);
  EXPECT_EQ(done, 3u);
  machine.closeFile(handle);
  ShortString current;
  ASSERT_EQ(machine.currentDirectory('C', current), kOk);
  // The answer carries no drive letter and ends in a backslash, although the directory was set
  // without one.
  EXPECT_EQ(current, "\\FILES\\");
}

TEST_F(FakeDosTest, FindFollowsTheWildcardFieldsAndTheAttributeMask) {
  machine.writeFile("C:\\F\\GAME.ZIP", "");
  machine.writeFile("C:\\F\\README", "");
  machine.writeFile("C:\\F\\HIDDEN.ZIP", "", kAttrHidden | kAttrArchive);
  machine.makeDir("C:\\F\\SUB");
  machine.makeDir("C:\\F\\SECRET", kAttrHidden);
  using Names = std::vector<std::string>;
  EXPECT_EQ(found(machine, "C:\\F\\*.ZIP", 0x06), (Names{"GAME.ZIP", "HIDDEN.ZIP"}));
  // HIDDEN.ZIP fits the pattern but 0x10 does not ask for hidden files. In the same way SECRET is
  // missing below: being a directory is not enough for a hidden one.
  EXPECT_EQ(found(machine, "C:\\F\\*.ZIP", 0x10), (Names{"GAME.ZIP"}));
  EXPECT_EQ(found(machine, "C:\\F\\*.*", 0x10), (Names{".", "..", "GAME.ZIP", "README", "SUB"}));
  EXPECT_EQ(found(machine, "C:\\F\\*", 0x06), (Names{"README"}));  // "*" has a blank extension
  EXPECT_EQ(found(machine, "C:\\F\\G?ME.Z*", 0x00), (Names{"GAME.ZIP"}));
  EXPECT_EQ(found(machine, "C:\\*.*", 0x10), (Names{"F"}));  // no dot entries in the root
  dos::FindRecord search;
  dos::DirEntry entry;
  EXPECT_EQ(machine.findFirst("C:\\NONE\\*.*", 0x10, search, entry), kPathNotFound);
  EXPECT_EQ(machine.findFirst("C:\\F\\*.ARJ", 0x10, search, entry), kNoMoreFiles);
}

TEST_F(FakeDosTest, TheClockMovesAcrossMidnightAndTheYearsEnd) {
  machine.setClock({1999, 12, 31, 5}, {23, 59, 59, 99});
  // The clock counts in hundredths of a second, so one step from 23:59:59.99 carries through every
  // field, and the weekday moves from 5 to 6.
  machine.advanceClock(1);
  const Date date = machine.getDate();
  const Time time = machine.getTime();
  EXPECT_EQ(date.year, 2000);
  EXPECT_EQ(date.month, 1);
  EXPECT_EQ(date.day, 1);
  EXPECT_EQ(date.weekday, 6);
  EXPECT_EQ(time.hour + time.minute + time.second + time.hundredths, 0);
  machine.setClock({2000, 2, 28, 1}, {23, 0, 0, 0});
  // 100 hundredths times 3600 seconds is one hour, from 23:00 to midnight.
  machine.advanceClock(100LL * 3600);
  EXPECT_EQ(machine.getDate().day, 29);  // 2000 is a leap year
}

TEST_F(FakeDosTest, ExitProgramCleansUpAndThrowsTheCode) {
  machine.writeFile("C:\\LIST.TXT", "old list");
  machine.writeFile("C:\\FILE_ID.DIZ", "user's own");
  // Frees the name for the archiver's file written next; the exit must put the user's file back
  // over that one.
  ASSERT_EQ(machine.setAsideUntilExit("C:\\FILE_ID.DIZ", "C:\\FILE_ID.BAK"), kOk);
  machine.writeFile("C:\\FILE_ID.DIZ", "an archiver's");
  dos::Handle handle = -1;
  dos::PendingKind kind = dos::PendingKind::kNew;
  // LIST.TXT exists, hence kReplacing. The pending file is left uncommitted on purpose, so the
  // exit has to drop it and keep the old list.
  ASSERT_EQ(machine.createPendingFile("C:\\LIST.TXT", handle, kind), kOk);
  EXPECT_EQ(kind, dos::PendingKind::kReplacing);
  machine.writeFile("C:\\WORK\\FILE_ID.DIZ", "left behind");
  machine.removeOnExit("C:\\WORK\\FILE_ID.DIZ");
  try {
    // The end of the program arrives as an exception, which lets the test go on and inspect the
    // disk after the cleanup.
    machine.exitProgram(7);
    FAIL() << "exitProgram returned";
  } catch (const testing::ProgramEnded& ended) {
    EXPECT_EQ(ended.code, 7);
  }
  EXPECT_EQ(machine.read("C:\\LIST.TXT"), "old list");
  EXPECT_EQ(machine.read("C:\\FILE_ID.DIZ"), "user's own");
  // Neither FILE_ID.BAK nor a remnant of the pending file may remain. WORK stays, since only the
  // file in it was registered for removal.
  EXPECT_EQ(machine.names("C:\\"), (std::vector<std::string>{"FILE_ID.DIZ", "LIST.TXT", "WORK"}));
  EXPECT_FALSE(machine.isFile("C:\\WORK\\FILE_ID.DIZ"));
}

}  // namespace
}  // namespace korvo
