// Archives read ahead on worker threads: a result is taken only for the file it
// was read from, and the run's own read stands in for everything else.

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/stat.h>

#include <chrono>
#include <string>
#include <thread>

#include "app/read_ahead.h"
#include "host/host_machine.h"
#include "platform_fixture.h"
#include "standins/archive_reading.h"
#include "tools/stored_archives.h"

namespace korvo {
namespace {


class ReadAheadTest : public testing::PlatformDirTest {
 protected:
  std::string zipPath(int i) const { return host("A" + std::to_string(i) + ".ZIP"); }
  void writeZip(int i, const std::string& text) const {
    write("A" + std::to_string(i) + ".ZIP", tools::makeZip({{"FILE_ID.DIZ", text}}));
  }
  // The run comes to archive `i`: what the read-ahead gives, "" when nothing.
  static std::string take(ReadAhead& ahead, const std::string& path) {
    struct stat info;
    EXPECT_EQ(stat(path.c_str(), &info), 0);
    bool found = false;
    std::string description;
    if (!ahead.take(path, standins::ArchiveReader::kZip, info, found, description)) return "";
    return found ? description : "<no description>";
  }
  static FileStamp stampOf(const std::string& path) {
    struct stat info;
    EXPECT_EQ(stat(path.c_str(), &info), 0);
    return FileStamp::of(info);
  }
  // However busy the machine, the workers get to what is planned.
  static void waitForTheWindow(ReadAhead& ahead) {
    for (int waited = 0; waited < 1000 && !ahead.windowRead(); ++waited)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(ahead.windowRead());
  }
};

TEST_F(ReadAheadTest, GivesWhatTheReaderGivesInTheRunsOrder) {
  constexpr int kCount = 3 * ReadAhead::kWindow;  // more than one window
  for (int i = 0; i < kCount; ++i) writeZip(i, "text " + std::to_string(i));
  write("A0.ZIP", tools::makeZip({{"README.TXT", "no description here"}}));
  ReadAhead ahead(machine, 3);
  for (int i = 0; i < kCount; ++i) ahead.plan(zipPath(i), standins::ArchiveReader::kZip);
  int taken = 0;
  for (int i = 0; i < kCount; ++i) {
    // Let the workers catch up now and then, so that most are read ahead.
    if (i % 32 == 0) waitForTheWindow(ahead);
    const std::string got = take(ahead, zipPath(i));
    if (got.empty()) continue;  // not begun yet: the run reads it itself
    ++taken;
    EXPECT_EQ(got, i == 0 ? "<no description>" : "text " + std::to_string(i)) << i;
  }
  EXPECT_GT(taken, kCount / 2);
}

TEST_F(ReadAheadTest, AnArchiveChangedSinceItWasReadIsTheRunsToRead) {
  writeZip(0, "old");
  writeZip(1, "one");
  ReadAhead ahead(machine, 2);
  ahead.plan(zipPath(0), standins::ArchiveReader::kZip);
  ahead.plan(zipPath(1), standins::ArchiveReader::kZip);
  waitForTheWindow(ahead);
  writeZip(0, "new, and longer");
  EXPECT_EQ(take(ahead, zipPath(0)), "");
}

TEST_F(ReadAheadTest, ArchivesThePassedOverAreDroppedAndAnUnplannedOneIsNotGiven) {
  for (int i = 0; i < 4; ++i) writeZip(i, "text " + std::to_string(i));
  ReadAhead ahead(machine, 1);
  for (int i = 0; i < 3; ++i) ahead.plan(zipPath(i), standins::ArchiveReader::kZip);
  waitForTheWindow(ahead);
  EXPECT_EQ(take(ahead, zipPath(2)), "text 2");
  EXPECT_EQ(take(ahead, zipPath(0)), "");  // passed over: dropped
  EXPECT_EQ(take(ahead, zipPath(3)), "");  // never planned
  // A FIFO under an archive's name holds no worker and gives nothing.
  ASSERT_EQ(mkfifo(host("F.ZIP").c_str(), 0644), 0);
  ahead.plan(host("F.ZIP"), standins::ArchiveReader::kZip);
  waitForTheWindow(ahead);
  EXPECT_EQ(take(ahead, host("F.ZIP")), "");
}

// A start planned whole: taken only for its own program and tail, when the
// tail names the archive read and (no listing's stamp known) that file is
// still the one read.
TEST_F(ReadAheadTest, APlannedStartIsTakenOnlyForItsTailAndItsFile) {
  for (int i = 0; i < 4; ++i) writeZip(i, "text " + std::to_string(i));
  const standins::StandIn& pkunzip = *standins::findStandIn("PKUNZIP");
  const std::string_view program = "C:\\BIN\\PKUNZIP.EXE";
  const auto tailOf = [this](int i) {
    return ShortString(dos("A" + std::to_string(i) + ".ZIP FILE_ID.DIZ C:\\WORK\\"));
  };
  const auto archive = [this](int i) { return PathString(dos("A" + std::to_string(i) + ".ZIP")); };
  ReadAhead ahead(machine, 2);
  ahead.planStart(zipPath(0), FileStamp{}, pkunzip, program, tailOf(0), archive(0));
  // The tail names another archive than the one planned.
  ahead.planStart(zipPath(1), FileStamp{}, pkunzip, program, tailOf(3), archive(1));
  ahead.planStart(zipPath(2), FileStamp{}, pkunzip, program, tailOf(2), archive(2));
  ahead.planStart(zipPath(3), FileStamp{}, pkunzip, program, tailOf(3), archive(3));
  waitForTheWindow(ahead);
  ReadAhead::Prepared prepared;
  ASSERT_TRUE(ahead.takeStart(program, tailOf(0).view(), prepared));
  EXPECT_TRUE(prepared.found);
  EXPECT_EQ(prepared.description, "text 0");
  EXPECT_EQ(prepared.directory, "C:\\WORK\\");
  EXPECT_FALSE(ahead.takeStart("C:\\BIN\\LHA.EXE", tailOf(2).view(), prepared));
  // The first planned with this tail is taken: the mismatched one.
  EXPECT_FALSE(ahead.takeStart(program, tailOf(3).view(), prepared));
  writeZip(2, "changed since, and longer");
  EXPECT_FALSE(ahead.takeStart(program, tailOf(2).view(), prepared));
  ASSERT_TRUE(ahead.takeStart(program, tailOf(3).view(), prepared));
  EXPECT_EQ(prepared.description, "text 3");
}

// A start planned with the stamp its directory search saw: taken without a
// look at the file when the worker read that very file (the entry lists its
// size and date), whatever became of it since; a file that was not the one
// listed is taken only while it is still the one read.
TEST_F(ReadAheadTest, APlannedStartReadFromTheListedFileIsTakenAsListed) {
  const standins::StandIn& pkunzip = *standins::findStandIn("PKUNZIP");
  const std::string_view program = "C:\\BIN\\PKUNZIP.EXE";
  const auto tailOf = [this](int i) {
    return ShortString(dos("A" + std::to_string(i) + ".ZIP FILE_ID.DIZ C:\\WORK\\"));
  };
  const auto archive = [this](int i) { return PathString(dos("A" + std::to_string(i) + ".ZIP")); };
  struct Case {
    bool rewrittenBeforeTheRead;  // the listing's file replaced before the worker reads
    bool rewrittenAfterTheRead;
    const char* taken;  // the description taken, nullptr: none
  };
  const Case cases[] = {
      {false, false, "listed"},
      {false, true, "listed"},
      {true, false, "rewritten before"},
      {true, true, nullptr},
  };
  for (int i = 0; i < static_cast<int>(std::size(cases)); ++i) {
    const Case& c = cases[i];
    writeZip(i, "listed");
    const FileStamp listed = stampOf(zipPath(i));
    if (c.rewrittenBeforeTheRead) writeZip(i, "rewritten before");
    ReadAhead ahead(machine, 1);
    ahead.planStart(zipPath(i), listed, pkunzip, program, tailOf(i), archive(i));
    waitForTheWindow(ahead);
    if (c.rewrittenAfterTheRead) writeZip(i, "rewritten after the read, and longer");
    ReadAhead::Prepared prepared;
    const bool taken = ahead.takeStart(program, tailOf(i).view(), prepared);
    EXPECT_EQ(taken, c.taken != nullptr) << i;
    if (taken && c.taken != nullptr) {
      EXPECT_EQ(prepared.description, c.taken) << i;
    }
  }
}

// Slots and buffers go round from archive to archive: each start taken gives
// its own archive's description and destination, never a part of an earlier one.
TEST_F(ReadAheadTest, StartsTakenOneAfterAnotherGiveEachItsOwnRead) {
  constexpr int kCount = 3 * ReadAhead::kWindow;
  const standins::StandIn& pkunzip = *standins::findStandIn("PKUNZIP");
  const std::string_view program = "C:\\BIN\\PKUNZIP.EXE";
  // Long and short descriptions in turn, and a missing one now and then.
  const auto textOf = [](int i) {
    return i % 2 == 0 ? std::string(3000 + i, static_cast<char>('a' + i % 26))
                      : "short " + std::to_string(i);
  };
  for (int i = 0; i < kCount; ++i) {
    if (i % 7 == 3) {
      write("A" + std::to_string(i) + ".ZIP", tools::makeZip({{"README.TXT", "none"}}));
    } else {
      writeZip(i, textOf(i));
    }
  }
  const auto destinationOf = [](int i) { return "C:\\W" + std::to_string(i % 3) + "\\"; };
  const auto tailOf = [&](int i) {
    return ShortString(dos("A" + std::to_string(i) + ".ZIP FILE_ID.DIZ " + destinationOf(i)));
  };
  ReadAhead ahead(machine, 3);
  ReadAhead::Prepared prepared;
  int planned = 0, taken = 0;
  for (int i = 0; i < kCount; ++i) {
    // Planned a batch at a time, as the run plans them.
    while (planned < kCount && planned < i + static_cast<int>(ReadAhead::kWindow)) {
      ahead.planStart(zipPath(planned), stampOf(zipPath(planned)), pkunzip, program, tailOf(planned),
                      PathString(dos("A" + std::to_string(planned) + ".ZIP")));
      ++planned;
    }
    if (i % 16 == 0) waitForTheWindow(ahead);
    if (!ahead.takeStart(program, tailOf(i).view(), prepared)) continue;
    ++taken;
    EXPECT_EQ(prepared.found, i % 7 != 3) << i;
    if (prepared.found) {
      EXPECT_EQ(prepared.description, textOf(i)) << i;
    }
    EXPECT_EQ(prepared.directory, destinationOf(i)) << i;
  }
  EXPECT_GT(taken, kCount / 2);
}

TEST(ReadThreads, TheSettingOrSixteenOnAnyMachine) {
  EXPECT_EQ(readThreads("1"), 1u);
  EXPECT_EQ(readThreads("8"), 8u);
  EXPECT_EQ(readThreads("64"), 64u);
  EXPECT_EQ(readThreads(nullptr), 16u);
  for (const char* unusable : {"", "0", "65", "2x", "-1", " 2"})
    EXPECT_EQ(readThreads(unusable), 16u) << unusable;
  // One processor reads ahead as much: the disk's waits overlap.
  cpu_set_t all, one;
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  CPU_ZERO(&one);
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (!CPU_ISSET(cpu, &all)) continue;
    CPU_SET(cpu, &one);
    break;
  }
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  EXPECT_EQ(readThreads(nullptr), 16u);
  ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
}

}  // namespace
}  // namespace korvo
