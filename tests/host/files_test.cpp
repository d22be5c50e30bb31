#include "catalog/file_ops.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "host/host_machine.h"
#include "support/temp_dir.h"

namespace korvo {
namespace {


using testing::TempDir;

TEST(PathSplit, DirectoryNameAndExtension) {
  struct Case {
    const char* path;
    const char* dir;
    const char* name;
    const char* ext;
  };
  const Case cases[] = {
      {"C:\\FILES\\GAME.ZIP", "C:\\FILES\\", "GAME", "ZIP"},
      {"c:\\files\\game.zip", "C:\\FILES\\", "GAME", "ZIP"},
      {"D:GAME.ARJ", "D:", "GAME", "ARJ"},
      {"GAME.ZIP.BAK", "", "GAME", "ZIP"},
      {"A.B.ZIP", "", "A", "B.Z"},
      {"C:\\MY.DIR\\README", "C:\\MY.DIR\\", "README", ""},
      {"C:\\WORK\\", "C:\\WORK\\", "", ""},
      {"LONGERNAME.LZH", "", "LONGERNA", "LZH"},
      {"", "", "", ""},
      {"\x81"
       "ber.zip",
       "",
       "\x9A"
       "BER",
       "ZIP"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pathDir(c.path), c.dir) << c.path;
    EXPECT_EQ(pathName(c.path), c.name) << c.path;
    EXPECT_EQ(pathExt(c.path), c.ext) << c.path;
  }
}

TEST(PathSplit, CutsTo79BeforeSplittingAndTheDirectoryTo67) {
  // Cut to 79 the final "\GAME.ZIP" is gone: the last separator is the root's.
  const std::string longDir = "C:\\" + std::string(76, 'D') + "\\GAME.ZIP";
  // 3 + 76 characters fill the 79 exactly, so what follows the root is one long name, itself cut
  // to 8.
  EXPECT_EQ(pathDir(longDir), "C:\\");
  EXPECT_EQ(pathName(longDir), "DDDDDDDD");
  EXPECT_EQ(pathExt(longDir), "");
  const std::string deep = "C:\\" + std::string(66, 'D') + "\\A.ZIP";  // dir of 70
  // The whole path is 75 characters and escapes the first cut, so the name survives although the
  // directory loses 3 of its 70.
  EXPECT_EQ(pathDir(deep).length(), 67u);
  EXPECT_EQ(pathName(deep), "A");
}

TEST(FileExists, IsFalseForWhatCannotBeOpenedForReadingAndWriting) {
  host::HostMachine machine;  // the test's own: the host as a program finds it
  TempDir dir;
  dir.write("GAME.ZIP", "x");
  dir.write("LOCKED.ZIP", "x");
  chmod((dir / "LOCKED.ZIP").c_str(), 0444);
  dir.makeDir("SUB");
  EXPECT_TRUE(fileExists(machine, "GAME.ZIP"));
  EXPECT_TRUE(fileExists(machine, "game.zip"));
  EXPECT_FALSE(fileExists(machine, ""));
  EXPECT_FALSE(fileExists(machine, "MISSING.ZIP"));
  EXPECT_FALSE(fileExists(machine, "LOCKED.ZIP"));  // even for root
  EXPECT_FALSE(fileExists(machine, "SUB"));
  // Names are used with their first 79 bytes: the cut drops the final "P".
  dir.write("GAME.ZI", "x");
  std::string prefix;
  for (int i = 0; i < 36; ++i) prefix += ".\\";
  EXPECT_TRUE(fileExists(machine, prefix + "GAME.ZIP"));
}

TEST(ForceDelete, RemovesReadOnlyFilesAndLeavesOthersAttributesAlone) {
  host::HostMachine machine;  // the test's own: the host as a program finds it
  TempDir dir;
  dir.write("LOCKED.DIZ", "x");
  chmod((dir / "LOCKED.DIZ").c_str(), 0444);
  dir.write("PLAIN.DIZ", "x");
  forceDelete(machine, "LOCKED.DIZ");
  forceDelete(machine, "PLAIN.DIZ");
  EXPECT_FALSE(dir.exists("LOCKED.DIZ"));
  EXPECT_FALSE(dir.exists("PLAIN.DIZ"));
}

TEST(ForceDeleteDeathTest, AFailedDeleteEndsTheRunWithTheDosError) {
  host::HostMachine machine;  // the test's own: the host as a program finds it
  TempDir dir;
  dir.makeDir("SUB");
  EXPECT_EXIT(forceDelete(machine, "SUB"), ::testing::ExitedWithCode(5), "");
  EXPECT_EXIT(forceDelete(machine, "MISSING.DIZ"), ::testing::ExitedWithCode(2), "");
}

TEST(CopyFile, CopiesEveryBlockAndReportsWhereItStopped) {
  host::HostMachine machine;  // the test's own: the host as a program finds it
  TempDir dir;
  for (const std::size_t size :
       {std::size_t{0}, std::size_t{1}, std::size_t{1024}, std::size_t{1025}, std::size_t{5000}}) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7);
    dir.write("SOURCE.DIZ", bytes);
    ASSERT_EQ(copyFile(machine, "SOURCE.DIZ", "COPY.DIZ"), CopyResult::copied) << size;
    EXPECT_EQ(dir.read("COPY.DIZ"), bytes) << size;
  }
  // A missing or read-only source: 1, destination untouched.
  dir.write("DEST.DIZ", "keep");
  EXPECT_EQ(copyFile(machine, "MISSING.DIZ", "DEST.DIZ"), CopyResult::sourceNotOpened);
  dir.write("LOCKED.DIZ", "locked");
  chmod((dir / "LOCKED.DIZ").c_str(), 0444);
  EXPECT_EQ(copyFile(machine, "LOCKED.DIZ", "DEST.DIZ"), CopyResult::sourceNotOpened);
  EXPECT_EQ(dir.read("DEST.DIZ"), "keep");
  EXPECT_FALSE(dir.exists("NEW.DIZ"));
  EXPECT_EQ(copyFile(machine, "MISSING.DIZ", "NEW.DIZ"), CopyResult::sourceNotOpened);
  EXPECT_FALSE(dir.exists("NEW.DIZ"));
  // A destination directory that does not exist: 2.
  EXPECT_EQ(copyFile(machine, "SOURCE.DIZ", "NOWHERE\\COPY.DIZ"),
            CopyResult::destinationNotCreated);
}

TEST(CopyFileDeathTest, AShortWriteEndsTheRunWith101) {
  host::HostMachine machine;  // the test's own: the host as a program finds it
  TempDir dir;
  dir.write("SOURCE.DIZ", std::string(3000, 'x'));
  EXPECT_EXIT(copyFile(machine, "SOURCE.DIZ", "C:\\DEV\\FULL"), ::testing::ExitedWithCode(101), "");
}

}  // namespace
}  // namespace korvo
