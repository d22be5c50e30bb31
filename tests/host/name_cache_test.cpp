// The run's name cache: when a listing is trusted, and how long the names
// handed out stay pinned.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host/host_machine.h"
#include "host/host_path.h"
#include "host/names.h"
#include "platform_fixture.h"

namespace korvo::host {
namespace {

using NameCacheTest = testing::PlatformDirTest;

// The wall clock the cache under test sees.
std::int64_t fakeNow = 0;
std::int64_t fakeClock() { return fakeNow; }

std::int64_t nanosOf(const timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}
timespec timeOf(std::int64_t nanos) {
  return timespec{static_cast<time_t>(nanos / 1'000'000'000), nanos % 1'000'000'000};
}

std::vector<std::string> dosNamesIn(const DirNames& names) {
  std::vector<std::string> out;
  for (const std::uint32_t index : names.byDosName) out.push_back(names.entries[index].dosName.str());
  return out;
}

TEST_F(NameCacheTest, AListingIsTrustedOnlyPastTheTimeStampGrainOfTheDirectoryChange) {
  // A file system with coarse times leaves a directory's stamps as they were
  // when it changes again within the same tick: a listing taken in that tick
  // may miss the change, and is listed again when next asked for. The stamps
  // are handed in as such a file system would show them, the clock is the
  // cache's own: here the second file comes while the stamps stand still.
  constexpr std::int64_t kMs = 1'000'000;
  const struct {
    const char* what;
    std::int64_t mtimeAge, ctimeAge;  // before the listing
    bool trusted;
  } cases[] = {
      {"the same instant", 0, 0, false},
      {"one millisecond", kMs, kMs, false},
      {"fifty milliseconds", 50 * kMs, 50 * kMs, false},
      {"an old modification time, a change just now", 10'000 * kMs, kMs, false},
      {"ten seconds", 10'000 * kMs, 10'000 * kMs, true},
  };
  int round = 0;
  for (const auto& c : cases) {
    const std::string dir = "d" + std::to_string(round++);
    makeDir(dir);
    write(dir + "/a.txt");
    struct stat stamps;
    ASSERT_EQ(stat(host(dir).c_str(), &stamps), 0);
    fakeNow = nanosOf(stamps.st_mtim) + 3'600'000 * kMs;
    stamps.st_mtim = timeOf(fakeNow - c.mtimeAge);
    stamps.st_ctim = timeOf(fakeNow - c.ctimeAge);
    NameCache cache(&fakeClock);
    const DirNames* names = cache.dirNamesOf(host(dir), true, &stamps);
    ASSERT_NE(names, nullptr) << c.what;
    EXPECT_EQ(dosNamesIn(*names), std::vector<std::string>{"A.TXT"}) << c.what;
    write(dir + "/b.txt");
    // Without a listing, only a trusted one answers.
    EXPECT_EQ(cache.dirNamesOf(host(dir), false, &stamps) != nullptr, c.trusted) << c.what;
    names = cache.dirNamesOf(host(dir), true, &stamps);
    ASSERT_NE(names, nullptr) << c.what;
    // A trusted listing is taken as it stands, so the file added under the
    // same stamps is seen only where the listing was not trusted.
    const std::vector<std::string> seen =
        c.trusted ? std::vector<std::string>{"A.TXT"} : std::vector<std::string>{"A.TXT", "B.TXT"};
    EXPECT_EQ(dosNamesIn(*names), seen) << c.what;
  }
}

TEST_F(NameCacheTest, AFilesPinGoesOnceTheWalkHasLeftItsDirectoryADirectorysStays) {
  // A search hands out "game.zip" as GAME.ZIP and "sub dir" as SUBDIR~1.
  makeDir("area");
  write("area/game.zip");
  makeDir("area/sub dir");
  makeDir("next");
  write("next/next.zip");
  const auto searchFiles = [this](const std::string& directory) {
    dos::FindRecord search;
    dos::DirEntry entry;
    ASSERT_EQ(machine.findFirst(dos(directory + "\\*.*"), 0x06, search, entry), kOk);
  };
  searchFiles("AREA");
  dos::FindRecord search;
  dos::DirEntry entry;
  ASSERT_EQ(machine.findFirstDirectory(dos("AREA\\*.*"), search, entry), kOk);
  while (entry.name[0] == '.') ASSERT_EQ(machine.findNext(search, entry), kOk);
  EXPECT_EQ(entry.name.str(), "SUBDIR~1");
  NameCache& names = machine.names();
  const auto pinnedInArea = [&](const char* dosName) {
    return names.pinnedHostName(host("area"), dosName);
  };
  EXPECT_EQ(pinnedInArea("GAME.ZIP"), "game.zip");
  EXPECT_EQ(pinnedInArea("SUBDIR~1"), "sub dir");
  // Other directories push the area's listing out of the cache: its files
  // are the walk's until it searches the files of another directory.
  for (int i = 0; i < 300; ++i) {
    const std::string other = "o" + std::to_string(i);
    makeDir(other);
    ASSERT_NE(names.dirNamesOf(host(other)), nullptr);
  }
  EXPECT_EQ(pinnedInArea("GAME.ZIP"), "game.zip");
  searchFiles("NEXT");
  EXPECT_EQ(pinnedInArea("GAME.ZIP"), "");
  EXPECT_EQ(pinnedInArea("SUBDIR~1"), "sub dir");
  EXPECT_EQ(names.pinnedHostName(host("next"), "NEXT.ZIP"), "next.zip");
  // A name that sorts first would take SUBDIR~1 if it were not pinned.
  makeDir("area/Sub Dir");
  std::string resolved;
  ASSERT_EQ(hostPathOf(dos("AREA\\SUBDIR~1\\"), resolved), kOk);
  EXPECT_EQ(resolved, host("area/sub dir"));
  ASSERT_EQ(hostPathOf(dos("AREA\\SUBDIR~2\\"), resolved), kOk);
  EXPECT_EQ(resolved, host("area/Sub Dir"));
}

}  // namespace
}  // namespace korvo::host
