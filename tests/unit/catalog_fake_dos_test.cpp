// The fake DOS itself: the error codes and find rules the catalogue tests rely
// on, checked against what dos.h documents.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_dos.h"

namespace korvo {
namespace {

class FakeDosTest : public ::testing::Test {
 protected:
  testing::FakeDos machine;  // this test's own DOS
};

std::vector<std::string> found(dos::Machine& machine, std::string_view pattern, std::uint8_t mask) {
  std::vector<std::string> names;
  dos::FindRecord search;
  dos::DirEntry entry;
  for (dos::Error status = machine.findFirst(pattern, mask, search, entry); status == dos::kOk;
       status = machine.findNext(search, entry)) {
    names.push_back(entry.name.str());
  }
  return names;
}

TEST_F(FakeDosTest, FileServicesAnswerWithTheDosCodes) {
  machine.writeFile("C:\\FILES\\GAME.ZIP", "data");
  machine.writeFile("C:\\FILES\\LOCKED.ZIP", "ro", dos::kAttrReadOnly);
  machine.makeDir("C:\\FILES\\SUB");
  dos::Handle handle = -1;
  struct Case {
    const char* what;
    dos::Error got, want;
  };
  const Case cases[] = {
      {"open missing", machine.openFile("C:\\FILES\\NONE.ZIP", handle), dos::kFileNotFound},
      {"open in missing dir", machine.openFile("C:\\NONE\\GAME.ZIP", handle), dos::kPathNotFound},
      {"open through a file", machine.openFile("C:\\FILES\\GAME.ZIP\\X", handle),
       dos::kPathNotFound},
      {"open read-only", machine.openFile("C:\\FILES\\LOCKED.ZIP", handle), dos::kAccessDenied},
      {"open directory", machine.openFile("C:\\FILES\\SUB", handle), dos::kAccessDenied},
      {"open other drive", machine.openFile("D:\\GAME.ZIP", handle), dos::kPathNotFound},
      {"create read-only", machine.createFile("C:\\FILES\\LOCKED.ZIP", handle), dos::kAccessDenied},
      {"create in missing dir", machine.createFile("C:\\NONE\\A", handle), dos::kPathNotFound},
      {"rename onto existing", machine.renameFile("C:\\FILES\\GAME.ZIP", "C:\\FILES\\LOCKED.ZIP"),
       dos::kAccessDenied},
      {"rename missing", machine.renameFile("C:\\FILES\\NONE", "C:\\FILES\\X"), dos::kFileNotFound},
      {"delete read-only", machine.deleteFile("C:\\FILES\\LOCKED.ZIP"), dos::kAccessDenied},
      {"delete directory", machine.deleteFile("C:\\FILES\\SUB"), dos::kAccessDenied},
      {"delete missing", machine.deleteFile("C:\\FILES\\NONE"), dos::kFileNotFound},
      {"close unopened", machine.closeFile(99), dos::kInvalidHandle},
      {"directory of D:",
       [this] {
         ShortString directory;
         return machine.currentDirectory('D', directory);
       }(),
       dos::kInvalidDrive},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
  EXPECT_EQ(machine.read("C:\\FILES\\GAME.ZIP"), "data");
  EXPECT_EQ(machine.openHandles(), 0u);
}

TEST_F(FakeDosTest, HandlesReadWriteAndSeekOneFileRelativeToTheCurrentDirectory) {
  machine.setCurrentDirectory("C:\\FILES");
  dos::Handle handle = -1;
  ASSERT_EQ(machine.createFile("new.txt", handle), dos::kOk);
  std::uint32_t done = 0;
  ASSERT_EQ(machine.writeFile(handle, "hello", 5, done), dos::kOk);
  ASSERT_EQ(machine.seekFile(handle, 1), dos::kOk);
  ASSERT_EQ(machine.writeFile(handle, "EL", 2, done), dos::kOk);
  std::int64_t end = 0;
  ASSERT_EQ(machine.seekEnd(handle, end), dos::kOk);
  EXPECT_EQ(end, 5);
  ASSERT_EQ(machine.closeFile(handle), dos::kOk);
  EXPECT_EQ(machine.read("C:\\FILES\\NEW.TXT"), "hELlo");
  EXPECT_EQ(machine.read("..\\FILES\\.\\NEW.TXT"), "hELlo");

  ASSERT_EQ(machine.openFile("\\FILES\\NEW.TXT", handle), dos::kOk);
  char buffer[8] = {};
  machine.readLimit = 2;
  ASSERT_EQ(machine.readFile(handle, buffer, 8, done), dos::kOk);
  EXPECT_EQ(done, 2u);
  machine.readLimit.reset();
  ASSERT_EQ(machine.readFile(handle, buffer, 8, done), dos::kOk);
  EXPECT_EQ(std::string(buffer, done), "Llo");
  // A full disk: the write comes out short, without error.
  machine.diskFree = 3;
  ASSERT_EQ(machine.writeFile(handle, "12345", 5, done), dos::kOk);
  EXPECT_EQ(done, 3u);
  machine.closeFile(handle);
  ShortString current;
  ASSERT_EQ(machine.currentDirectory('C', current), dos::kOk);
  EXPECT_EQ(current, "\\FILES\\");
}

TEST_F(FakeDosTest, FindFollowsTheWildcardFieldsAndTheAttributeMask) {
  machine.writeFile("C:\\F\\GAME.ZIP", "");
  machine.writeFile("C:\\F\\README", "");
  machine.writeFile("C:\\F\\HIDDEN.ZIP", "", dos::kAttrHidden | dos::kAttrArchive);
  machine.makeDir("C:\\F\\SUB");
  machine.makeDir("C:\\F\\SECRET", dos::kAttrHidden);
  using Names = std::vector<std::string>;
  EXPECT_EQ(found(machine, "C:\\F\\*.ZIP", 0x06), (Names{"GAME.ZIP", "HIDDEN.ZIP"}));
  EXPECT_EQ(found(machine, "C:\\F\\*.ZIP", 0x10), (Names{"GAME.ZIP"}));
  EXPECT_EQ(found(machine, "C:\\F\\*.*", 0x10), (Names{".", "..", "GAME.ZIP", "README", "SUB"}));
  EXPECT_EQ(found(machine, "C:\\F\\*", 0x06), (Names{"README"}));  // "*" has a blank extension
  EXPECT_EQ(found(machine, "C:\\F\\G?ME.Z*", 0x00), (Names{"GAME.ZIP"}));
  EXPECT_EQ(found(machine, "C:\\*.*", 0x10), (Names{"F"}));  // no dot entries in the root
  dos::FindRecord search;
  dos::DirEntry entry;
  EXPECT_EQ(machine.findFirst("C:\\NONE\\*.*", 0x10, search, entry), dos::kPathNotFound);
  EXPECT_EQ(machine.findFirst("C:\\F\\*.ARJ", 0x10, search, entry), dos::kNoMoreFiles);
}

TEST_F(FakeDosTest, TheClockMovesAcrossMidnightAndTheYearsEnd) {
  machine.setClock({1999, 12, 31, 5}, {23, 59, 59, 99});
  machine.advanceClock(1);
  const dos::Date date = machine.getDate();
  const dos::Time time = machine.getTime();
  EXPECT_EQ(date.year, 2000);
  EXPECT_EQ(date.month, 1);
  EXPECT_EQ(date.day, 1);
  EXPECT_EQ(date.weekday, 6);
  EXPECT_EQ(time.hour + time.minute + time.second + time.hundredths, 0);
  machine.setClock({2000, 2, 28, 1}, {23, 0, 0, 0});
  machine.advanceClock(100LL * 3600);
  EXPECT_EQ(machine.getDate().day, 29);  // 2000 is a leap year
}

TEST_F(FakeDosTest, ExitProgramCleansUpAndThrowsTheCode) {
  machine.writeFile("C:\\LIST.TXT", "old list");
  machine.writeFile("C:\\FILE_ID.DIZ", "user's own");
  ASSERT_EQ(machine.setAsideUntilExit("C:\\FILE_ID.DIZ", "C:\\FILE_ID.BAK"), dos::kOk);
  machine.writeFile("C:\\FILE_ID.DIZ", "an archiver's");
  dos::Handle handle = -1;
  dos::PendingKind kind = dos::PendingKind::kNew;
  ASSERT_EQ(machine.createPendingFile("C:\\LIST.TXT", handle, kind), dos::kOk);
  EXPECT_EQ(kind, dos::PendingKind::kReplacing);
  machine.writeFile("C:\\WORK\\FILE_ID.DIZ", "left behind");
  machine.removeOnExit("C:\\WORK\\FILE_ID.DIZ");
  try {
    machine.exitProgram(7);
    FAIL() << "exitProgram returned";
  } catch (const testing::ProgramEnded& ended) {
    EXPECT_EQ(ended.code, 7);
  }
  EXPECT_EQ(machine.read("C:\\LIST.TXT"), "old list");
  EXPECT_EQ(machine.read("C:\\FILE_ID.DIZ"), "user's own");
  EXPECT_EQ(machine.names("C:\\"), (std::vector<std::string>{"FILE_ID.DIZ", "LIST.TXT", "WORK"}));
  EXPECT_FALSE(machine.isFile("C:\\WORK\\FILE_ID.DIZ"));
}

}  // namespace
}  // namespace korvo
