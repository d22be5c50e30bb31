// Find first / find next on a real temporary directory.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <string>
#include <vector>

#include "host/host_machine.h"
#include "host/host_path.h"
#include "platform_fixture.h"

namespace korvo::dos {
namespace {

using FindTest = testing::PlatformDirTest;

// All names a search returns, in order; "!" + code when it cannot start.
std::vector<std::string> namesOf(Machine& machine, const std::string& pattern, std::uint8_t mask) {
  std::vector<std::string> names;
  FindRecord search;
  DirEntry entry;
  // findFirst already delivers an entry, which the loop takes before it asks for the next. A
  // search that matches nothing gives kNoMoreFiles and so an empty list, not a "!" entry.
  Error error = machine.findFirst(pattern, mask, search, entry);
  if (error != kOk && error != kNoMoreFiles) return {"!" + std::to_string(error)};
  while (error == kOk) {
    names.push_back(entry.name.str());
    error = machine.findNext(search, entry);
  }
  // Any other ending marks the calling test as failed, even if the names collected so far are
  // right.
  EXPECT_EQ(error, kNoMoreFiles);
  return names;
}

TEST_F(FindTest, WildcardsFollowTheDosRules) {
  for (const char* name : {"GAME.ZIP", "game1.zip", "GAMES.ARJ", "README", "A", "AB", "X.Z"}) {
    write(name);
  }
  using Names = std::vector<std::string>;
  // The expected lists follow from names laid out as blank-padded fields of eight and three.
  // "*.ZI" finds nothing because the P of ZIP meets a blank; "?" finds A but not AB, whose B meets
  // a blank.
  const struct {
    const char* pattern;
    Names names;
  } cases[] = {
      {"*.*", {"A", "AB", "GAME.ZIP", "GAME1.ZIP", "GAMES.ARJ", "README", "X.Z"}},
      {"*.ZIP", {"GAME.ZIP", "GAME1.ZIP"}},
      {"*.zip", {"GAME.ZIP", "GAME1.ZIP"}},
      {"GAME*.*", {"GAME.ZIP", "GAME1.ZIP", "GAMES.ARJ"}},
      {"GAME?.ZIP", {"GAME.ZIP", "GAME1.ZIP"}},  // "?" also matches the padding
      {"?", {"A"}},
      {"?.*", {"A", "X.Z"}},
      {"README.", {"README"}},
      {"*.", {"A", "AB", "README"}},
      {"*", {"A", "AB", "README"}},  // no extension in the pattern: a blank field
      {"*.ZI", {}},
      {"GAME.ZIP", {"GAME.ZIP"}},
      {"NONE.*", {}},
  };
  for (const auto& c : cases) {
    // Mask 06h adds hidden and system files to the ordinary ones; no directories come with it.
    EXPECT_EQ(namesOf(machine, dos(c.pattern), 0x06), c.names) << c.pattern;
  }
}

TEST_F(FindTest, MasksSelectHiddenFilesAndDirectories) {
  write("plain.zip");
  // A leading dot makes a name hidden. It is dropped from the DOS name, which therefore needs a
  // number: HIDDEN~1.ZIP.
  write(".hidden.zip");
  makeDir("sub");
  makeDir(".git");
  ASSERT_EQ(symlink("sub", host("link").c_str()), 0);
  // This link has no target to describe and is absent from each list below, even from the widest
  // mask.
  ASSERT_EQ(symlink("missing", host("dangling").c_str()), 0);
  using Names = std::vector<std::string>;
  EXPECT_EQ(namesOf(machine, dos("*.*"), 0x06), (Names{"HIDDEN~1.ZIP", "PLAIN.ZIP"}));
  // Mask 10h adds directories to the ordinary files, but not hidden entries: .git, .hidden.zip and
  // the link stay out.
  EXPECT_EQ(namesOf(machine, dos("*.*"), 0x10), (Names{".", "..", "PLAIN.ZIP", "SUB"}));
  EXPECT_EQ(namesOf(machine, dos("*.*"), 0x16),
            (Names{".", "..", "GIT~1", "HIDDEN~1.ZIP", "LINK", "PLAIN.ZIP", "SUB"}));

  FindRecord search;
  DirEntry entry;
  ASSERT_EQ(machine.findFirst(dos("LINK"), 0x16, search, entry), kOk);
  // The hidden bit on a linked directory keeps it out of a mask 10h search, and so out of a walk
  // that descends by such searches.
  EXPECT_EQ(entry.attr, kAttrDirectory | kAttrHidden);  // a link is never walked into
  ASSERT_EQ(machine.findFirst(dos("HIDDEN~1.ZIP"), 0x06, search, entry), kOk);
  EXPECT_EQ(entry.attr, kAttrHidden | kAttrArchive);
}

// The walk's directory search: mask 10h less its ordinary files, whatever kind
// of entry stands in the directory.
TEST_F(FindTest, TheDirectorySearchIsMask10hWithoutItsFiles) {
  write("plain.zip");
  write(".hidden.zip");
  makeDir("sub");
  makeDir("Other Dir");
  makeDir(".git");
  // Of these three, the first leads to a directory but counts as hidden, and the others are no
  // directories; none may come up.
  ASSERT_EQ(symlink("sub", host("link").c_str()), 0);
  ASSERT_EQ(symlink("plain.zip", host("tofile").c_str()), 0);
  ASSERT_EQ(mkfifo(host("fifo").c_str(), 0644), 0);
  std::vector<std::string> names;
  FindRecord search;
  DirEntry entry;
  // findNext is not told which kind of search it continues; the search record filled by the first
  // call carries that.
  for (Error error = machine.findFirstDirectory(dos("*.*"), search, entry); error == kOk;
       error = machine.findNext(search, entry)) {
    EXPECT_NE(entry.attr & kAttrDirectory, 0) << entry.name.str();
    names.push_back(entry.name.str());
  }
  EXPECT_EQ(names, (std::vector<std::string>{".", "..", "OTHERD~1", "SUB"}));
  // A missing directory is told apart from one without matches, which would end in kNoMoreFiles.
  EXPECT_EQ(machine.findFirstDirectory(dos("MISSING\\*.*"), search, entry), kPathNotFound);
}

TEST_F(FindTest, DotEntriesInSubdirectoriesButNotInTheRoot) {
  makeDir("sub");
  EXPECT_EQ(namesOf(machine, dos("SUB\\*.*"), 0x10), (std::vector<std::string>{".", ".."}));
  // This is the host's real root, whose contents the test cannot know, so it checks just for the
  // dot entries.
  const auto root = namesOf(machine, "C:\\*.*", 0x10);
  // An empty list would make root[0] below invalid.
  ASSERT_FALSE(root.empty());
  // "." sorts ahead of the other names, so looking at the first place is enough.
  EXPECT_NE(root[0], ".");
  EXPECT_EQ(std::count(root.begin(), root.end(), ".."), 0);
}

TEST_F(FindTest, OrderIsByDosNameAndASnapshot) {
  // Host byte order would put "Long Name.txt" first; DOS order puts it after A.TXT.
  for (const char* name : {"c.txt", "Long Name.txt", "a.txt", "b.txt"}) write(name);
  FindRecord search;
  DirEntry entry;
  // The whole result is fixed here; the changes made to the directory afterwards must not show in
  // findNext.
  ASSERT_EQ(machine.findFirst(dos("*.TXT"), 0x06, search, entry), kOk);
  EXPECT_EQ(entry.name, "A.TXT");
  write("aa.txt");  // an archiver writing into the directory mid-search
  std::remove(host("c.txt").c_str());
  std::vector<std::string> rest;
  while (machine.findNext(search, entry) == kOk) rest.push_back(entry.name.str());
  // C.TXT is still returned although its file is gone, and AA.TXT, which would sort before B.TXT,
  // is missing. A caller must expect a name whose file no longer exists.
  EXPECT_EQ(rest, (std::vector<std::string>{"B.TXT", "C.TXT", "LONGNA~1.TXT"}));
}

TEST_F(FindTest, TimeIsLocalAndClampedSizeIs64Bit) {
  struct tm local {};
  // tm_mon counts from 0, so 4 is May; tm_isdst -1 lets mktime work out whether summer time
  // applies, as the expected value is in local time.
  local.tm_year = 2024 - 1900, local.tm_mon = 4, local.tm_mday = 17;
  local.tm_hour = 13, local.tm_min = 45, local.tm_sec = 31, local.tm_isdst = -1;
  // The packed value has the date in the upper 16 bits, the year counted from 1980, and the time
  // below in units of two seconds. MID gives 44, 5, 17 and 13, 45, 15, that is 0x58B16DAF, with
  // second 31 stored as 30. EARLY lies in 1970 and LATE in 2223, outside the seven bits of the
  // year, so they are held at the two ends.
  const struct {
    const char* name;
    time_t mtime;
    std::uint32_t packed;
  } cases[] = {
      {"MID", mktime(&local), (44u << 9 | 5u << 5 | 17u) << 16 | (13u << 11 | 45u << 5 | 15u)},
      {"EARLY", 0, 0x00210000u},  // 1980-01-01 00:00:00
      {"LATE", 8'000'000'000, 0xFF9FBF7Du},  // 2107-12-31 23:59:58
  };
  for (const auto& c : cases) {
    write(c.name);
    const timespec times[2] = {{c.mtime, 0}, {c.mtime, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, host(c.name).c_str(), times, 0), 0);
    FindRecord search;
    DirEntry entry;
    ASSERT_EQ(machine.findFirst(dos(c.name), 0x06, search, entry), kOk) << c.name;
    EXPECT_EQ(static_cast<std::uint32_t>(entry.time), c.packed) << c.name;
  }
  write("BIG");
  // 3 GB is 3,221,225,472 bytes, more than a signed 32-bit size can hold.
  ASSERT_EQ(truncate(host("BIG").c_str(), 3LL << 30), 0);  // sparse: no disk used
  FindRecord search;
  DirEntry entry;
  ASSERT_EQ(machine.findFirst(dos("BIG"), 0x06, search, entry), kOk);
  EXPECT_EQ(entry.size, 3LL << 30);
}

// A directory long enough to be stat'ed on helper threads: every entry as one
// thread lists it, in the same order, whatever the files are.
TEST_F(FindTest, ALongDirectoryStatedOnSeveralThreadsListsAsOneThreadDoes) {
  // Size, time, case of the suffix and read-only bit vary with i, so that an entry filled from
  // another file's data differs from the right one. Steps of 7 seconds keep neighbours apart even
  // in two-second units.
  for (int i = 0; i < 1500; ++i) {
    const std::string name = "F" + std::to_string(i) + (i % 3 == 0 ? ".zip" : ".ZIP");
    write(name, std::string(static_cast<std::size_t>(i % 97), 'x'));
    const timespec times[2] = {{1'000'000'000 + i * 7, 0}, {1'000'000'000 + i * 7, i}};
    ASSERT_EQ(utimensat(AT_FDCWD, host(name).c_str(), times, 0), 0);
    // This picks six files: 5, 255, 505, 755, 1005 and 1255.
    if (i % 250 == 5) {
      ASSERT_EQ(chmod(host(name).c_str(), 0444), 0);
    }
  }
  makeDir("F7X.ZIP");
  ASSERT_EQ(symlink("missing", host("F8X.ZIP").c_str()), 0);  // leads nowhere: not listed
  // The target must be spelled as the host has it: 10 is not divisible by 3, so the file is
  // F10.ZIP. The link is listed like a file.
  ASSERT_EQ(symlink("F10.ZIP", host("F9X.ZIP").c_str()), 0);

  const auto entriesOf = [&](host::HostMachine& lister, std::uint8_t mask, bool directories) {
    std::vector<std::string> listed;
    FindRecord search;
    DirEntry entry;
    // The mask counts for the file search alone; the directory search takes its own pattern and
    // ignores it.
    Error error = directories ? lister.findFirstDirectory(dos("*.*"), search, entry)
                              : lister.findFirst(dos("*.ZIP"), mask, search, entry);
    for (; error == kOk; error = lister.findNext(search, entry)) {
      // ".." is /tmp, which other tests change meanwhile.
      if (entry.name == "..") continue;
      // The fields are joined into one string, so a difference in any of them, or in the order,
      // fails the comparison of the lists.
      listed.push_back(entry.name.str() + " " + std::to_string(entry.attr) + " " +
                       std::to_string(entry.size) + " " + std::to_string(entry.time) + " " +
                       std::to_string(entry.hostModified));
    }
    EXPECT_EQ(error, kNoMoreFiles);
    return listed;
  };
  // A machine of its own has its own name cache, so its listing is not taken from what the other
  // one has already read.
  host::HostMachine many;
  many.setListingThreads(8);
  for (const std::uint8_t mask : {0x06, 0x16}) {
    const std::vector<std::string> one = entriesOf(machine, mask, false);
    // 1501 are the 1500 files and the link F9X.ZIP; mask 16h adds the directory F7X.ZIP. Checking
    // the count first keeps two equally incomplete lists from passing.
    EXPECT_EQ(one.size(), mask == 0x16 ? 1502u : 1501u);
    EXPECT_EQ(entriesOf(many, mask, false), one) << "mask " << int{mask};
  }
  EXPECT_EQ(entriesOf(many, 0x10, true), entriesOf(machine, 0x10, true));
}

TEST_F(FindTest, MissingOrUnreadableDirectoryEndsTheSearchAtOnce) {
  FindRecord search;
  DirEntry entry;
  EXPECT_NE(machine.findFirst(dos("NODIR\\*.*"), 0x06, search, entry), kOk);
  EXPECT_EQ(machine.findFirst("D:\\*.*", 0x06, search, entry), kInvalidDrive);
  // After a failed start the same record can still be handed to findNext, which reports the end,
  // so a loop that runs on stops there.
  EXPECT_EQ(machine.findNext(search, entry), kNoMoreFiles);
}

}  // namespace
}  // namespace korvo::dos
