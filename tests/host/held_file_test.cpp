// A description Korvo's own archivers hand over in memory: served as the work
// directory's file while only Korvo looks at it, on disk before anyone else can.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <string>

#include "host/held_overlay.h"
#include "host/host_machine.h"
#include "host/host_path.h"
#include "platform_fixture.h"

namespace korvo::dos {
namespace {

class HeldFileTest : public testing::PlatformDirTest {
 protected:
  // The held file is the overlay's: the tests go through it, as korvo does.
  host::HeldFileOverlay overlay{machine};

  void SetUp() override {
    PlatformDirTest::SetUp();
    makeDir("work");
    overlay.protectDirectory(dos("WORK\\"));
  }
  std::string heldPath() const { return dos("WORK\\FILE_ID.DIZ"); }
  std::string readDos(const std::string& path) {
    Handle handle;
    if (overlay.openFile(path, handle) != kOk) return "<not opened>";
    std::int64_t size = 0;
    EXPECT_EQ(overlay.fileSize(handle, size), kOk);
    std::string bytes(static_cast<std::size_t>(size), '\0');
    std::uint32_t done = 0;
    EXPECT_EQ(overlay.readFile(handle, bytes.data(), static_cast<std::uint32_t>(size), done), kOk);
    EXPECT_EQ(overlay.closeFile(handle), kOk);
    return bytes.substr(0, done);
  }
};

TEST_F(HeldFileTest, IsServedAsTheFileUntilDeletedAndNeverTouchesTheDisk) {
  ASSERT_TRUE(host::holdExtractedFile(heldPath(), "A GAME\r\n"));
  EXPECT_FALSE(exists("work/FILE_ID.DIZ"));
  EXPECT_EQ(readDos(heldPath()), "A GAME\r\n");
  EXPECT_EQ(readDos(dos("work\\file_id.diz")), "A GAME\r\n");  // any case, as DOS
  std::uint8_t attr = 0;
  ASSERT_EQ(overlay.getAttributes(heldPath(), attr), kOk);
  EXPECT_EQ(attr, kAttrArchive);
  // A handle reads, seeks and ends like a file's.
  Handle handle;
  ASSERT_EQ(overlay.openFile(heldPath(), handle), kOk);
  std::int64_t end = 0;
  EXPECT_EQ(overlay.seekEnd(handle, end), kOk);
  EXPECT_EQ(end, 8);
  ASSERT_EQ(overlay.seekFile(handle, 2), kOk);
  char bytes[8] = {};
  std::uint32_t done = 0;
  EXPECT_EQ(overlay.readFile(handle, bytes, sizeof bytes, done), kOk);
  EXPECT_EQ(std::string(bytes, done), "GAME\r\n");
  EXPECT_EQ(overlay.closeFile(handle), kOk);

  EXPECT_EQ(overlay.deleteFile(heldPath()), kOk);
  EXPECT_EQ(overlay.openFile(heldPath(), handle), kFileNotFound);
  EXPECT_EQ(overlay.deleteFile(heldPath()), kFileNotFound);
  EXPECT_FALSE(exists("work/FILE_ID.DIZ"));
}

TEST_F(HeldFileTest, CreatingItAnewLeavesOnlyTheNewFile) {
  ASSERT_TRUE(host::holdExtractedFile(heldPath(), "old"));
  Handle handle;
  ASSERT_EQ(overlay.createFile(heldPath(), handle), kOk);
  std::uint32_t done = 0;
  ASSERT_EQ(overlay.writeFile(handle, "new", 3, done), kOk);
  ASSERT_EQ(overlay.closeFile(handle), kOk);
  EXPECT_EQ(read("work/FILE_ID.DIZ"), "new");
  EXPECT_EQ(readDos(heldPath()), "new");
}

// Whatever could look at the directory other than Korvo's own reads finds the
// file on disk, with its bytes and a mode its owner may read and write.
TEST_F(HeldFileTest, GoesToDiskBeforeAnythingElseCanLook) {
  write("copy.sh", "#!/bin/sh\ncat \"$1\" > \"$2\"\n");
  ASSERT_EQ(chmod(host("copy.sh").c_str(), 0755), 0);
  struct Case {
    const char* what;
    std::function<void()> look;
    const char* onDisk;  // where the bytes are afterwards
  };
  const Case cases[] = {
      {"a started program",
       [&] {
         ASSERT_EQ(overlay.execProgram(dos("COPY.SH"), host("work/FILE_ID.DIZ") + " " + host("seen"),
                               ChildOutput::kSilenced),
                   kOk);
         EXPECT_EQ(read("seen"), "HELD");
       },
       "work/FILE_ID.DIZ"},
      {"a find in the directory",
       [&] {
         FindRecord search;
         DirEntry entry;
         ASSERT_EQ(overlay.findFirst(dos("WORK\\*.*"), 0x06, search, entry), kOk);
         EXPECT_EQ(entry.name.view(), "FILE_ID.DIZ");
         EXPECT_EQ(entry.size, 4);
       },
       "work/FILE_ID.DIZ"},
      {"a rename", [&] { ASSERT_EQ(overlay.renameFile(heldPath(), dos("WORK\\KEPT.DIZ")), kOk); },
       "work/KEPT.DIZ"},
      {"an attribute change",
       [&] { ASSERT_EQ(overlay.setAttributes(heldPath(), kAttrReadOnly), kOk); }, "work/FILE_ID.DIZ"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(host::holdExtractedFile(heldPath(), "HELD"));
    c.look();
    EXPECT_EQ(read(c.onDisk), "HELD");
    struct stat info;
    ASSERT_EQ(stat(host(c.onDisk).c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_NE(info.st_mode & S_IRUSR, 0u);
    chmod(host(c.onDisk).c_str(), 0644);
    ASSERT_EQ(unlink(host(c.onDisk).c_str()), 0);
  }
}

// An archiver that extracts into the current directory, and korvo's copy of
// its file into the work directory: both in memory, both on disk before a
// started program runs.
TEST_F(HeldFileTest, TheCurrentDirectorysFileAndItsCopyInTheWorkDirectory) {
  ASSERT_TRUE(host::holdExtractedFile(dos("FILE_ID.DIZ"), "ZOO TEXT"));
  EXPECT_FALSE(exists("FILE_ID.DIZ"));
  Handle in, out;
  ASSERT_EQ(overlay.openFile("FILE_ID.DIZ", in), kOk);
  ASSERT_EQ(overlay.createFile(heldPath(), out), kOk);
  char bytes[16];
  std::uint32_t got = 0, put = 0;
  ASSERT_EQ(overlay.readFile(in, bytes, sizeof bytes, got), kOk);
  ASSERT_EQ(overlay.writeFile(out, bytes, got, put), kOk);
  EXPECT_EQ(put, 8u);
  EXPECT_EQ(overlay.closeFile(in), kOk);
  EXPECT_EQ(overlay.closeFile(out), kOk);
  EXPECT_FALSE(exists("work/FILE_ID.DIZ"));
  EXPECT_EQ(readDos(heldPath()), "ZOO TEXT");
  // Another file created in the work directory is a file on disk.
  ASSERT_EQ(overlay.createFile(dos("WORK\\OTHER.TXT"), out), kOk);
  EXPECT_EQ(overlay.closeFile(out), kOk);
  EXPECT_TRUE(exists("work/OTHER.TXT"));
  // A started program sees both.
  write("both.sh", "#!/bin/sh\ncat FILE_ID.DIZ work/FILE_ID.DIZ > seen\n");
  ASSERT_EQ(chmod(host("both.sh").c_str(), 0755), 0);
  ASSERT_EQ(overlay.execProgram(dos("BOTH.SH"), "", ChildOutput::kSilenced), kOk);
  EXPECT_EQ(read("seen"), "ZOO TEXTZOO TEXT");
}

TEST_F(HeldFileTest, OnlyANameFreeInTheWorkDirectoryIsHeld) {
  // Outside the work directory and the current directory the archiver's file
  // is written as a file.
  makeDir("other");
  EXPECT_FALSE(host::holdExtractedFile(dos("OTHER\\FILE_ID.DIZ"), "x"));
  // Something at the name, in any case: the archiver's rules decide on disk.
  write("work/file_id.diz", "the user's");
  EXPECT_FALSE(host::holdExtractedFile(heldPath(), "x"));
  EXPECT_EQ(read("work/file_id.diz"), "the user's");
  EXPECT_EQ(readDos(heldPath()), "the user's");
  ASSERT_EQ(unlink(host("work/file_id.diz").c_str()), 0);
  ASSERT_EQ(symlink(host("nowhere").c_str(), host("work/FILE_ID.DIZ").c_str()), 0);
  EXPECT_FALSE(host::holdExtractedFile(heldPath(), "x"));
}

}  // namespace
}  // namespace korvo::dos
