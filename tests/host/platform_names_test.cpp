// DOS names of host files and the mapping between DOS and host paths.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "host/host_machine.h"
#include "host/host_path.h"
#include "host/host.h"
#include "host/host_path.h"
#include "platform_fixture.h"

namespace korvo::dos {
namespace {

using NamesTest = testing::PlatformDirTest;

std::vector<std::string> dosNamesOf(std::vector<std::string> hostNames) {
  std::sort(hostNames.begin(), hostNames.end());
  std::vector<host::NamedEntry> entries;
  for (const std::string& name : hostNames) entries.emplace_back().hostName = name;
  host::assignDosNames(entries);
  std::vector<std::string> result;
  for (const auto& entry : entries) result.push_back(entry.hostName + " -> " + entry.dosName.str());
  return result;
}

TEST(DosNames, ValidNamesKeepTheirFormOthersGetNumericTails) {
  const std::vector<std::string> expected = {
      ".profile -> PROFIL~1",
      "A.B.ZIP -> AB~1.ZIP",
      "COMMAN~1.ZIP -> COMMAN~1.ZIP",  // a real name the aliases step around
      "Commander Keen 4.zip -> COMMAN~2.ZIP",
      "Commander Keen 5.zip -> COMMAN~3.ZIP",
      "GAME.ZIP -> GAME.ZIP",
      "game.tar.gz -> GAMETA~1.GZ",
      "game.zip -> GAME~1.ZIP",  // collides by case with GAME.ZIP, which comes first
      "longername.zip -> LONGER~1.ZIP",
      "name. -> NAME~1",
      "readme -> README",
      "\xC3\xBC" "ber.zip -> \x9A" "BER.ZIP",  // über.zip is ÜBER.ZIP
      "\xE4\xB8\xAD.txt -> ~1.TXT",            // a character code page 437 lacks
      "\xFF" "bad.txt -> BAD~1.TXT",           // bytes that are no UTF-8
  };
  EXPECT_EQ(dosNamesOf({"readme", "GAME.ZIP", "game.zip", "Commander Keen 4.zip",
                        "Commander Keen 5.zip", "COMMAN~1.ZIP", "longername.zip", "A.B.ZIP",
                        "game.tar.gz", ".profile", "name.", "\xC3\xBC" "ber.zip",
                        "\xE4\xB8\xAD.txt", "\xFF" "bad.txt"}),
            expected);
}

TEST(DosNames, AliasesDependOnlyOnTheDirectoryNotOnListingOrder) {
  const auto once = dosNamesOf({"My File 1.txt", "My File 2.txt", "My File 3.txt"});
  const auto again = dosNamesOf({"My File 3.txt", "My File 1.txt", "My File 2.txt"});
  EXPECT_EQ(once, again);
  EXPECT_EQ(once[0], "My File 1.txt -> MYFILE~1.TXT");
  // Ten and more take a digit from the name part.
  std::vector<std::string> many;
  for (int i = 0; i < 12; ++i) many.push_back("Long Name " + std::to_string(100 + i) + ".txt");
  EXPECT_EQ(dosNamesOf(many).back(), "Long Name 111.txt -> LONGN~12.TXT");
}

TEST_F(NamesTest, AliasesResolveBackToTheirHostFiles) {
  const std::vector<std::pair<std::string, std::string>> files = {
      {"GAME.ZIP", "GAME.ZIP"},           {"game.zip", "GAME~1.ZIP"},
      {"Commander Keen 4.zip", "COMMAN~1.ZIP"}, {"\xC3\xBC" "ber.zip", "\x9A" "BER.ZIP"},
      {"\xE4\xB8\xAD.txt", "~1.TXT"},      {"with blank.txt", "WITHBL~1.TXT"},
  };
  for (const auto& [hostName, dosName] : files) write(hostName, hostName);
  for (const auto& [hostName, dosName] : files) {
    std::string resolved;
    EXPECT_EQ(host::hostPathOf(dos(dosName), resolved), kOk) << hostName;
    EXPECT_EQ(resolved, host(hostName)) << hostName;
    Handle handle;
    ASSERT_EQ(machine.openFile(dos(dosName), handle), kOk) << hostName;
    char buffer[64];
    std::uint32_t done = 0;
    machine.readFile(handle, buffer, sizeof buffer, done);
    machine.closeFile(handle);
    EXPECT_EQ(std::string(buffer, done), hostName);
    EXPECT_EQ(host::dosPathOf(host(hostName)), dos(dosName)) << hostName;
  }
  // DOS names are compared without regard to case.
  std::string resolved;
  EXPECT_EQ(host::hostPathOf(dos("comman~1.zip"), resolved), kOk);
  EXPECT_EQ(resolved, host("Commander Keen 4.zip"));
}

// Many paths at once give what each gives alone: 8.3 names, lower case, long
// names under their aliases, missing names, other directories, relative paths.
TEST_F(NamesTest, ManyPathsAtOnceResolveAsEachAlone) {
  write("GAME.ZIP");
  write("tool.zip");
  write("Commander Keen 4.zip");
  write("Commander Keen 5.zip");
  makeDir("sub");
  write("sub/INNER.ZIP");
  std::vector<ShortString> paths;
  for (const char* name : {"GAME.ZIP", "TOOL.ZIP", "COMMAN~1.ZIP", "COMMAN~2.ZIP", "MISSING.ZIP",
                           "SUB\\INNER.ZIP", "SUB\\MISSING.ZIP", "GAME.ZIP"})
    paths.emplace_back(dos(name));
  paths.emplace_back("GAME.ZIP");  // relative: the current directory is the test's
  paths.emplace_back("D:\\GAME.ZIP");
  std::vector<std::string> many;
  host::hostPathsOf(paths, many);
  ASSERT_EQ(many.size(), paths.size());
  for (std::size_t i = 0; i < paths.size(); ++i) {
    std::string alone;
    if (host::hostPathOf(paths[i].view(), alone) != kOk) alone.clear();
    EXPECT_EQ(many[i], alone) << paths[i].view();
  }
  EXPECT_EQ(many[2], host("Commander Keen 4.zip"));
  EXPECT_EQ(many.back(), "");
}

// With stamps: each file's as the last directory search saw it, which a
// planned read is checked against; none for a name no search has handed out
// or a listing made anew since.
TEST_F(NamesTest, ManyPathsAtOnceGiveTheStampsTheirSearchSaw) {
  write("GAME.ZIP", "game");
  write("Long Name.zip", "long");
  // The directory's stamps past the grain of its file system: its listing is
  // kept and trusted from then on.
  for (int waited = 0; waited < 30; ++waited) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (machine.names().dirNamesOf(host_) != nullptr &&
        machine.names().dirNamesOf(host_, false) != nullptr)
      break;
  }
  const auto stampOf = [this](std::string_view name) {
    struct stat info;
    EXPECT_EQ(stat(host(name).c_str(), &info), 0);
    return FileStamp::of(info);
  };
  const FileStamp game = stampOf("GAME.ZIP"), longName = stampOf("Long Name.zip");
  FindRecord search;
  DirEntry entry;
  ASSERT_EQ(machine.findFirst(dos("*.ZIP"), 0x06, search, entry), kOk);
  while (machine.findNext(search, entry) == kOk) {
  }
  const std::vector<ShortString> paths{ShortString(dos("GAME.ZIP")), ShortString(dos("LONGNA~1.ZIP")),
                                       ShortString(dos("MISSING.ZIP"))};
  std::vector<std::string> many;
  std::vector<FileStamp> stamps;
  host::hostPathsOf(paths, many, &stamps);
  ASSERT_EQ(stamps.size(), 3u);
  EXPECT_EQ(stamps[0], game);
  EXPECT_EQ(stamps[1], longName);
  EXPECT_FALSE(stamps[2].known());
  // Rewritten since: still the stamp the search saw, not the file's now.
  write("GAME.ZIP", "a new game");
  host::hostPathsOf(paths, many, &stamps);
  EXPECT_EQ(stamps[0], game);
  EXPECT_NE(stamps[0], stampOf("GAME.ZIP"));
  // A file added: the directory is listed anew, and nothing is known of it.
  write("NEW.ZIP");
  host::hostPathsOf(paths, many, &stamps);
  EXPECT_EQ(many[0], host("GAME.ZIP"));
  EXPECT_FALSE(stamps[0].known());
  EXPECT_FALSE(stamps[1].known());
}

TEST_F(NamesTest, ANameAddedLaterIsSeenDespiteTheCache) {
  write("Old Long Name.txt");
  // An old time stamp makes the listing trusted and cached.
  const timespec old[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, host_.c_str(), old, 0), 0);
  std::string resolved;
  ASSERT_EQ(host::hostPathOf(dos("OLDLON~1.TXT"), resolved), kOk);
  EXPECT_EQ(resolved, host("Old Long Name.txt"));
  write("New Long Name.txt");
  ASSERT_EQ(host::hostPathOf(dos("NEWLON~1.TXT"), resolved), kOk);
  EXPECT_EQ(resolved, host("New Long Name.txt"));
}

TEST_F(NamesTest, ADirectoryReplacedUnderItsNameIsResolvedAgain) {
  // Resolution keeps where a directory part led; only while it is the same
  // directory (device and inode) does it take that way again.
  makeDir("area");
  write("area/A.ZIP");
  std::string resolved;
  ASSERT_EQ(host::hostPathOf(dos("AREA\\A.ZIP"), resolved), kOk);
  EXPECT_EQ(resolved, host("area/A.ZIP"));
  ASSERT_EQ(host::hostPathOf(dos("AREA\\"), resolved), kOk);
  EXPECT_EQ(resolved, host("area"));
  // Gone: the DOS path finds nothing there.
  ASSERT_EQ(rename(host("area").c_str(), host("moved").c_str()), 0);
  EXPECT_EQ(host::hostPathOf(dos("AREA\\A.ZIP"), resolved), kPathNotFound);
  // A new directory of that name (in capitals now) is the one the name leads to.
  makeDir("AREA");
  write("AREA/A.ZIP");
  ASSERT_EQ(host::hostPathOf(dos("AREA\\A.ZIP"), resolved), kOk);
  EXPECT_EQ(resolved, host("AREA/A.ZIP"));
  ASSERT_EQ(host::hostPathOf(dos("AREA\\"), resolved), kOk);
  EXPECT_EQ(resolved, host("AREA"));
}

TEST_F(NamesTest, ANameAddedUnderARestoredTimeStampIsSeen) {
  // A program that restores a directory's time stamp (tar, rsync -t) leaves
  // the modification time as the cache knew it; the change time still moves.
  write("Old Long Name.txt");
  const timespec old[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, host_.c_str(), old, 0), 0);
  usleep(150'000);  // past the time stamp grain, so that the listing is trusted
  std::string resolved;
  ASSERT_EQ(host::hostPathOf(dos("OLDLON~1.TXT"), resolved), kOk);
  write("New Long Name.txt");
  ASSERT_EQ(utimensat(AT_FDCWD, host_.c_str(), old, 0), 0);
  ASSERT_EQ(host::hostPathOf(dos("NEWLON~1.TXT"), resolved), kOk);
  EXPECT_EQ(resolved, host("New Long Name.txt"));
}

TEST_F(NamesTest, NamesHandedOutStayWithTheirFilesWhateverIsAdded) {
  // The size tells the files apart: each is as long as its number.
  const auto add = [this](const std::string& name, std::size_t size) {
    write(name, std::string(size, 'x'));
  };
  // The DOS names a search hands out, with the size of the file each names.
  const auto search = [this] {
    std::vector<std::pair<std::string, std::int64_t>> seen;
    FindRecord record;
    DirEntry entry;
    for (Error error = machine.findFirst(dos("*.*"), 0x06, record, entry); error == kOk;
         error = machine.findNext(record, entry)) {
      seen.emplace_back(entry.name.str(), entry.size);
    }
    return seen;
  };
  // What a name opens, by its size; -1 when it opens nothing.
  const auto sizeBehind = [this](const std::string& dosName) -> std::int64_t {
    Handle handle;
    if (machine.openFile(dos(dosName), handle) != kOk) return -1;
    std::int64_t size = -1;
    machine.fileSize(handle, size);
    machine.closeFile(handle);
    return size;
  };
  using Seen = std::vector<std::pair<std::string, std::int64_t>>;
  add("Commander Keen 4.zip", 4);
  add("Commander Keen 5.zip", 5);
  add("game.zip", 6);
  ASSERT_EQ(search(), (Seen{{"COMMAN~1.ZIP", 4}, {"COMMAN~2.ZIP", 5}, {"GAME.ZIP", 6}}));
  // Entries that sort before them would take their names if they were not pinned.
  add("Commander Keen 1.zip", 1);
  add("GAME.ZIP", 2);
  EXPECT_EQ(search(), (Seen{{"COMMAN~1.ZIP", 4}, {"COMMAN~2.ZIP", 5}, {"COMMAN~3.ZIP", 1},
                            {"GAME.ZIP", 6}, {"GAME~1.ZIP", 2}}));
  const struct {
    std::string dosName;
    std::int64_t size;
  } cases[] = {
      {"COMMAN~1.ZIP", 4}, {"COMMAN~2.ZIP", 5}, {"COMMAN~3.ZIP", 1},
      {"GAME.ZIP", 6},     {"game.zip", 6},     {"GAME~1.ZIP", 2},
  };
  for (const auto& c : cases) EXPECT_EQ(sizeBehind(c.dosName), c.size) << c.dosName;
  // Also where the upper-case host name would answer without a listing: in
  // the protected work directory and on the way through a path.
  machine.protectDirectory(dos(""));
  EXPECT_EQ(sizeBehind("GAME.ZIP"), 6);
  machine.protectDirectory("");
  std::string resolved;
  ASSERT_EQ(host::hostPathOf(dos("GAME.ZIP"), resolved), kOk);
  EXPECT_EQ(resolved, host("game.zip"));
  EXPECT_EQ(host::dosPathOf(host("GAME.ZIP")), dos("GAME~1.ZIP"));

  // A file that goes leaves its name to no other; back, it has it again.
  ASSERT_EQ(unlink(host("Commander Keen 4.zip").c_str()), 0);
  add("Commander Keen 0.zip", 10);
  EXPECT_EQ(sizeBehind("COMMAN~1.ZIP"), -1);
  EXPECT_EQ(search(), (Seen{{"COMMAN~2.ZIP", 5}, {"COMMAN~3.ZIP", 1}, {"COMMAN~4.ZIP", 10},
                            {"GAME.ZIP", 6}, {"GAME~1.ZIP", 2}}));
  add("Commander Keen 4.zip", 4);
  EXPECT_EQ(sizeBehind("COMMAN~1.ZIP"), 4);
  // A file created under a pinned name whose file is gone is its file then.
  ASSERT_EQ(unlink(host("Commander Keen 4.zip").c_str()), 0);
  Handle handle;
  ASSERT_EQ(machine.createFile(dos("COMMAN~1.ZIP"), handle), kOk);
  std::uint32_t done = 0;
  machine.writeFile(handle, "abc", 3, done);
  machine.closeFile(handle);
  add("Commander Keen 4.zip", 4);
  EXPECT_EQ(sizeBehind("COMMAN~1.ZIP"), 3);
  EXPECT_EQ(host::dosPathOf(host("Commander Keen 4.zip")), dos("COMMAN~5.ZIP"));
  // A pinned name whose file is gone never reaches the file that bears it as
  // its host name under another DOS name.
  ASSERT_EQ(unlink(host("game.zip").c_str()), 0);
  EXPECT_EQ(machine.createFile(dos("GAME.ZIP"), handle), kAccessDenied);
  EXPECT_EQ(sizeBehind("GAME.ZIP"), -1);
  EXPECT_EQ(sizeBehind("GAME~1.ZIP"), 2);
}

TEST_F(NamesTest, PathsResolveComponentByComponent) {
  makeDir("Sub Dir");
  makeDir("bbs");
  write("Sub Dir/file.txt");
  write("bbs/list.txt");
  struct Case {
    std::string dosPath;
    Error error;
    std::string hostPath;
  };
  const Case cases[] = {
      {dos("SUBDIR~1\\FILE.TXT"), kOk, host("Sub Dir/file.txt")},
      {dos("subdir~1/file.txt"), kOk, host("Sub Dir/file.txt")},
      {dos("BBS\\..\\SUBDIR~1\\.\\FILE.TXT"), kOk, host("Sub Dir/file.txt")},
      {dos("BBS\\New File.txt"), kOk, host("bbs/New File.txt")},  // kept as given
      {dos("BBS\\NEW\x9A.TXT"), kOk, host("bbs/NEW\xC3\x9C.TXT")},
      {dos("BBS\\"), kOk, host("bbs")},
      {"c:\\", kOk, "/"},
      {"C:\\..\\..", kOk, "/"},
      {"BBS\\LIST.TXT", kOk, host("bbs/list.txt")},  // relative to the current directory
      {"C:BBS", kOk, host("bbs")},
      {dos("NODIR\\FILE.TXT"), kPathNotFound, ""},
      {dos("BBS\\LIST.TXT\\X"), kPathNotFound, ""},
      {"D:\\FILES", kInvalidDrive, ""},
  };
  for (const Case& c : cases) {
    std::string resolved;
    EXPECT_EQ(host::hostPathOf(c.dosPath, resolved), c.error) << c.dosPath;
    if (c.error == kOk) {
      EXPECT_EQ(resolved, c.hostPath) << c.dosPath;
    }
  }
}

TEST_F(NamesTest, HostPathsTurnIntoDosPaths) {
  makeDir("Sub Dir");
  makeDir("bbs");
  write("bbs/list.txt");
  EXPECT_EQ(host::dosPathOf("/"), "C:\\");
  EXPECT_EQ(host::dosPathOf(host_ + "/"), dos(""));
  EXPECT_EQ(host::dosPathOf(host("Sub Dir") + "/"), dos("SUBDIR~1\\"));
  EXPECT_EQ(host::dosPathOf("bbs/list.txt"), "BBS\\LIST.TXT");
  EXPECT_EQ(host::dosPathOf("bbs/new.txt"), "BBS\\new.txt");  // missing: kept as given
  EXPECT_EQ(host::dosPathOf("../" + host_.substr(5) + "/bbs"), "..\\" + host_.substr(5) + "\\BBS");
  ShortString current;
  ASSERT_EQ(machine.currentDirectory('C', current), kOk);
  EXPECT_EQ(current, dos("").substr(2));
  EXPECT_EQ(machine.currentDirectory('D', current), kInvalidDrive);
  EXPECT_EQ(machine.currentDrive(), 'C');
  // A child's arguments come back from UTF-8 into the bytes of the tail.
  EXPECT_EQ(host::dosTextOf("C:\\FILES\\\xC3\x9C" "BER.ZIP"), "C:\\FILES\\\x9A" "BER.ZIP");
}

}  // namespace
}  // namespace korvo::dos
