// End-to-end: a genuine DOS archiver on PATH, run under DOSBox. The DOS
// program is the test's own (tests/data/dos/fakearc.asm): it reads the stored
// FILE_ID.DIZ of a ZIP as an archiver would, or hangs, or tries to write
// where it was not shown.

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/dosbox.h"
#include "host/host_path.h"
#include "support/korvo_run.h"
#include "tools/stored_archives.h"

namespace korvo {
namespace {

using testing::ProgramResult;
using testing::ProgramRun;
using testing::TempDir;

const std::string kFakeArc = KORVO_FAKEARC;

// True while a process runs whose command line names `marker` (a DOSBox
// started with a configuration below the test's TMPDIR).
bool processNaming(const std::string& marker) {
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return false;
  bool found = false;
  while (const dirent* entry = readdir(proc)) {
    if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
    std::ifstream in(std::string("/proc/") + entry->d_name + "/cmdline");
    std::stringstream text;
    text << in.rdbuf();
    if (text.str().find(marker) != std::string::npos) found = true;
  }
  closedir(proc);
  return found;
}

class DosArchivers : public ::testing::Test {
 protected:
  void SetUp() override {
    if (kFakeArc.empty()) GTEST_SKIP() << "nasm missing: no DOS test program";
    dosbox = host::findDosbox();
    if (dosbox.empty()) GTEST_SKIP() << "dosbox is not on PATH";
    dir.makeDir("work");
    dir.makeDir("tmp");
  }
  // The DOS program under an archiver's name in dos/.
  void install(const std::string& name) {
    std::filesystem::create_directories(dir / "dos");
    std::filesystem::copy_file(kFakeArc, dir / ("dos/" + name));
    chmod((dir / ("dos/" + name)).c_str(), 0644);  // DOS knows no execute bit
  }
  // korvo over files\ with the DOS programs of dos/ on PATH (and dosbox's
  // directory when `withDosbox`), Korvo's own stand-ins last.
  ProgramRun korvoRun(bool withDosbox, std::vector<std::string> switches = {}) {
    ProgramRun run;
    run.program = testing::korvoBinary();
    run.args = {"FILES\\", "LIST.TXT", "/O"};
    run.args.insert(run.args.end(), switches.begin(), switches.end());
    run.directory = dir.path();
    std::string path = dir / "dos";
    if (withDosbox) path += ":" + std::filesystem::path(dosbox).parent_path().string();
    run.env = {{"TEMP", dir / "work"}, {"PATH", path}, {"TMPDIR", dir / "tmp"}};
    return run;
  }
  // What korvo leaves: nothing in the work directory, no private directory,
  // no DOSBox running.
  void expectNothingLeft() {
    EXPECT_EQ(dir.list("work"), std::vector<std::string>{});
    EXPECT_EQ(dir.list("tmp"), std::vector<std::string>{});
    EXPECT_FALSE(processNaming(dir / "tmp"));
    EXPECT_FALSE(dir.exists("FILE_ID.DIZ"));
  }

  TempDir dir;
  std::string dosbox;
};

TEST_F(DosArchivers, TheListIsTheOneTheStandInWrites) {
  install("PKUNZIP.EXE");
  dir.write("files/GAME.ZIP", tools::makeZip({{"FILE_ID.DIZ", "A game\r\nof the year\r\n"}}));
  dir.write("files/Second Member.zip",
            tools::makeZip({{"README.TXT", "readme"}, {"file_id.diz", "second member"}}));
  dir.write("files/NODIZ.ZIP", tools::makeZip({{"README.TXT", "nothing to list"}}));
  dir.write("files/Deep Folder/INNER.ZIP", tools::makeZip({{"FILE_ID.DIZ", "one down"}}));
  dir.write("files/SFX.EXE",
            tools::makeSfx(tools::makeZip({{"FILE_ID.DIZ", "self-extracting"}}), 4096));
  std::string lists[2];
  for (const bool underDosbox : {true, false}) {
    ProgramRun run = korvoRun(underDosbox, {"/SUB", "/EXE"});
    if (!underDosbox) run.env["PATH"] = testing::binDirectory();
    const ProgramResult result = testing::runProgram(run);
    ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
    EXPECT_EQ(testing::withoutSummary(result.err), "");
    lists[underDosbox] = testing::maskCreationTime(dir.read("LIST.TXT"));
    expectNothingLeft();
  }
  EXPECT_EQ(lists[true], lists[false]);
  for (const char* text : {"A game", "second member", "one down", "self-extracting"})
    EXPECT_NE(lists[true].find(text), std::string::npos) << text;
}

TEST_F(DosArchivers, TheCurrentDirectoryIsShownWhereTheArchiverExtracts) {
  // BSA extracts into the current directory, and korvo moves the file into the
  // work directory; without TEMP and TMP the work directory is the current
  // one, and PKUNZIP is told no destination. (The DOS program reads a ZIP
  // whatever its name.)
  const struct {
    const char* program;
    const char* archive;
    bool withTemp;
  } cases[] = {{"BSA.EXE", "files/GAME.BSN", true}, {"PKUNZIP.EXE", "files/GAME.ZIP", false}};
  for (const auto& c : cases) {
    std::filesystem::remove_all(dir / "dos");
    std::filesystem::remove_all(dir / "files");
    install(c.program);
    dir.write(c.archive, tools::makeZip({{"FILE_ID.DIZ", "extracted here"}}));
    ProgramRun run = korvoRun(true);
    if (!c.withTemp) run.env.erase("TEMP");
    const ProgramResult result = testing::runProgram(run);
    ASSERT_EQ(result.exitCode, 0) << c.program << result.out << result.err;
    EXPECT_NE(dir.read("LIST.TXT").find("extracted here"), std::string::npos) << c.program;
    expectNothingLeft();
  }
}

TEST_F(DosArchivers, WithoutDosboxADosProgramIsPassedOver) {
  // The DOS program checks no CRC, the stand-in does: a description whose CRC
  // is wrong shows which archiver read it.
  install("PKUNZIP.EXE");
  std::string zip = tools::makeZip({{"FILE_ID.DIZ", "read under DOSBox"}});
  for (const char* header : {"PK\3\4", "PK\1\2"}) {
    const std::size_t at = zip.find(std::string(header, 4));
    ASSERT_NE(at, std::string::npos);
    zip[at + (header[2] == 3 ? 14 : 16)] ^= 0x55;
  }
  dir.write("files/GAME.ZIP", zip);
  ProgramResult result = testing::runProgram(korvoRun(true));
  ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
  EXPECT_NE(dir.read("LIST.TXT").find("read under DOSBox"), std::string::npos);
  result = testing::runProgram(korvoRun(false));
  ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
  EXPECT_EQ(dir.read("LIST.TXT").find("read under DOSBox"), std::string::npos);
  // Only DOS programs count: a text of the name stays passed over.
  std::filesystem::remove(dir / "dos/PKUNZIP.EXE");
  dir.write("dos/PKUNZIP.EXE", "not a program");
  result = testing::runProgram(korvoRun(true));
  ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
  EXPECT_EQ(dir.read("LIST.TXT").find("read under DOSBox"), std::string::npos);
  expectNothingLeft();
}

TEST_F(DosArchivers, ADosProgramWritesNowhereItWasNotShown) {
  install("PKUNZIP.EXE");
  // Paths that exist on the host, in their DOS form: the host root is C: to
  // korvo, never to the DOS program; nor can it mount more of the host.
  const std::string here = host::dosPathOf(dir.path()).view().data();
  const std::string files = here + "\\FILES\\";
  // Last, DOSBox's own MOUNT is asked for the test's directory as X:.
  const std::string archive = "ESCAPE\r\n" + files + "OUTSIDE.TXT\r\n" + here +
                              "\\OUTSIDE.TXT\r\n..\\OUTSIDE.TXT\r\n\\TMP\\OUTSIDE.TXT\r\n"
                              "!Z:\\MOUNT.COM X " + dir.path() + "\r\nX:\\OUTSIDE.TXT\r\n";
  dir.write("files/ESCAPE.ZIP", archive);
  const ProgramResult result = testing::runProgram(korvoRun(true));
  ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
  const std::string list = dir.read("LIST.TXT");
  // The archive's drive is read-only: neither a file beside it nor the
  // archive itself could be written.
  EXPECT_NE(list.find("refused E:\\NEW.TXT"), std::string::npos) << list;
  EXPECT_NE(list.find("refused E:\\ESCAPE.ZIP"), std::string::npos) << list;
  // MOUNT ran, and refused: DOSBox is in its secure mode.
  EXPECT_NE(list.find("ran Z:\\MOUNT.COM"), std::string::npos) << list;
  EXPECT_NE(list.find("refused X:\\OUTSIDE.TXT"), std::string::npos) << list;
  EXPECT_EQ(dir.read("files/ESCAPE.ZIP"), archive);
  EXPECT_EQ(dir.list("files"), std::vector<std::string>{"ESCAPE.ZIP"});
  EXPECT_FALSE(dir.exists("OUTSIDE.TXT"));
  EXPECT_FALSE(std::filesystem::exists("/tmp/OUTSIDE.TXT"));
  EXPECT_EQ(dir.list(""), (std::vector<std::string>{"LIST.TXT", "dos", "files", "tmp", "work"}));
  expectNothingLeft();
}

TEST_F(DosArchivers, AProgramThatNeverEndsIsEndedAndTheRunGoesOn) {
  install("PKUNZIP.EXE");
  dir.write("files/A.ZIP", "HANG");
  dir.write("files/B.ZIP", tools::makeZip({{"FILE_ID.DIZ", "after the hang"}}));
  ProgramRun run = korvoRun(true);
  run.env["KORVO_DOSBOX_SECONDS"] = "2";
  const ProgramResult result = testing::runProgram(run);
  ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
  EXPECT_GE(result.seconds, 2.0);
  EXPECT_LT(result.seconds, 10.0);
  const std::string list = dir.read("LIST.TXT");
  EXPECT_NE(list.find("A.ZIP"), std::string::npos);
  EXPECT_NE(list.find("after the hang"), std::string::npos);
  expectNothingLeft();
}

TEST_F(DosArchivers, SigtermWhileADosProgramRunsLeavesNothing) {
  install("PKUNZIP.EXE");
  dir.write("files/A.ZIP", "HANG");
  dir.write("FILE_ID.DIZ", "mine");
  ProgramRun run = korvoRun(true);
  run.interruptAfterMs = 1500;
  run.interruptSignal = SIGTERM;
  const ProgramResult result = testing::runProgram(run);
  EXPECT_EQ(result.exitCode, 143) << result.out << result.err;
  EXPECT_LT(result.seconds, 10.0);
  EXPECT_EQ(dir.read("FILE_ID.DIZ"), "mine");
  EXPECT_EQ(dir.list("work"), std::vector<std::string>{});
  EXPECT_EQ(dir.list("tmp"), std::vector<std::string>{});
  EXPECT_FALSE(processNaming(dir / "tmp"));
  EXPECT_FALSE(dir.exists("LIST.TXT"));
}

}  // namespace
}  // namespace korvo
