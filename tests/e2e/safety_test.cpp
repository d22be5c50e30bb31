// End-to-end: nothing is lost. The user's FILE_ID.DIZ and an existing list
// survive every way a run ends; nothing of Korvo's is left behind; a run that
// cannot serve ends before the list is touched.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "support/fake_archivers.h"
#include "support/korvo_run.h"
#include "tools/stored_archives.h"

namespace korvo {
namespace {

using testing::ProgramResult;
using testing::ProgramRun;
using testing::TempDir;

// How the user's own FILE_ID.DIZ of the current directory stands.
enum class UserFile { kRegular, kReadOnly, kLink, kDanglingLink };

// The names serve only to tell the cases apart in failure messages. The return after the switch
// covers a value outside the enumeration.
const char* nameOf(UserFile kind) {
  switch (kind) {
    case UserFile::kRegular: return "regular";
    case UserFile::kReadOnly: return "read-only";
    case UserFile::kLink: return "link";
    case UserFile::kDanglingLink: return "dangling link";
  }
  return "?";
}

// Each test gets its own tree: two archives to list, an empty work directory for TEMP, and a text
// outside that a link can point to. The usual order is placeUserFile, a run built by korvoRun,
// then expectUserFile and expectNothingLeft.
class Safety : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.makeDir("work");
    dir.write("files/A.ZIP", tools::makeZip({{"FILE_ID.DIZ", "alpha"}}));
    dir.write("files/B.ZIP", tools::makeZip({{"FILE_ID.DIZ", "beta"}}));
    dir.write("outside.txt", "the user's text");
  }

  // Puts the chosen kind in place of whatever stood there, so a loop can go through the kinds in
  // one tree. The link targets are relative and therefore resolve inside the test's directory;
  // nowhere.txt is not created.
  void placeUserFile(UserFile kind) {
    const std::string path = dir / "FILE_ID.DIZ";
    // Must come first: writing through an old link would change outside.txt, and symlink fails if
    // the name exists. The result is ignored because there may be nothing to remove.
    unlink(path.c_str());
    switch (kind) {
      case UserFile::kRegular:
        dir.write("FILE_ID.DIZ", "mine");
        // A file newly created under the common umask of 022 would get 0644, so 0640 shows up a
        // copy that lost the original's mode.
        chmod(path.c_str(), 0640);
        break;
      case UserFile::kReadOnly:
        dir.write("FILE_ID.DIZ", "mine");
        chmod(path.c_str(), 0444);
        break;
      case UserFile::kLink:
        ASSERT_EQ(symlink("outside.txt", path.c_str()), 0);
        break;
      case UserFile::kDanglingLink:
        ASSERT_EQ(symlink("nowhere.txt", path.c_str()), 0);
        break;
    }
  }

  // The user's file as it must stand again: same kind, content, mode.
  void expectUserFile(UserFile kind, const std::string& what) {
    const std::string path = dir / "FILE_ID.DIZ";
    struct stat info;
    // lstat looks at the link itself. stat would follow it, report a plain file for kLink and fail
    // for kDanglingLink.
    ASSERT_EQ(lstat(path.c_str(), &info), 0) << what;
    char target[256] = {};
    switch (kind) {
      case UserFile::kRegular:
      case UserFile::kReadOnly:
        EXPECT_TRUE(S_ISREG(info.st_mode)) << what;
        EXPECT_EQ(info.st_mode & 0777, kind == UserFile::kRegular ? 0640u : 0444u) << what;
        EXPECT_EQ(dir.read("FILE_ID.DIZ"), "mine") << what;
        break;
      case UserFile::kLink:
      case UserFile::kDanglingLink:
        ASSERT_TRUE(S_ISLNK(info.st_mode)) << what;
        // readlink writes no terminating zero. The zeroed buffer and the one byte held back keep
        // the target a valid string for the comparison below.
        ASSERT_GT(readlink(path.c_str(), target, sizeof target - 1), 0) << what;
        EXPECT_STREQ(target, kind == UserFile::kLink ? "outside.txt" : "nowhere.txt") << what;
        break;
    }
    // Checked for each kind: a run that wrote through the link would leave the link intact but
    // change this text.
    EXPECT_EQ(dir.read("outside.txt"), "the user's text") << what;
    EXPECT_FALSE(dir.exists("file_id.di$")) << what;
  }

  // Nothing of Korvo's in the work directory or beside the list.
  void expectNothingLeft(const std::string& what) {
    // The work directory must be entirely empty, so a test that calls this may not leave files of
    // its own there.
    EXPECT_EQ(dir.list("work"), std::vector<std::string>{}) << what;
    for (const std::string& name : dir.list("")) {
      EXPECT_EQ(name.find(".korvo"), std::string::npos) << what << ": " << name;
      // The upper-case name is the one a work directory's description is moved to; expectUserFile
      // looks for the lower-case one.
      EXPECT_NE(name, "FILE_ID.DI$") << what;
    }
  }

  // Builds the run without starting it, so a test can still change its environment, output or
  // signal. With withTemp false, TEMP is not set here at all.
  ProgramRun korvoRun(std::vector<std::string> args, bool withTemp = true) {
    ProgramRun run;
    run.program = testing::korvoBinary();
    run.args = std::move(args);
    run.directory = dir.path();
    run.env = {{"PATH", testing::binDirectory()}};
    if (withTemp) run.env["TEMP"] = dir / "work";
    return run;
  }

  // A list as a finished run leaves it, standing before the run under test.
  std::string makeOldList() {
    // A file that is no Korvo list would be refused even with /O, for example the "my notes" text
    // an earlier case left under this name.
    unlink((dir / "LIST.TXT").c_str());
    const ProgramResult made = testing::runProgram(korvoRun({"FILES\\", "LIST.TXT", "/O"}));
    // EXPECT and not ASSERT, since ASSERT returns without a value and cannot stand in a function
    // that returns a string.
    EXPECT_EQ(made.exitCode, 0) << made.out;
    return dir.read("LIST.TXT");
  }

  TempDir dir;
};

// The loops below take their kinds from here. A new kind must be added to this array as well as to
// nameOf and the switches of placeUserFile and expectUserFile.
constexpr UserFile kUserFiles[] = {UserFile::kRegular, UserFile::kReadOnly, UserFile::kLink,
                                   UserFile::kDanglingLink};

// Six cases, four kinds of user file and three nights make 72 runs in one tree. Each run starts
// from what the one before left, so leftovers that only harm a later run show up too.
TEST_F(Safety, NightAfterNightNothingOfKorvosIsLeftAndTheUsersFileStays) {
  const struct {
    const char* what;
    std::vector<std::string> switches;
    bool withTemp;
  } cases[] = {
      {"plain", {}, true},
      {"search, last archive not matching", {"/S:ALPHA"}, true},
      {"search matching nothing", {"/S:GAMMA"}, true},
      {"no TEMP", {}, false},
      {"search without TEMP", {"/S:ALPHA"}, false},
      {"no empty, no TEMP", {"/NOEMPTY"}, false},
  };
  for (const auto& c : cases) {
    for (const UserFile kind : kUserFiles) {
      placeUserFile(kind);
      const std::string what = std::string(c.what) + ", " + nameOf(kind);
      // Three nights in a row: each run ends normally and leaves the same.
      for (int night = 0; night < 3; ++night) {
        std::vector<std::string> args = {"FILES\\", "LIST.TXT", "/O"};
        args.insert(args.end(), c.switches.begin(), c.switches.end());
        const ProgramResult result = testing::runProgram(korvoRun(args, c.withTemp));
        ASSERT_EQ(result.exitCode, 0) << what << " night " << night << result.out;
        expectUserFile(kind, what);
        expectNothingLeft(what);
      }
      const std::string list = dir.read("LIST.TXT");
      // Only the search for GAMMA drops alpha from the list: {} and {"/S:ALPHA"} give true,
      // {"/S:GAMMA"} gives false. The test for empty must come first, as switches[0] does not
      // exist in the plain case.
      const bool alphaListed = c.switches.empty() || c.switches[0] != "/S:GAMMA";
      EXPECT_EQ(list.find("alpha") != std::string::npos, alphaListed) << what;
    }
  }
}

// Covers refused list names, an unusable standard output and a missing search directory, each with
// all four kinds of user file. An unusable output is no error: those runs must exit with 0 and
// still write the list.
TEST_F(Safety, TheUsersFileComesBackHoweverTheRunEnds) {
  const struct {
    const char* what;
    std::vector<std::string> args;
    bool withTemp;
    ProgramRun::Stdout stdoutAs;
    int exitCode;
  } cases[] = {
      {"list named FILE_ID.DIZ", {"FILES\\", "FILE_ID.DIZ"}, false, ProgramRun::Stdout::kCaptured, 5},
      {"list named file_id.di$", {"FILES\\", "file_id.di$", "/O"}, false,
       ProgramRun::Stdout::kCaptured, 5},
      {"list named the work directory's description", {"FILES\\", "WORK\\FILE_ID.DIZ"}, true,
       ProgramRun::Stdout::kCaptured, 5},
      {"standard output closed", {"FILES\\", "LIST.TXT", "/O"}, false,
       ProgramRun::Stdout::kClosed, 0},
      {"standard output a broken pipe", {"FILES\\", "LIST.TXT", "/O"}, false,
       ProgramRun::Stdout::kBrokenPipe, 0},
      {"missing search directory", {"NOWHERE\\", "LIST.TXT", "/O"}, false,
       ProgramRun::Stdout::kCaptured, 3},
  };
  for (const auto& c : cases) {
    for (const UserFile kind : kUserFiles) {
      placeUserFile(kind);
      const std::string what = std::string(c.what) + ", " + nameOf(kind);
      ProgramRun run = korvoRun(c.args, c.withTemp);
      run.stdoutAs = c.stdoutAs;
      const ProgramResult result = testing::runProgram(run);
      EXPECT_EQ(result.exitCode, c.exitCode) << what << result.out << result.err;
      expectUserFile(kind, what);
      expectNothingLeft(what);
      // Only a run that ended with 0 is judged by its list. After a failing one, LIST.TXT may
      // still stand from an earlier case.
      if (c.exitCode == 0) {
        const std::string list = dir.read("LIST.TXT");
        EXPECT_NE(list.find("beta"), std::string::npos) << what;
        // The console never went into the list.
        EXPECT_EQ(list.find("Vorgang"), std::string::npos) << what;
      }
    }
  }
}

TEST_F(Safety, AFailingRunEndsBeforeTheOldListIsTouched) {
  dir.write("not-a-dir", "plain file");
  // Seven levels of eight characters and one of four: 68 characters, which
  // the cut to 67 would turn into the parent (that holds an archive).
  std::string parent;
  // Each level adds 8 characters and a slash, so seven give 63; "ABCD/" brings the path to 68.
  for (int level = 1; level <= 7; ++level) parent += "DDDDDDD" + std::to_string(level) + "/";
  // The archive makes a wrong cut visible: a run that searched the parent would succeed and
  // replace the old list.
  dir.write(parent + "X.ZIP", tools::makeZip({{"FILE_ID.DIZ", "parent"}}));
  dir.makeDir(parent + "ABCD");
  std::string longDir = parent + "ABCD/";
  // The path was built in host form to create the directories; the run gets the DOS form of the
  // same length.
  for (char& c : longDir) c = c == '/' ? '\\' : c;
  ASSERT_EQ(longDir.size(), 68u);
  const struct {
    const char* what;
    std::string searchSpec;
    std::string temp;
    int exitCode;
  } cases[] = {
      {"search directory missing", "NOWHERE\\", dir / "work", 3},
      {"search directory missing, host form", dir / "nowhere/", dir / "work", 3},
      {"work directory missing", "FILES\\", dir / "gone", 3},
      {"work directory a file", "FILES\\", dir / "not-a-dir", 3},
      {"search directory past 67 characters", longDir, dir / "work", 3},
  };
  placeUserFile(UserFile::kRegular);
  const std::string oldList = makeOldList();
  ASSERT_FALSE(oldList.empty());
  for (const auto& c : cases) {
    ProgramRun run = korvoRun({c.searchSpec, "LIST.TXT", "/O"});
    // Replaces the work directory that korvoRun entered, which is how the cases with a missing
    // directory and with a plain file reach the run.
    run.env["TEMP"] = c.temp;
    const ProgramResult result = testing::runProgram(run);
    EXPECT_EQ(result.exitCode, c.exitCode) << c.what << result.out;
    EXPECT_EQ(result.out, "Abbruch: Fehler " + std::to_string(c.exitCode) + "!\n") << c.what;
    // Compared without masking the creation time: the old file itself must stand, not a new list
    // with the same entries.
    EXPECT_EQ(dir.read("LIST.TXT"), oldList) << c.what;
    expectUserFile(UserFile::kRegular, c.what);
    expectNothingLeft(c.what);
  }
}

// Each level adds 251 bytes with its slash, so twenty add 5020, past the 4096 of PATH_MAX on
// Linux. A single name of 250 stays within the usual limit of 255.
TEST_F(Safety, ACurrentDirectoryDeeperThanPathMaxEndsTheRunUntouched) {
  // Twenty levels of 250-byte names: more than PATH_MAX, made and entered by
  // descriptors, so the directory has no host path a call could take, and no
  // DOS form.
  const std::string level(250, 'd');
  std::vector<int> levels{open(dir.path().c_str(), O_RDONLY | O_DIRECTORY)};
  for (int i = 0; i < 20; ++i) {
    // Each directory is made relative to the descriptor of the one above, so no call ever sees the
    // long path.
    ASSERT_EQ(mkdirat(levels.back(), level.c_str(), 0755), 0);
    levels.push_back(openat(levels.back(), level.c_str(), O_RDONLY | O_DIRECTORY));
    ASSERT_GE(levels.back(), 0);
  }
  const int deepest = levels.back();
  const int mine = openat(deepest, "FILE_ID.DIZ", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_EQ(write(mine, "mine", 4), 4);
  close(mine);
  const std::string korvo = testing::korvoBinary();
  const std::string temp = "TEMP=" + (dir / "work");
  // The run is started by hand because runProgram takes its directory as a path, and this one can
  // only be entered by descriptor. The strings are built before the fork, which leaves the child
  // nothing but system calls.
  const pid_t child = fork();
  if (child == 0) {
    const int devNull = open("/dev/null", O_WRONLY);
    dup2(devNull, 1);
    // The codes 99 and 98 mark a failed fchdir and a failed execve, so neither can pass for the
    // expected 3. _exit ends the child without running the test program's own exit work.
    if (fchdir(deepest) != 0) _exit(99);
    char* const argv[] = {const_cast<char*>(korvo.c_str()), const_cast<char*>("FILES\\"),
                          const_cast<char*>("LIST.TXT"), nullptr};
    // The child's environment holds TEMP alone, and the work directory is valid. Only the current
    // directory can be the reason for the failure.
    char* const envp[] = {const_cast<char*>(temp.c_str()), nullptr};
    execve(korvo.c_str(), argv, envp);
    _exit(98);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3);
  // What stands there: the user's file alone, unchanged.
  char text[16] = {};
  const int read = openat(deepest, "FILE_ID.DIZ", O_RDONLY);
  ASSERT_GE(read, 0);
  // The local variable read hides the function, hence the leading colons. Four bytes in a zeroed
  // buffer of 16 leave a terminated string for the comparison.
  EXPECT_EQ(::read(read, text, sizeof text), 4);
  close(read);
  EXPECT_STREQ(text, "mine");
  // A result other than 0 means that the name cannot be reached: the description was not moved
  // aside and no list was begun.
  EXPECT_NE(faccessat(deepest, "file_id.di$", F_OK, 0), 0);
  EXPECT_NE(faccessat(deepest, "LIST.TXT", F_OK, 0), 0);
  // The tree goes the same way, from the bottom.
  unlinkat(deepest, "FILE_ID.DIZ", 0);
  // A directory can only be removed when empty, so the loop goes from index 20 down to 1 and
  // removes each through its parent's descriptor. Index 0 is the test's own directory, which is
  // only closed.
  for (std::size_t i = levels.size() - 1; i > 0; --i) {
    close(levels[i]);
    unlinkat(levels[i - 1], level.c_str(), AT_REMOVEDIR);
  }
  close(levels[0]);
}

TEST_F(Safety, AnUnwritableWorkDirectoryEndsTheRunWith5) {
  // Root is not bound by the permission bits, so the 0555 below would not stop the run from
  // writing.
  if (geteuid() == 0) GTEST_SKIP() << "root may write anywhere";
  chmod((dir / "work").c_str(), 0555);
  const ProgramResult result = testing::runProgram(korvoRun({"FILES\\", "LIST.TXT"}));
  // The mode is restored before the result is looked at, so the directory is writable again
  // however the checks turn out.
  chmod((dir / "work").c_str(), 0755);
  EXPECT_EQ(result.exitCode, 5) << result.out;
  EXPECT_FALSE(dir.exists("LIST.TXT"));
}

// With /O, a file that is no Korvo list ends the run with 80 and keeps its content, even when it
// is empty. A plain and an ANSI list are both accepted and replaced.
TEST_F(Safety, OverwriteReplacesOnlyAListKorvoWrote) {
  placeUserFile(UserFile::kRegular);
  const std::string archive = dir.read("files/B.ZIP");
  const struct {
    const char* what;
    std::vector<std::string> args;
    std::string target;  // relative host name of the file at the list's place
    std::string before;  // its content before the run ("" = what makeOldList gives)
    int exitCode;
  } cases[] = {
      // The shell expanded an unquoted files/*.ZIP: the second archive is the list name.
      {"an archive", {"files/A.ZIP", "files/B.ZIP", "/O"}, "files/B.ZIP", archive, 80},
      {"an empty file", {"FILES\\", "LIST.TXT", "/O"}, "LIST.TXT", "-", 80},
      {"a text", {"FILES\\", "LIST.TXT", "/O"}, "LIST.TXT", "my notes\r\n", 80},
      {"a list", {"FILES\\", "LIST.TXT", "/O"}, "LIST.TXT", "", 0},
      {"an ANSI list", {"FILES\\", "LIST.TXT", "/O", "/ANSI"}, "LIST.TXT", "ansi", 0},
  };
  for (const auto& c : cases) {
    std::string before = c.before;
    // The field before is partly a code: "" asks for a fresh plain list, "ansi" for an ANSI one,
    // "-" for an empty file. Other text is written as it stands, so these three cannot be used as
    // literal content.
    if (before.empty()) {
      before = makeOldList();
    } else if (before == "ansi") {
      unlink((dir / "LIST.TXT").c_str());
      const ProgramResult made =
          testing::runProgram(korvoRun({"FILES\\", "LIST.TXT", "/O", "/ANSI"}));
      ASSERT_EQ(made.exitCode, 0);
      before = dir.read("LIST.TXT");
    } else if (before == "-") {
      // The marker is cleared so that the later comparison expects an empty file and not a dash.
      before.clear();
      dir.write(c.target, "");
    } else {
      dir.write(c.target, before);
    }
    const ProgramResult result = testing::runProgram(korvoRun(c.args));
    EXPECT_EQ(result.exitCode, c.exitCode) << c.what << result.out;
    if (c.exitCode == 80) {
      EXPECT_EQ(result.out, "Abbruch: Fehler 80!\n") << c.what;
      // For the archive case this also protects the cases that follow: the successful ones look
      // for "beta", which comes from B.ZIP.
      EXPECT_EQ(dir.read(c.target), before) << c.what;
    } else {
      EXPECT_NE(dir.read(c.target).find("beta"), std::string::npos) << c.what;
    }
    expectUserFile(UserFile::kRegular, c.what);
    expectNothingLeft(c.what);
  }
}

// The test plays the other run by locking first the work directory, then the current one. Either
// lock alone must end the run with 32 before it creates a list.
TEST_F(Safety, OneRunPerWorkDirectoryAndCurrentDirectory) {
  placeUserFile(UserFile::kRegular);
  for (const char* locked : {"work", "."}) {
    // Another run holds the directory.
    const int fd = open((dir / locked).c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    // A flock lock belongs to the open descriptor, so it also holds against a program started from
    // here. LOCK_NB makes the test fail at once, not hang, if the lock cannot be had.
    ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    const ProgramResult result = testing::runProgram(korvoRun({"FILES\\", "LIST.TXT"}));
    // Closing the descriptor releases the lock, so the next pass and the final run find the
    // directory free.
    close(fd);
    EXPECT_EQ(result.exitCode, 32) << locked << result.out;
    EXPECT_EQ(result.out, "Abbruch: Fehler 32!\n") << locked;
    EXPECT_FALSE(dir.exists("LIST.TXT")) << locked;
    expectUserFile(UserFile::kRegular, locked);
  }
  // Free again: the run goes through.
  EXPECT_EQ(testing::runProgram(korvoRun({"FILES\\", "LIST.TXT"})).exitCode, 0);
}

// A blank must not split the argument, and a directory named without its final slash must be
// searched, not taken for a file pattern. /O is needed because the cases share one list.
TEST_F(Safety, HostFormArgumentsAreOnePathEach) {
  dir.write("BBS software/C.ZIP", tools::makeZip({{"FILE_ID.DIZ", "gamma"}}));
  const struct {
    const char* what;
    std::string searchSpec;
    const char* expected;
  } cases[] = {
      {"a path with blanks", dir / "BBS software/", "gamma"},
      {"a directory without its final slash", dir / "files", "alpha"},
      {"a relative directory without its final slash", "./files", "beta"},
  };
  for (const auto& c : cases) {
    const ProgramResult result = testing::runProgram(korvoRun({c.searchSpec, "LIST.TXT", "/O"}));
    EXPECT_EQ(result.exitCode, 0) << c.what << result.out;
    EXPECT_NE(dir.read("LIST.TXT").find(c.expected), std::string::npos) << c.what;
    expectNothingLeft(c.what);
  }
}

// Breaks at random moments over a tree whose archivers are slow and extract
// into the current directory (ZOO) or the work directory: in every run the
// user's file and the old list stand as they were (or the list is complete),
// and nothing of Korvo's is left. KORVO_BREAK_RUNS sets the number of runs.
TEST_F(Safety, BreaksAtRandomMomentsLoseNothing) {
  const char* runsText = std::getenv("KORVO_BREAK_RUNS");
  // atoi gives 0 for text that is no number, and the loop then makes no run at all.
  const int runs = runsText != nullptr ? std::atoi(runsText) : 12;
  const testing::FakeArchivers fakes = testing::makeFakeArchivers(dir.path(), dir / "work");
  for (const char* name : {"A.ZOO", "B.ZIP", "C.ZOO", "D.ARJ", "E.ZOO", "F.ZIP"}) {
    dir.write(std::string("mixed/") + name, "data");
    testing::writeHostFile(fakes.descriptions + "/" + name, std::string("text of ") + name);
  }
  // Slow archivers: each sleeps a little before and after its work.
  for (const char* program : {"ZOO.EXE", "PKUNZIP.EXE", "ARJ.EXE"}) {
    const std::string path = fakes.binDir + "/" + program;
    std::string script = testing::readHostFile(path);
    // The sleep goes on the line after the one that sets PATH. The run's own PATH is only the
    // directory of the fakes, where sleep need not be found.
    script.insert(script.find('\n', script.find("PATH=")) + 1, "sleep 0.03\n");
    script += "sleep 0.03\n";
    testing::writeHostFile(path, script);
  }
  placeUserFile(UserFile::kRegular);
  ProgramRun base = korvoRun({"MIXED\\", "LIST.TXT", "/O"});
  base.env["PATH"] = fakes.binDir;
  // An unbroken run first: it shows that the tree works, and its list is the measure for the
  // broken runs.
  const ProgramResult first = testing::runProgram(base);
  ASSERT_EQ(first.exitCode, 0) << first.out;
  const std::string complete = dir.read("LIST.TXT");
  // The 79 frame characters at the start make /O accept this as a list of Korvo's. Without them
  // each run would end with 80 before any work was done.
  const std::string oldList = std::string(79, '\xCD') + "\r\n the list of last night\r\n";

  // The fixed seed repeats the same signals and delays each time. The point where a signal lands
  // still depends on the machine's speed.
  std::mt19937 random(20261220);
  const int signals[] = {SIGINT, SIGTERM, SIGHUP};
  int broken = 0;
  for (int i = 0; i < runs; ++i) {
    dir.write("LIST.TXT", oldList);
    ProgramRun run = base;
    run.interruptSignal = signals[random() % 3];
    // A SIGINT goes to the whole group, as Ctrl-C at a terminal would send it, so the archivers
    // get it too. The other two signals go to korvo alone.
    run.interruptGroup = run.interruptSignal == SIGINT;
    // Gives 1 to 450 ms. Six archives with two sleeps of 30 ms each add up to 360 ms when handled
    // in turn, so breaks can fall anywhere from the start to after the end.
    run.interruptAfterMs = 1 + static_cast<int>(random() % 450);
    const ProgramResult result = testing::runProgram(run);
    const std::string what = "run " + std::to_string(i) + ", signal " +
                             std::to_string(run.interruptSignal) + " after " +
                             std::to_string(run.interruptAfterMs) + " ms";
    expectUserFile(UserFile::kRegular, what);
    expectNothingLeft(what);
    for (const std::string& name : dir.list("")) EXPECT_NE(name, "file_id.diz") << what;
    if (result.exitCode == 0) {
      // The creation time is masked because this run wrote its list at another moment than the
      // first one.
      EXPECT_EQ(testing::maskCreationTime(dir.read("LIST.TXT")),
                testing::maskCreationTime(complete))
          << what;
    } else {
      ++broken;
      // A signal before korvo's handlers are in place ends it by the signal
      // itself, before anything is touched.
      if (result.exitCode == -1) {
        EXPECT_EQ(result.signal, run.interruptSignal) << what;
      } else {
        // The shell's convention for an end by signal: 130 for SIGINT, 143 for SIGTERM, 129 for
        // SIGHUP on Linux.
        EXPECT_EQ(result.exitCode, 128 + run.interruptSignal) << what << result.out;
      }
      // A break after the new list was put in place leaves the complete one.
      const std::string list = dir.read("LIST.TXT");
      // Either the old list stands byte for byte or the complete new one does; a half-written list
      // fails here.
      if (list != oldList) {
        EXPECT_EQ(testing::maskCreationTime(list), testing::maskCreationTime(complete)) << what;
      }
    }
  }
  // The number of broken runs is only printed, not checked, since it depends on how fast the
  // machine is.
  std::printf("[ breaks   ] %d runs, %d ended by the signal\n", runs, broken);
}

// The same with Korvo's own stand-ins started as processes: a break that
// reaches a stand-in while it writes its file leaves no temporary file of it,
// in the work directory or (ZOO) in the current directory.
TEST_F(Safety, BreaksAtRandomMomentsLeaveNoTemporaryOfTheStandIns) {
  const char* runsText = std::getenv("KORVO_BREAK_RUNS");
  const int runs = runsText != nullptr ? std::atoi(runsText) : 40;
  // Twenty ZIP and twenty ZOO archives make many short moments in which a file is being written,
  // in either directory. Each description is over 3000 bytes long.
  for (int i = 0; i < 20; ++i) {
    const std::string text = "text " + std::to_string(i) + std::string(3000, 'x');
    dir.write("many/Z" + std::to_string(i) + ".ZIP", tools::makeZip({{"FILE_ID.DIZ", text}}));
    dir.write("many/O" + std::to_string(i) + ".ZOO", tools::makeZoo({{"FILE_ID.DIZ", text, {}}}));
  }
  placeUserFile(UserFile::kRegular);
  ProgramRun base = korvoRun({"MANY\\", "LIST.TXT", "/O"});
  base.env["KORVO_IN_PROCESS"] = "0";
  const ProgramResult first = testing::runProgram(base);
  ASSERT_EQ(first.exitCode, 0) << first.out;
  // The measured time of an unbroken run sets the range for the breaks, so they fit a fast machine
  // as well as a slow one.
  const double seconds = first.seconds;

  std::mt19937 random(20261231);
  const int signals[] = {SIGINT, SIGTERM, SIGHUP};
  int broken = 0;
  for (int i = 0; i < runs; ++i) {
    ProgramRun run = base;
    run.interruptSignal = signals[random() % 3];
    run.interruptGroup = true;  // the stand-in gets it too, as from a terminal
    // For a first run of 0.8 s this gives 1 to 801 ms. The 1 added inside the modulus prevents a
    // division by zero when the run took less than a millisecond.
    run.interruptAfterMs = 1 + static_cast<int>(random() % (1 + static_cast<int>(seconds * 1000)));
    const ProgramResult result = testing::runProgram(run);
    const std::string what = "run " + std::to_string(i) + ", signal " +
                             std::to_string(run.interruptSignal) + " after " +
                             std::to_string(run.interruptAfterMs) + " ms";
    // Counts each run that did not exit with 0. The exit code itself is not checked here; this
    // test looks only at what is left on disk.
    if (result.exitCode != 0) ++broken;
    expectUserFile(UserFile::kRegular, what);
    expectNothingLeft(what);
    // The work directory has already been found empty, so only the current directory is searched
    // by name, as it also holds the user's file and the list.
    for (const std::string& name : dir.list("")) {
      EXPECT_EQ(name.find(".FILE_ID"), std::string::npos) << what << ": " << name;
      EXPECT_NE(name, "FILE_ID.DI$") << what;
    }
  }
  std::printf("[ breaks   ] %d runs, %d ended by the signal\n", runs, broken);
}

}  // namespace
}  // namespace korvo
