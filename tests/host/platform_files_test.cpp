// The DOS file services on a real temporary directory.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "host/host_machine.h"
#include "host/host_path.h"
#include "platform_fixture.h"

namespace korvo::dos {
namespace {

using FilesTest = testing::PlatformDirTest;

TEST_F(FilesTest, CreateWriteSeekReadRoundTrip) {
  Handle handle;
  ASSERT_EQ(machine.createFile(dos("NEW.TXT"), handle), kOk);
  std::uint32_t done = 0;
  // A write reports its result in two parts, the error code and the count in done; a caller needs
  // both.
  ASSERT_EQ(machine.writeFile(handle, "hello world", 11, done), kOk);
  EXPECT_EQ(done, 11u);
  std::int64_t size = 0;
  EXPECT_EQ(machine.fileSize(handle, size), kOk);
  EXPECT_EQ(size, 11);
  // Offset 6 is the "w" of "world", so five bytes are left to read.
  ASSERT_EQ(machine.seekFile(handle, 6), kOk);
  char buffer[16] = {};
  // Asking for 16 bytes where 5 remain is no error: the call gives kOk and done says how much of
  // the buffer counts.
  ASSERT_EQ(machine.readFile(handle, buffer, sizeof buffer, done), kOk);
  EXPECT_EQ(std::string(buffer, done), "world");
  // At the end of the file a read still gives kOk; zero bytes are the sign of the end.
  EXPECT_EQ(machine.readFile(handle, buffer, sizeof buffer, done), kOk);
  EXPECT_EQ(done, 0u);
  std::int64_t end = 0;
  EXPECT_EQ(machine.seekEnd(handle, end), kOk);
  EXPECT_EQ(end, 11);
  EXPECT_EQ(machine.closeFile(handle), kOk);
  EXPECT_EQ(read("NEW.TXT"), "hello world");
  // Creating again empties it.
  ASSERT_EQ(machine.createFile(dos("new.txt"), handle), kOk);
  EXPECT_EQ(machine.closeFile(handle), kOk);
  // The lower-case name has reached the existing NEW.TXT; a second file beside it would have left
  // the old text here.
  EXPECT_EQ(read("NEW.TXT"), "");
}

TEST_F(FilesTest, ReadOnlyFileIsRefusedEvenForRootUntilTheAttributeIsCleared) {
  write("ro.txt", "keep");
  // Mode bits do not hold root back, so under root the refusals below can come only from the
  // machine's own look at the write bits.
  ASSERT_EQ(chmod(host("ro.txt").c_str(), 0444), 0);
  Handle handle;
  EXPECT_EQ(machine.openFile(dos("RO.TXT"), handle), kAccessDenied);
  EXPECT_EQ(machine.createFile(dos("RO.TXT"), handle), kAccessDenied);
  // On the host, deleting depends on the rights of the directory, not of the file; the DOS rule
  // has to be applied before the host is asked.
  EXPECT_EQ(machine.deleteFile(dos("RO.TXT")), kAccessDenied);
  EXPECT_EQ(read("ro.txt"), "keep");
  std::uint8_t attr = 0;
  ASSERT_EQ(machine.getAttributes(dos("RO.TXT"), attr), kOk);
  EXPECT_EQ(attr, kAttrReadOnly | kAttrArchive);

  // The attributes are read, changed and set as a whole: clearing the one bit gives the file its
  // write right back, and the open and the delete below then pass.
  ASSERT_EQ(machine.setAttributes(dos("RO.TXT"), attr & ~kAttrReadOnly), kOk);
  ASSERT_EQ(machine.getAttributes(dos("RO.TXT"), attr), kOk);
  EXPECT_EQ(attr, kAttrArchive);
  ASSERT_EQ(machine.openFile(dos("RO.TXT"), handle), kOk);
  machine.closeFile(handle);
  EXPECT_EQ(machine.deleteFile(dos("RO.TXT")), kOk);
  EXPECT_FALSE(exists("ro.txt"));
}

TEST_F(FilesTest, SettingReadOnlyClearsTheWriteBits) {
  write("f.txt");
  ASSERT_EQ(machine.setAttributes(dos("F.TXT"), kAttrReadOnly | kAttrArchive), kOk);
  struct stat info;
  ASSERT_EQ(stat(host("f.txt").c_str(), &info), 0);
  // 0222 covers the write bits of owner, group and others; none may be left.
  EXPECT_EQ(info.st_mode & 0222, 0u);
}

TEST_F(FilesTest, DirectoryCannotBeOpenedOrDeleted) {
  makeDir("sub");
  Handle handle;
  EXPECT_EQ(machine.openFile(dos("SUB"), handle), kAccessDenied);
  EXPECT_EQ(machine.createFile(dos("SUB"), handle), kAccessDenied);
  EXPECT_EQ(machine.deleteFile(dos("SUB")), kAccessDenied);
  std::uint8_t attr = 0;
  ASSERT_EQ(machine.getAttributes(dos("SUB"), attr), kOk);
  // A directory carries its own bit alone, without the archive bit that ordinary files show.
  EXPECT_EQ(attr, kAttrDirectory);
}

TEST_F(FilesTest, ErrorsMapToDosCodes) {
  // One path goes through three calls, and the expected codes differ by call: a name missing from
  // an existing directory fails to open or delete but can be created.
  struct Case {
    const char* what;
    std::string path;
    Error open, remove, create;
  };
  const Case cases[] = {
      {"missing file", dos("NONE.TXT"), kFileNotFound, kFileNotFound, kOk},
      {"missing directory", dos("NODIR\\A.TXT"), kPathNotFound, kPathNotFound, kPathNotFound},
      {"file used as directory", dos("FILE.TXT\\A.TXT"), kPathNotFound, kPathNotFound,
       kPathNotFound},
      {"other drive", "D:\\A.TXT", kInvalidDrive, kInvalidDrive, kInvalidDrive},
  };
  // The third case needs this file as a path component; the table holds only strings, so it is
  // early enough here.
  write("file.txt");
  for (const Case& c : cases) {
    Handle handle;
    EXPECT_EQ(machine.openFile(c.path, handle), c.open) << c.what;
    EXPECT_EQ(machine.deleteFile(c.path), c.remove) << c.what;
    // Create comes last, since it brings NONE.TXT into being and the open and delete before it
    // expect the name to be missing.
    const Error created = machine.createFile(c.path, handle);
    EXPECT_EQ(created, c.create) << c.what;
    // The handle is open only after a successful create.
    if (created == kOk) machine.closeFile(handle);
  }
  EXPECT_EQ(machine.closeFile(-1), kInvalidHandle);
}

TEST_F(FilesTest, RenameNeverReplacesAnExistingFile) {
  write("a.txt", "first");
  write("b.txt", "second");
  // The host's plain rename would replace b.txt without a word; DOS refuses, and both files must
  // keep their contents.
  EXPECT_EQ(machine.renameFile(dos("A.TXT"), dos("B.TXT")), kAccessDenied);
  EXPECT_EQ(read("a.txt"), "first");
  EXPECT_EQ(read("b.txt"), "second");
  // A name that differs only by case is the same DOS name.
  EXPECT_EQ(machine.renameFile(dos("A.TXT"), dos("b.TXT")), kAccessDenied);

  EXPECT_EQ(machine.renameFile(dos("A.TXT"), dos("file_id.di$")), kOk);
  EXPECT_FALSE(exists("a.txt"));
  EXPECT_EQ(read("file_id.di$"), "first");  // created with the name exactly as given
  EXPECT_EQ(machine.renameFile(dos("NONE.TXT"), dos("C.TXT")), kFileNotFound);
}

TEST_F(FilesTest, WriteToFullDiskIsAShortWrite) {
  Handle handle;
  // C: stands for the host's root, so this path is /dev/full, where each write fails for want of
  // space.
  ASSERT_EQ(machine.openFile("C:\\DEV\\FULL", handle), kOk);
  // The 99 makes a count that writeFile left untouched fail the check below.
  std::uint32_t done = 99;
  // A full disk is not an error code: the call gives kOk with fewer bytes than asked, so callers
  // have to compare done with the length.
  EXPECT_EQ(machine.writeFile(handle, "0123456789", 10, done), kOk);
  EXPECT_LT(done, 10u);
  machine.closeFile(handle);
}

TEST_F(FilesTest, ProtectedDirectoryDoesNotFollowLinks) {
  makeDir("work");
  write("secret", "do not touch");
  // Two links to one target, one inside the directory to be protected and one outside, so that the
  // place alone makes the difference.
  ASSERT_EQ(symlink(host("secret").c_str(), host("work/FILE_ID.DIZ").c_str()), 0);
  ASSERT_EQ(symlink(host("secret").c_str(), host("LINK.TXT").c_str()), 0);
  machine.protectDirectory(dos("WORK\\"));
  Handle handle;
  EXPECT_EQ(machine.openFile(dos("WORK\\FILE_ID.DIZ"), handle), kAccessDenied);
  EXPECT_EQ(machine.createFile(dos("WORK\\FILE_ID.DIZ"), handle), kAccessDenied);
  EXPECT_EQ(machine.setAttributes(dos("WORK\\FILE_ID.DIZ"), kAttrReadOnly), kAccessDenied);
  EXPECT_EQ(read("secret"), "do not touch");
  struct stat info;
  ASSERT_EQ(stat(host("secret").c_str(), &info), 0);
  // Had setAttributes followed the link, read-only would have taken the owner's write bit from the
  // target.
  EXPECT_NE(info.st_mode & S_IWUSR, 0u);
  // Outside the work directory a link is the file it points at.
  ASSERT_EQ(machine.openFile(dos("LINK.TXT"), handle), kOk);
  machine.closeFile(handle);
}

// Names directly in the work directory are resolved through the descriptor
// kept of it; they must keep every DOS rule of the path walk.
TEST_F(FilesTest, NamesInTheProtectedDirectoryKeepTheirDosNames) {
  makeDir("work");
  write("work/file_id.diz", "lower case");
  // The blank is dropped, six characters are kept and a number is added, which gives LONGDE~1.DIZ.
  write("work/Long Description.diz", "long name");
  machine.protectDirectory(dos("WORK\\"));
  // A failed open becomes a text of its own, so it shows up in the comparison instead of as an
  // unset buffer.
  const auto readDos = [this](const std::string& path) {
    Handle handle;
    if (machine.openFile(path, handle) != kOk) return std::string("(not opened)");
    char buffer[32];
    std::uint32_t done = 0;
    machine.readFile(handle, buffer, sizeof buffer, done);
    machine.closeFile(handle);
    return std::string(buffer, done);
  };
  // Once just after the directory changed, once with its listing trusted.
  for (const bool trusted : {false, true}) {
    if (trusted) {
      const timespec old[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
      // This ages the modification time, but the call itself sets the directory's change time to
      // now, and that cannot be set back; hence the wait that follows.
      ASSERT_EQ(utimensat(AT_FDCWD, host("work").c_str(), old, 0), 0);
      usleep(150'000);  // past the time stamp grain
    }
    EXPECT_EQ(readDos(dos("WORK\\FILE_ID.DIZ")), "lower case") << trusted;
    EXPECT_EQ(readDos(dos("work/file_id.diz")), "lower case") << trusted;
    EXPECT_EQ(readDos(dos("WORK\\LONGDE~1.DIZ")), "long name") << trusted;
    Handle handle;
    EXPECT_EQ(machine.openFile(dos("WORK\\NONE.DIZ"), handle), kFileNotFound) << trusted;
  }
  // Read-only is enforced there too, and attributes, rename and delete reach
  // the host file behind the DOS name.
  ASSERT_EQ(chmod(host("work/file_id.diz").c_str(), 0444), 0);
  Handle handle;
  // chmod on a file leaves its directory's times alone, so the check must look at the file's
  // present mode and not rely on the listing.
  EXPECT_EQ(machine.openFile(dos("WORK\\FILE_ID.DIZ"), handle), kAccessDenied);
  EXPECT_EQ(machine.deleteFile(dos("WORK\\FILE_ID.DIZ")), kAccessDenied);
  std::uint8_t attr = 0;
  ASSERT_EQ(machine.getAttributes(dos("WORK\\FILE_ID.DIZ"), attr), kOk);
  EXPECT_EQ(attr, kAttrArchive | kAttrReadOnly);
  // Read-only has to go before the delete at the end, which would otherwise be refused as above.
  ASSERT_EQ(machine.setAttributes(dos("WORK\\FILE_ID.DIZ"), kAttrArchive), kOk);
  // No host file is called LONGDE~1.DIZ, so the host would see a free name; the refusal rests on
  // the DOS name of the long-named file.
  EXPECT_EQ(machine.renameFile(dos("WORK\\FILE_ID.DIZ"), dos("WORK\\LONGDE~1.DIZ")), kAccessDenied);
  ASSERT_EQ(machine.renameFile(dos("WORK\\FILE_ID.DIZ"), dos("WORK\\FILE_ID.DI$")), kOk);
  EXPECT_EQ(read("work/FILE_ID.DI$"), "lower case");
  EXPECT_EQ(machine.deleteFile(dos("WORK\\FILE_ID.DI$")), kOk);
  EXPECT_FALSE(exists("work/FILE_ID.DI$"));
}

TEST_F(FilesTest, AFileAnotherProgramPutsInTheProtectedDirectoryIsFound) {
  makeDir("work");
  const timespec old[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, host("work").c_str(), old, 0), 0);
  usleep(150'000);  // past the time stamp grain, so that the listing is trusted
  machine.protectDirectory(dos("WORK\\"));
  const std::string description = dos("WORK\\FILE_ID.DIZ");
  Handle handle;
  // A miss is the interesting start: the cached listing now says that the name is not there, and
  // the next open must not believe it.
  ASSERT_EQ(machine.openFile(description, handle), kFileNotFound);  // the listing is cached now
  // An archiver writes the description in lower case and (like tar) puts the
  // directory's time stamp back: its change time still moves.
  write("work/file_id.diz", "extracted");
  ASSERT_EQ(utimensat(AT_FDCWD, host("work").c_str(), old, 0), 0);
  ASSERT_EQ(machine.openFile(description, handle), kOk);
  machine.closeFile(handle);
  // The reverse case: a name just found must be given up once the file is gone, not answered from
  // the listing that held it.
  ASSERT_EQ(unlink(host("work/file_id.diz").c_str()), 0);
  EXPECT_EQ(machine.openFile(description, handle), kFileNotFound);
  // The host name now equals the DOS name, and the file must be found after the miss just before.
  write("work/FILE_ID.DIZ", "exact");
  ASSERT_EQ(machine.openFile(description, handle), kOk);
  machine.closeFile(handle);
}

TEST_F(FilesTest, AWorkDirectoryMadeAgainIsFoundByItsPath) {
  makeDir("work");
  machine.protectDirectory(dos("WORK\\"));
  // A descriptor taken by protectDirectory goes on meaning the removed directory, in which no name
  // can be found; the new one under the same path has to be reached by that path.
  ASSERT_EQ(rmdir(host("work").c_str()), 0);
  makeDir("work");
  write("work/FILE_ID.DIZ", "new");
  Handle handle;
  ASSERT_EQ(machine.openFile(dos("WORK\\FILE_ID.DIZ"), handle), kOk);
  machine.closeFile(handle);
}

}  // namespace
}  // namespace korvo::dos
