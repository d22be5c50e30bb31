// DOS programs under DOSBox, at the host layer: which files are DOS programs,
// what a start shows the program, its exit code read back, the time bound and
// the private directory removed.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "app/dos_archiver.h"
#include "catalog/dispatch.h"
#include "host/dosbox.h"
#include "host/host_machine.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "tools/stored_archives.h"

namespace korvo::host {

using namespace korvo::dos;

namespace {

using testing::TempDir;

// The DOS test program (tests/data/dos/fakearc.asm), built with nasm.
const std::string kFakeArc = KORVO_FAKEARC;

#define SKIP_WITHOUT_DOSBOX()                                                  \
  do {                                                                         \
    if (kFakeArc.empty()) GTEST_SKIP() << "nasm missing: no DOS test program"; \
    if (findDosbox().empty()) GTEST_SKIP() << "dosbox is not on PATH";         \
  } while (0)

// An MZ header of 28 bytes and more: `headerParagraphs` as it claims, the
// relocation table at `relocations` (40h and up: a new header follows), the
// new header at `newHeader`.
std::string mzHeader(std::uint16_t headerParagraphs, std::uint16_t relocations,
                     std::uint32_t newHeader) {
  std::string bytes(64, '\0');
  bytes[0] = 'M';
  bytes[1] = 'Z';
  bytes[8] = static_cast<char>(headerParagraphs);
  bytes[0x18] = static_cast<char>(relocations);
  for (int i = 0; i < 4; ++i) bytes[0x3C + i] = static_cast<char>(newHeader >> (8 * i));
  return bytes;
}

TEST(DosPrograms, AreTheMzProgramsOfDosAndTheComFiles) {
  TempDir dir;
  const struct {
    const char* name;
    std::string bytes;
    bool dos;
  } cases[] = {
      {"DOS.EXE", mzHeader(2, 0x1C, 0) + std::string(200, '\x90'), true},
      {"ZM.EXE", "ZM" + mzHeader(2, 0x1C, 0).substr(2) + std::string(200, '\x90'), true},
      {"SHORT.EXE", std::string("MZ\x90\0\3\0\0\0", 8), false},
      {"LONGHEAD.EXE", mzHeader(200, 0x1C, 0), false},  // a header past the file's end
      {"WIN32.EXE", mzHeader(4, 0x40, 0x80) + std::string(64, '\0') + "PE\0\0", false},
      {"WIN16.EXE", mzHeader(4, 0x40, 0x80) + std::string(64, '\0') + "NE\5\1", false},
      {"EXTENDR.EXE", mzHeader(4, 0x40, 0x80) + std::string(64, '\0') + "LE\0\0", true},
      {"ARCE.COM", "\xE9\x10\x00 a COM image", true},
      {"arce.com", "\xB4\x4C\xCD\x21", true},
      {"ELF.COM", std::string("\x7F" "ELF\2\1\1", 7), false},
      {"SCRIPT.COM", "#!/bin/sh\n", false},
      {"EMPTY.COM", "", false},
      {"BIG.COM", std::string(0xFF01, '\x90'), false},
      {"TEXT.EXE", "not a program", false},
  };
  for (const auto& c : cases) {
    dir.write(c.name, c.bytes);
    EXPECT_EQ(isDosProgram(dir / c.name), c.dos) << c.name;
  }
  dir.makeDir("DIR.COM");
  EXPECT_FALSE(isDosProgram(dir / "DIR.COM"));
  // A DOS program without the execute bit still is one; without dosbox on the
  // host PATH it runs nowhere.
  chmod((dir / "DOS.EXE").c_str(), 0644);
  testing::ScopedEnv path("PATH", dir.path());
  EXPECT_TRUE(isDosProgram(dir / "DOS.EXE"));
  EXPECT_FALSE(runsUnderDosbox(dir / "DOS.EXE"));
  EXPECT_EQ(findDosbox(), "");
}

TEST(DosTails, TheArchiveAndTheDestinationAreRewrittenInEveryTail) {
  // Each tail of the dispatch and the probe, read back by its row, becomes the
  // tail the same pattern gives for the drives DOSBox shows: blanks, command
  // words and the description's name (PAK's glued to the destination) kept.
  std::vector<std::pair<const dos::ArchiverRow*, std::string_view>> patterns;
  for (const dos::ArchiverRow& row : dos::kArchivers) patterns.emplace_back(&row, row.tail);
  for (const dos::ProbeStep& step : dos::kProbeSteps)
    patterns.emplace_back(&dos::archiverOf(step.packer), step.tail);
  for (const auto& [row, pattern] : patterns) {
    for (const std::string_view archive : {"C:\\FILES\\GAME.ZIP", "FILES\\GAME.ZIP"}) {
      for (const std::string_view workDir : {"", "C:\\TMP\\WORK\\"}) {
        const ShortString tail = buildTail(pattern, archive, workDir, dos::kDescriptionFileName);
        dos::TailRequest request;
        ASSERT_TRUE(readDosTail(*row, tail.view(), request)) << row->stem << ": " << tail.view();
        const std::string_view shownDir = request.directory.empty() ? "" : "F:\\";
        EXPECT_EQ(rewriteTail(tail.view(), request, "E:\\GAME.ZIP", shownDir),
                  buildTail(pattern, "E:\\GAME.ZIP", shownDir, dos::kDescriptionFileName).view())
            << row->stem << ": " << tail.view();
      }
    }
  }
  // Another row's tail says nothing of what to show.
  dos::TailRequest request;
  EXPECT_FALSE(readDosTail(dos::archiverOf(dos::Packer::arj), "C:\\GAME.ZIP FILE_ID.DIZ C:\\TMP\\",
                           request));
}

TEST(DosPrograms, DiscoveryTakesOneInTheCurrentDirectoryWhileDosboxIsOnPath) {
  if (kFakeArc.empty()) GTEST_SKIP() << "nasm missing: no DOS test program";
  const std::string dosbox = findDosbox();
  if (dosbox.empty()) GTEST_SKIP() << "dosbox is not on PATH";
  TempDir dir;  // the current directory
  std::filesystem::copy_file(kFakeArc, dir / "PKUNZIP.EXE");
  chmod((dir / "PKUNZIP.EXE").c_str(), 0644);
  testing::ScopedEnv path("PATH", std::filesystem::path(dosbox).parent_path().string());
  HostMachine machine;
  EXPECT_EQ(machine.findProgram("PKUNZIP.EXE"), "PKUNZIP.EXE");
  path.set(dir / "nowhere");
  EXPECT_NE(machine.findProgram("PKUNZIP.EXE"), "PKUNZIP.EXE");
}

class DosboxRun : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.makeDir("tmp");
    dir.makeDir("work");
    tmpdir.set(dir / "tmp");
  }
  DosboxStart::Result run(DosboxStart& start, const std::string& tail, int seconds = 30) {
    return start.run(findDosbox(), kFakeArc, "PKUNZIP.EXE", tail, seconds);
  }

  TempDir dir;
  testing::ScopedEnv tmpdir{"TMPDIR"};
};

TEST_F(DosboxRun, TheProgramReadsTheArchiveShownAndWritesIntoTheMountedDirectory) {
  SKIP_WITHOUT_DOSBOX();
  dir.write("files/GAME.ZIP",
            tools::makeZip({{"README.TXT", "not this"}, {"file_id.diz", "the game\r\n"}}));
  dir.write("work/KEEP.TXT", "stays");
  DosboxStart start;
  ASSERT_TRUE(start.ready());
  // While the start is prepared, its private directory is in TMPDIR.
  EXPECT_EQ(dir.list("tmp").size(), 1u);
  EXPECT_EQ(start.showFile(dir / "files/GAME.ZIP", "GAME.ZIP"), "E:\\GAME.ZIP");
  EXPECT_EQ(start.mountDirectory(dir / "work"), "F:\\");
  // The same directory by another path is the same drive.
  EXPECT_EQ(start.mountDirectory(dir / "work/../work/"), "F:\\");
  const DosboxStart::Result result = run(start, "E:\\GAME.ZIP FILE_ID.DIZ F:\\");
  EXPECT_EQ(result.error, kOk);
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(dir.read("work/FILE_ID.DIZ"), "the game\r\n");
  EXPECT_EQ(dir.read("work/KEEP.TXT"), "stays");
}

TEST_F(DosboxRun, TheExitCodeIsReadBack) {
  SKIP_WITHOUT_DOSBOX();
  dir.write("NODIZ.ZIP", tools::makeZip({{"README.TXT", "no description"}}));
  dir.write("GAME.ZIP", tools::makeZip({{"FILE_ID.DIZ", "the game"}}));
  const struct {
    const char* tail;
    int exitCode;
  } cases[] = {
      {"E:\\NODIZ.ZIP FILE_ID.DIZ F:\\", 11},   // no member of the name
      {"E:\\MISSING.ZIP FILE_ID.DIZ F:\\", 9},  // no such archive
      {"", 10},                                 // no archive named
      {"E:\\GAME.ZIP FILE_ID.DIZ G:\\", 50},    // a destination not mounted
  };
  for (const auto& c : cases) {
    DosboxStart start;
    for (const char* name : {"NODIZ.ZIP", "GAME.ZIP"})
      ASSERT_FALSE(start.showFile(dir / name, name).empty());
    start.mountDirectory(dir / "work");
    const DosboxStart::Result result = run(start, c.tail);
    EXPECT_EQ(result.error, kOk) << c.tail;
    EXPECT_EQ(result.exitCode, c.exitCode) << c.tail;
  }
  EXPECT_EQ(dir.list("work"), std::vector<std::string>{});
}

TEST_F(DosboxRun, AProgramThatOutlastsItsTimeIsEndedAndNothingIsLeft) {
  SKIP_WITHOUT_DOSBOX();
  dir.write("HANG.ZIP", "HANG for ever");
  dir.write("work/KEEP.TXT", "stays");
  {
    DosboxStart start;
    start.showFile(dir / "HANG.ZIP", "HANG.ZIP");
    start.mountDirectory(dir / "work");
    ASSERT_TRUE(start.startIn(dir / "work"));
    const auto begun = std::chrono::steady_clock::now();
    const DosboxStart::Result result = run(start, "E:\\HANG.ZIP FILE_ID.DIZ", 2);
    const auto took = std::chrono::steady_clock::now() - begun;
    EXPECT_TRUE(result.timedOut);
    EXPECT_EQ(result.error, kOk);
    EXPECT_EQ(result.exitCode, -1);
    EXPECT_GE(took, std::chrono::seconds(2));
    EXPECT_LT(took, std::chrono::seconds(6));
  }
  // The private directory went, its links as links: the mounted directory
  // and the archive stand as they were.
  EXPECT_EQ(dir.list("tmp"), std::vector<std::string>{});
  EXPECT_EQ(dir.list("work"), std::vector<std::string>{"KEEP.TXT"});
  EXPECT_EQ(dir.read("HANG.ZIP"), "HANG for ever");
}

TEST_F(DosboxRun, WhatCannotBeShownIsRefused) {
  DosboxStart start;
  ASSERT_TRUE(start.ready());
  dir.write("A.ZIP", "x");
  for (const char* name : {"", "..", "SUB\\A.ZIP", "C:A.ZIP", "TOOLONGNAME.ZIP"})
    EXPECT_EQ(start.showFile(dir / "A.ZIP", name), "") << name;
  EXPECT_EQ(start.showFile(dir / "MISSING.ZIP", "MISSING.ZIP"), "");
  EXPECT_EQ(start.mountDirectory(dir / "A.ZIP"), "");
  EXPECT_EQ(start.mountDirectory(dir / "nowhere"), "");
  EXPECT_FALSE(start.startIn(dir / "nowhere"));
  EXPECT_EQ(start.run("", kFakeArc, "PKUNZIP.EXE", "", 5).error, kFileNotFound);
}

}  // namespace
}  // namespace korvo::host
