// The fake DOS itself: the error codes and find rules the catalogue tests rely
// on, checked against what dos.h documents.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_dos.h"

namespace korvo {
namespace {

using testing::fakeDos;

class FakeDosTest : public ::testing::Test {
 protected:
  void SetUp() override { fakeDos().reset(); }
  void TearDown() override { fakeDos().reset(); }
};

std::vector<std::string> found(std::string_view pattern, std::uint8_t mask) {
  std::vector<std::string> names;
  dos::FindRecord search;
  dos::DirEntry entry;
  for (dos::Error status = dos::findFirst(pattern, mask, search, entry); status == dos::kOk;
       status = dos::findNext(search, entry)) {
    names.push_back(entry.name.str());
  }
  return names;
}

TEST_F(FakeDosTest, FileServicesAnswerWithTheDosCodes) {
  fakeDos().writeFile("C:\\FILES\\GAME.ZIP", "data");
  fakeDos().writeFile("C:\\FILES\\LOCKED.ZIP", "ro", dos::kAttrReadOnly);
  fakeDos().makeDir("C:\\FILES\\SUB");
  dos::Handle handle = -1;
  struct Case {
    const char* what;
    dos::Error got, want;
  };
  const Case cases[] = {
      {"open missing", dos::openFile("C:\\FILES\\NONE.ZIP", handle), dos::kFileNotFound},
      {"open in missing dir", dos::openFile("C:\\NONE\\GAME.ZIP", handle), dos::kPathNotFound},
      {"open through a file", dos::openFile("C:\\FILES\\GAME.ZIP\\X", handle),
       dos::kPathNotFound},
      {"open read-only", dos::openFile("C:\\FILES\\LOCKED.ZIP", handle), dos::kAccessDenied},
      {"open directory", dos::openFile("C:\\FILES\\SUB", handle), dos::kAccessDenied},
      {"open other drive", dos::openFile("D:\\GAME.ZIP", handle), dos::kPathNotFound},
      {"create read-only", dos::createFile("C:\\FILES\\LOCKED.ZIP", handle), dos::kAccessDenied},
      {"create in missing dir", dos::createFile("C:\\NONE\\A", handle), dos::kPathNotFound},
      {"rename onto existing", dos::renameFile("C:\\FILES\\GAME.ZIP", "C:\\FILES\\LOCKED.ZIP"),
       dos::kAccessDenied},
      {"rename missing", dos::renameFile("C:\\FILES\\NONE", "C:\\FILES\\X"), dos::kFileNotFound},
      {"delete read-only", dos::deleteFile("C:\\FILES\\LOCKED.ZIP"), dos::kAccessDenied},
      {"delete directory", dos::deleteFile("C:\\FILES\\SUB"), dos::kAccessDenied},
      {"delete missing", dos::deleteFile("C:\\FILES\\NONE"), dos::kFileNotFound},
      {"close unopened", dos::closeFile(99), dos::kInvalidHandle},
      {"directory of D:", [] {
         ShortString directory;
         return dos::currentDirectory('D', directory);
       }(),
       dos::kInvalidDrive},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
  EXPECT_EQ(fakeDos().read("C:\\FILES\\GAME.ZIP"), "data");
  EXPECT_EQ(fakeDos().openHandles(), 0u);
}

TEST_F(FakeDosTest, HandlesReadWriteAndSeekOneFileRelativeToTheCurrentDirectory) {
  fakeDos().setCurrentDirectory("C:\\FILES");
  dos::Handle handle = -1;
  ASSERT_EQ(dos::createFile("new.txt", handle), dos::kOk);
  std::uint32_t done = 0;
  ASSERT_EQ(dos::writeFile(handle, "hello", 5, done), dos::kOk);
  ASSERT_EQ(dos::seekFile(handle, 1), dos::kOk);
  ASSERT_EQ(dos::writeFile(handle, "EL", 2, done), dos::kOk);
  std::int64_t end = 0;
  ASSERT_EQ(dos::seekEnd(handle, end), dos::kOk);
  EXPECT_EQ(end, 5);
  ASSERT_EQ(dos::closeFile(handle), dos::kOk);
  EXPECT_EQ(fakeDos().read("C:\\FILES\\NEW.TXT"), "hELlo");
  EXPECT_EQ(fakeDos().read("..\\FILES\\.\\NEW.TXT"), "hELlo");

  ASSERT_EQ(dos::openFile("\\FILES\\NEW.TXT", handle), dos::kOk);
  char buffer[8] = {};
  fakeDos().readLimit = 2;
  ASSERT_EQ(dos::readFile(handle, buffer, 8, done), dos::kOk);
  EXPECT_EQ(done, 2u);
  fakeDos().readLimit.reset();
  ASSERT_EQ(dos::readFile(handle, buffer, 8, done), dos::kOk);
  EXPECT_EQ(std::string(buffer, done), "Llo");
  // A full disk: the write comes out short, without error.
  fakeDos().diskFree = 3;
  ASSERT_EQ(dos::writeFile(handle, "12345", 5, done), dos::kOk);
  EXPECT_EQ(done, 3u);
  dos::closeFile(handle);
  ShortString current;
  ASSERT_EQ(dos::currentDirectory('C', current), dos::kOk);
  EXPECT_EQ(current, "\\FILES\\");
}

TEST_F(FakeDosTest, FindFollowsTheWildcardFieldsAndTheAttributeMask) {
  fakeDos().writeFile("C:\\F\\GAME.ZIP", "");
  fakeDos().writeFile("C:\\F\\README", "");
  fakeDos().writeFile("C:\\F\\HIDDEN.ZIP", "", dos::kAttrHidden | dos::kAttrArchive);
  fakeDos().makeDir("C:\\F\\SUB");
  fakeDos().makeDir("C:\\F\\SECRET", dos::kAttrHidden);
  using Names = std::vector<std::string>;
  EXPECT_EQ(found("C:\\F\\*.ZIP", 0x06), (Names{"GAME.ZIP", "HIDDEN.ZIP"}));
  EXPECT_EQ(found("C:\\F\\*.ZIP", 0x10), (Names{"GAME.ZIP"}));
  EXPECT_EQ(found("C:\\F\\*.*", 0x10), (Names{".", "..", "GAME.ZIP", "README", "SUB"}));
  EXPECT_EQ(found("C:\\F\\*", 0x06), (Names{"README"}));  // "*" has a blank extension
  EXPECT_EQ(found("C:\\F\\G?ME.Z*", 0x00), (Names{"GAME.ZIP"}));
  EXPECT_EQ(found("C:\\*.*", 0x10), (Names{"F"}));  // no dot entries in the root
  dos::FindRecord search;
  dos::DirEntry entry;
  EXPECT_EQ(dos::findFirst("C:\\NONE\\*.*", 0x10, search, entry), dos::kPathNotFound);
  EXPECT_EQ(dos::findFirst("C:\\F\\*.ARJ", 0x10, search, entry), dos::kNoMoreFiles);
}

TEST_F(FakeDosTest, TheClockMovesAcrossMidnightAndTheYearsEnd) {
  fakeDos().setClock({1999, 12, 31, 5}, {23, 59, 59, 99});
  fakeDos().advanceClock(1);
  const dos::Date date = dos::getDate();
  const dos::Time time = dos::getTime();
  EXPECT_EQ(date.year, 2000);
  EXPECT_EQ(date.month, 1);
  EXPECT_EQ(date.day, 1);
  EXPECT_EQ(date.weekday, 6);
  EXPECT_EQ(time.hour + time.minute + time.second + time.hundredths, 0);
  fakeDos().setClock({2000, 2, 28, 1}, {23, 0, 0, 0});
  fakeDos().advanceClock(100LL * 3600);
  EXPECT_EQ(dos::getDate().day, 29);  // 2000 is a leap year
}

TEST_F(FakeDosTest, ExitProgramCleansUpAndThrowsTheCode) {
  fakeDos().writeFile("C:\\LIST.TXT", "old list");
  fakeDos().writeFile("C:\\FILE_ID.DIZ", "user's own");
  ASSERT_EQ(dos::setAsideUntilExit("C:\\FILE_ID.DIZ", "C:\\FILE_ID.BAK"), dos::kOk);
  fakeDos().writeFile("C:\\FILE_ID.DIZ", "an archiver's");
  dos::Handle handle = -1;
  dos::PendingKind kind = dos::PendingKind::kNew;
  ASSERT_EQ(dos::createPendingFile("C:\\LIST.TXT", handle, kind), dos::kOk);
  EXPECT_EQ(kind, dos::PendingKind::kReplacing);
  fakeDos().writeFile("C:\\WORK\\FILE_ID.DIZ", "left behind");
  dos::removeOnExit("C:\\WORK\\FILE_ID.DIZ");
  try {
    dos::exitProgram(7);
    FAIL() << "exitProgram returned";
  } catch (const testing::ProgramEnded& ended) {
    EXPECT_EQ(ended.code, 7);
  }
  EXPECT_EQ(fakeDos().read("C:\\LIST.TXT"), "old list");
  EXPECT_EQ(fakeDos().read("C:\\FILE_ID.DIZ"), "user's own");
  EXPECT_EQ(fakeDos().names("C:\\"), (std::vector<std::string>{"FILE_ID.DIZ", "LIST.TXT", "WORK"}));
  EXPECT_FALSE(fakeDos().isFile("C:\\WORK\\FILE_ID.DIZ"));
}

}  // namespace
}  // namespace korvo
