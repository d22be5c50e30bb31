// End-to-end: korvo under faults — a full disk, an unreadable directory, a file
// that vanishes, archivers that die, Ctrl-C, and a run of 10,000 archives.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "host/host_path.h"
#include "support/fake_archivers.h"
#include "support/korvo_run.h"
#include "tools/stored_archives.h"

namespace korvo {
namespace {

using testing::FakeArchivers;
using testing::ProgramResult;
using testing::ProgramRun;
using testing::TempDir;

class Faults : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.makeDir("work");
    fakes = testing::makeFakeArchivers(dir.path(), dir / "work");
  }
  void addArchive(const std::string& name, const std::string& description) {
    dir.write("files/" + name, "data");
    const std::string base = name.substr(name.rfind('/') + 1);
    testing::writeHostFile(fakes.descriptions + "/" + base, description);
  }
  // Replaces the fake PKUNZIP.EXE by a script of the test's own.
  void fakePkunzip(const std::string& body) {
    const std::string path = fakes.binDir + "/PKUNZIP.EXE";
    testing::writeHostFile(path, "#!/bin/sh\nPATH=/usr/bin:/bin\n" + body);
    chmod(path.c_str(), 0755);
  }
  ProgramRun korvoRun(std::vector<std::string> switches = {}) {
    ProgramRun run;
    run.program = testing::korvoBinary();
    run.args = {"FILES\\", "LIST.TXT", "/O"};
    run.args.insert(run.args.end(), switches.begin(), switches.end());
    run.directory = dir.path();
    run.env = {{"TEMP", dir / "work"}, {"PATH", fakes.binDir}};
    return run;
  }

  TempDir dir;
  FakeArchivers fakes;
};

TEST_F(Faults, AFullDiskInTheMiddleEndsWith101AndLeavesTheOldList) {
  for (const char* name : {"A.ZIP", "B.ZIP", "C.ZIP", "D.ZIP"}) {
    addArchive(name, std::string(40, name[0]) + "\r\n" + std::string(40, name[0]));
  }
  dir.write("FILE_ID.DIZ", "mine");
  const std::string oldList = std::string(79, '\xCD') + "\r\n the list of last night";
  dir.write("LIST.TXT", oldList);
  // Room for the reserved area and two entries of 420 bytes, not for four.
  ProgramRun run = korvoRun();
  run.wrapper = {"/usr/bin/prlimit", "--fsize=1900", "--"};
  const ProgramResult result = testing::runProgram(run);
  EXPECT_EQ(result.exitCode, 101) << result.out << result.err;
  EXPECT_NE(result.out.find("101"), std::string::npos) << result.out;
  // The partial list is dropped; the old one stands as it was.
  EXPECT_EQ(dir.read("LIST.TXT"), oldList);
  EXPECT_EQ(dir.list(""), (std::vector<std::string>{"FILE_ID.DIZ", "LIST.TXT", "descriptions",
                                                    "fake.log", "fakebin", "files", "work"}));
  EXPECT_EQ(dir.list("work"), std::vector<std::string>{});
  EXPECT_EQ(dir.read("FILE_ID.DIZ"), "mine");
  EXPECT_FALSE(dir.exists("file_id.di$"));
}

TEST_F(Faults, AnUnreadableSubdirectoryIsSkippedQuietly) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run korvo as another user";
  addArchive("A.ZIP", "top");
  addArchive("LOCKED/B.ZIP", "locked away");
  addArchive("OPEN/C.ZIP", "open below");
  // Everything open to the other user but the one directory.
  chmod(dir.path().c_str(), 0777);
  for (const char* sub : {"files", "files/OPEN", "work", "fakebin", "descriptions"}) {
    chmod((dir / sub).c_str(), 0777);
  }
  chmod((dir / "files/LOCKED").c_str(), 0700);
  ProgramRun run = korvoRun({"/SUB"});
  run.wrapper = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
  const ProgramResult result = testing::runProgram(run);
  EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
  EXPECT_EQ(testing::withoutSummary(result.err), "");
  const std::string list = dir.read("LIST.TXT");
  EXPECT_NE(list.find("top"), std::string::npos);
  EXPECT_NE(list.find("open below"), std::string::npos);
  EXPECT_EQ(list.find("locked away"), std::string::npos);
  EXPECT_NE(list.find(" total archives   : 2\r\n"), std::string::npos);
}

TEST_F(Faults, AFileThatVanishesBeforeItsVisitDoesNotStopTheRun) {
  addArchive("A.ZIP", "first");
  addArchive("B.ZIP", "second");
  addArchive("C.ZIP", "third");
  // Visiting A removes B, which the search found already.
  fakePkunzip("case \"$1\" in *A.ZIP) rm -f '" + (dir / "files/B.ZIP") + "';; esac\n" +
              "b=${1##*\\\\}; cat '" + fakes.descriptions + "'/\"$b\" > '" + (dir / "work") +
              "/FILE_ID.DIZ' 2>/dev/null\n");
  const ProgramResult result = testing::runProgram(korvoRun({"/NOEMPTY", "/S:IR"}));
  EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
  const std::string list = dir.read("LIST.TXT");
  EXPECT_NE(list.find("first"), std::string::npos);
  EXPECT_NE(list.find("third"), std::string::npos);
}

TEST_F(Faults, AnArchiverKilledByASignalCountsAsStartedWithoutDescription) {
  addArchive("A.ZIP", "never seen");
  addArchive("B.ZIP", "listed");
  fakePkunzip("case \"$1\" in *A.ZIP) kill -KILL $$;; esac\n"
              "printf listed > '" + (dir / "work") + "/FILE_ID.DIZ'\n");
  const ProgramResult result = testing::runProgram(korvoRun());
  EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
  const std::string list = dir.read("LIST.TXT");
  EXPECT_NE(list.find("A.ZIP"), std::string::npos);
  EXPECT_NE(list.find("Archiv has no description!"), std::string::npos);
  EXPECT_NE(list.find("listed"), std::string::npos);
}

TEST_F(Faults, AnArchiverThatTalksOrAsksReachesNeitherTheConsoleNorTheRun) {
  addArchive("A.ZIP", "quiet after all");
  // It writes to both outputs and waits for an answer that never comes.
  fakePkunzip("echo NOISE; echo NOISE >&2; read answer; echo \"got $answer\"\n"
              "printf 'quiet after all' > '" + (dir / "work") + "/FILE_ID.DIZ'\n");
  ProgramRun run = korvoRun();
  const ProgramResult result = testing::runProgram(run);
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.out.find("NOISE"), std::string::npos) << result.out;
  EXPECT_EQ(result.out.find("got"), std::string::npos) << result.out;
  EXPECT_EQ(testing::withoutSummary(result.err), "");
  EXPECT_NE(dir.read("LIST.TXT").find("quiet after all"), std::string::npos);
}

TEST_F(Faults, ABreakDuringASlowArchiverEndsTheRunAndTheArchiverCleanly) {
  struct Case {
    const char* what;
    int signal;
    bool toGroup;  // Ctrl-C reaches the archiver too; the others reach Korvo alone
    int exitCode;
  };
  const Case cases[] = {
      {"Ctrl-C", SIGINT, true, 130},
      {"SIGTERM", SIGTERM, false, 143},
      {"SIGHUP", SIGHUP, false, 129},
  };
  addArchive("A.ZIP", "slow");
  const std::string pidFile = dir / "child.pid";
  fakePkunzip("echo $$ > '" + pidFile + "'\nexec sleep 30\n");
  for (const Case& c : cases) {
    dir.write("FILE_ID.DIZ", "mine");
    // Each case's archiver writes its own pid: none is mistaken for another's.
    std::remove(pidFile.c_str());
    ProgramRun run = korvoRun();
    run.interruptAfterMs = 300;
    run.interruptSignal = c.signal;
    run.interruptGroup = c.toGroup;
    const auto start = std::chrono::steady_clock::now();
    const ProgramResult result = testing::runProgram(run);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << c.what;
    EXPECT_EQ(result.exitCode, c.exitCode) << c.what << result.out << result.err;
    EXPECT_EQ(dir.read("FILE_ID.DIZ"), "mine") << c.what;
    EXPECT_FALSE(dir.exists("file_id.di$")) << c.what;
    // The archiver is gone too.
    const std::string childPid = dir.read("child.pid");
    ASSERT_FALSE(childPid.empty()) << c.what;
    EXPECT_NE(kill(std::stoi(childPid), 0), 0) << c.what;
  }
}

TEST_F(Faults, ACommandTailPast126BytesReachesTheArchiverWhole) {
  // The work directory as long as TEMP may be (68 bytes with its final "\"),
  // the archive deep enough that the PKUNZIP tail passes 126 bytes: cut there,
  // the work directory would arrive as its parent or as a sibling whose name is
  // a prefix of its own.
  const std::string root = host::dosPathOf(dir.path()).str() + "\\";
  std::string work = "work", dosWork = root + "WORK\\";
  while (dosWork.size() + 9 <= 68) {
    work += "/WORKWORK";
    dosWork += "WORKWORK\\";
  }
  if (dosWork.size() < 67) {
    const std::string last(67 - dosWork.size(), 'W');
    work += "/" + last;
    dosWork += last + "\\";
  }
  ASSERT_EQ(dosWork.size(), 68u) << dosWork;
  dir.makeDir(work);
  // Siblings that a cut tail would name.
  const std::string parent = work.substr(0, work.rfind('/'));
  dir.makeDir(parent + "/W");
  const std::string deep = "files/AAAAAAAA/BBBBBBBB/CCCCCCCC/DDDDDDDD/EEEEEEEE";
  const std::string dosDeep = "FILES\\AAAAAAAA\\BBBBBBBB\\CCCCCCCC\\DDDDDDDD\\EEEEEEEE\\";
  const std::string tail = dosDeep + "GAME.ZIP FILE_ID.DIZ " + dosWork;
  ASSERT_GT(tail.size(), 126u);

  // A fake that records its arguments.
  fakes = testing::makeFakeArchivers(dir.path(), dir / work);
  addArchive(deep.substr(6) + "/GAME.ZIP", "whole tail");
  ProgramRun run = korvoRun();
  run.args[0] = dosDeep;
  run.env = {{"TEMP", dir / work}, {"PATH", fakes.binDir}};
  ProgramResult result = testing::runProgram(run);
  ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
  EXPECT_EQ(testing::readLogLines(fakes),
            (std::vector<std::string>{"PKUNZIP.EXE|" + dosDeep + "GAME.ZIP|FILE_ID.DIZ|" +
                                      dosWork}));

  // Korvo's own stand-in finds the work directory by the tail alone.
  dir.write(deep + "/GAME.ZIP", tools::makeZip({{"FILE_ID.DIZ", "found by the stand-in"}}));
  run.env = {{"TEMP", dir / work}, {"PATH", testing::binDirectory()}};
  result = testing::runProgram(run);
  ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
  EXPECT_NE(dir.read("LIST.TXT").find("found by the stand-in"), std::string::npos);
  EXPECT_FALSE(dir.exists(parent + "/FILE_ID.DIZ"));
  EXPECT_FALSE(dir.exists(parent + "/W/FILE_ID.DIZ"));
}

TEST_F(Faults, ADosProgramInTheCurrentDirectoryDoesNotHideTheArchiverOnPath) {
  addArchive("A.ZIP", "extracted by the one on PATH");
  dir.write("PKUNZIP.EXE", std::string("MZ\x90\0\3\0\0\0", 8));
  chmod((dir / "PKUNZIP.EXE").c_str(), 0755);
  const ProgramResult result = testing::runProgram(korvoRun());
  ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
  EXPECT_NE(dir.read("LIST.TXT").find("extracted by the one on PATH"), std::string::npos);
  EXPECT_EQ(testing::readLogLines(fakes).size(), 1u);
}

TEST_F(Faults, AScreenshotThatCannotBeWrittenIsAWarningOnly) {
  // A FIFO at the name would hang the run if it were opened.
  addArchive("A.ZIP", "listed all the same");
  const std::string fifo = dir / "shot.png";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  ProgramRun run = korvoRun();
  run.env["KORVO_SCREENSHOT"] = fifo;
  const auto start = std::chrono::steady_clock::now();
  const ProgramResult result = testing::runProgram(run);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
  EXPECT_EQ(testing::withoutSummary(result.err),
            "korvo: screenshot not written: " + fifo + ": not a regular file\n");
  EXPECT_NE(dir.read("LIST.TXT").find("listed all the same"), std::string::npos);
  struct stat info;
  EXPECT_TRUE(lstat(fifo.c_str(), &info) == 0 && S_ISFIFO(info.st_mode));
}

TEST_F(Faults, AnAliasNamesTheSameArchiveForTheWholeRun) {
  // The archiver adds a file that sorts before the archives: recomputed, the
  // aliases would shift by one, and an entry would get its neighbour's
  // description.
  dir.write("files/Commander Keen 4.zip", tools::makeZip({{"FILE_ID.DIZ", "four"}}));
  // "%" and a tab in a host name travel to the archiver escaped.
  dir.write("files/Commander Keen 5%\t.zip", tools::makeZip({{"FILE_ID.DIZ", "five"}}));
  const std::string wrapper = fakes.binDir + "/PKUNZIP.EXE";
  testing::writeHostFile(wrapper, "#!/bin/sh\n: > '" + (dir / "files/Commander Keen 0.zip") +
                                      "'\nexec '" + testing::binDirectory() +
                                      "/PKUNZIP.EXE' \"$@\"\n");
  chmod(wrapper.c_str(), 0755);
  const ProgramResult result = testing::runProgram(korvoRun());
  ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
  const std::string list = dir.read("LIST.TXT");
  const std::size_t first = list.find("COMMAN~1.ZIP"), second = list.find("COMMAN~2.ZIP");
  ASSERT_NE(first, std::string::npos);
  ASSERT_NE(second, std::string::npos);
  EXPECT_LT(first, list.find("four"));
  EXPECT_LT(list.find("four"), second);
  EXPECT_LT(second, list.find("five"));
  EXPECT_EQ(list.find("COMMAN~3.ZIP"), std::string::npos);
}

TEST(ManyArchives, TenThousandArchivesAreEachListedOnce) {
  TempDir dir;
#ifdef KORVO_SANITIZED
  constexpr int kCount = 1000;  // every start of an instrumented stand-in is slow
#else
  constexpr int kCount = 10000;
#endif
  for (int i = 0; i < kCount; ++i) {
    const std::string name = "A" + std::to_string(i) + ".ZIP";
    dir.write("files/D" + std::to_string(i % 10) + "/" + name,
              tools::makeZip({{"FILE_ID.DIZ", "Archive number " + std::to_string(i) + "!"}}));
  }
  dir.makeDir("work");
  const ProgramResult result = testing::runKorvo(dir.path(), {"FILES\\", "LIST.TXT", "/SUB:NO"},
                                                 dir / "work", "", testing::binDirectory());
  ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
  const std::string list = dir.read("LIST.TXT");
  EXPECT_NE(list.find(" total archives   : " + std::to_string(kCount) + "\r\n"), std::string::npos);
  std::vector<int> seen(kCount, 0);
  const std::string mark = "Archive number ";
  for (std::size_t at = list.find(mark); at != std::string::npos; at = list.find(mark, at + 1)) {
    const int number = std::stoi(list.substr(at + mark.size()));
    ASSERT_GE(number, 0);
    ASSERT_LT(number, kCount);
    ++seen[static_cast<std::size_t>(number)];
  }
  for (int i = 0; i < kCount; ++i) ASSERT_EQ(seen[static_cast<std::size_t>(i)], 1) << i;
  EXPECT_FALSE(dir.exists("work/FILE_ID.DIZ"));
}

}  // namespace
}  // namespace korvo
