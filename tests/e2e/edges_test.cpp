// End-to-end: nothing lost and nothing missed without a word at the edges: the
// user's files beside the descriptions, list names that are no files, links
// and planted files in a shared current directory, the machine's limits, and
// the slips of a first night at the command line.
#include <bzlib.h>
#include <fcntl.h>
#include <signal.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host/host_path.h"
#include "support/korvo_run.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "tools/stored_archives.h"

namespace korvo {
namespace {

using testing::ProgramResult;
using testing::ProgramRun;
using testing::TempDir;

// Works out the CRC-32 that ZIP headers carry, one bit at a time, in its reflected form. The
// register starts with all bits set and is inverted at the end, so an empty string gives 0. The
// out-of-memory test needs it because it hands makeZip bytes that are already packed, while the
// CRC must be that of the unpacked text.
std::uint32_t crc32Of(const std::string& bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (const char c : bytes) {
    // Without the cast a byte from 0x80 up would be sign-extended where char is signed, and would
    // flip the upper 24 bits of the register as well.
    crc ^= static_cast<unsigned char>(c);
    // The unsigned subtraction turns the low bit into a mask: 1 becomes 0xFFFFFFFF and 0 stays 0,
    // so the polynomial is applied just when a one bit is shifted out.
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// Packs the text in one call. The buffer has the room bzip2 asks for in the worst case, one
// percent more than the input plus 600 bytes: 60000 bytes of text get 61200. A failure is reported
// with EXPECT, since ASSERT cannot be used in a function that returns a value.
std::string bzip2Of(const std::string& text) {
  std::string packed(text.size() + text.size() / 100 + 600, '\0');
  auto length = static_cast<unsigned>(packed.size());
  // The length goes in as the room available and comes back as the bytes used, which the resize
  // below relies on. 9 is the largest block size; the two zeros mean no messages and the default
  // work factor. The cast is there because the C interface takes a plain char pointer, though it
  // only reads the source.
  EXPECT_EQ(BZ2_bzBuffToBuffCompress(packed.data(), &length, const_cast<char*>(text.data()),
                                     static_cast<unsigned>(text.size()), 9, 0, 0),
            BZ_OK);
  packed.resize(length);
  return packed;
}

class Edges : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.makeDir("work");
    dir.write("files/A.ZIP", tools::makeZip({{"FILE_ID.DIZ", "alpha"}}));
    dir.write("files/B.ZOO", tools::makeZoo({{"FILE_ID.DIZ", "beta", {}}}));
    dir.write("files/C.ZOO", tools::makeZoo({{"PROGRAM.DAT", "data", {}}}));
  }

  // Only prepares the run, so that a test can still add a wrapper, a signal or a variable before
  // starting it. PATH is taken from the fixture at this moment: zooArchiverDoing has to be called
  // first to have an effect.
  ProgramRun korvoRun(std::vector<std::string> args, bool withTemp = true) {
    ProgramRun run;
    run.program = testing::korvoBinary();
    run.args = std::move(args);
    run.directory = dir.path();
    run.env = {{"PATH", path.empty() ? testing::binDirectory() : path}};
    if (withTemp) run.env["TEMP"] = dir / "work";
    return run;
  }

  ProgramResult korvo(std::vector<std::string> args, bool withTemp = true) {
    return testing::runProgram(korvoRun(std::move(args), withTemp));
  }

  // A ZOO.EXE of the test's own, first on PATH, that runs `script` (sh) in the
  // current directory as its extraction.
  void zooArchiverDoing(const std::string& script) {
    dir.write("bin/ZOO.EXE", "#!/bin/sh\n" + script + "\n");
    chmod((dir / "bin/ZOO.EXE").c_str(), 0755);
    path = dir / "bin" + ":" + testing::binDirectory();
  }

  TempDir dir;
  std::string path;  // PATH for the runs; empty: the stand-ins only
};

// On a case-sensitive file system the three spellings are three separate files, and all must
// survive with their own text, both when the work directory is elsewhere and when it is the
// current directory itself.
TEST_F(Edges, CaseVariantsOfTheDescriptionThatWereThereAreTheUsersFiles) {
  const struct {
    const char* what;
    bool withTemp;
  } cases[] = {{"a work directory", true}, {"the current directory as work directory", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    dir.write("FILE_ID.DIZ", "mine");
    dir.write("file_id.diz", "mine too");
    dir.write("File_Id.Diz", "mine as well");
    // In the work directory one of them is set aside for good (FILE_ID.DI$).
    dir.write("work/file_id.diz", "left from before");
    dir.write("work/File_Id.Diz", "also from before");
    // Both turns share one directory, so the file set aside by the first turn and its list are
    // removed before the next run.
    unlink((dir / "work/FILE_ID.DI$").c_str());
    unlink((dir / "LIST.TXT").c_str());
    const ProgramResult result = korvo({"FILES\\", "LIST.TXT"}, c.withTemp);
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    EXPECT_EQ(dir.read("FILE_ID.DIZ"), "mine");
    EXPECT_EQ(dir.read("file_id.diz"), "mine too");
    EXPECT_EQ(dir.read("File_Id.Diz"), "mine as well");
    if (c.withTemp) {
      EXPECT_EQ(dir.read("work/file_id.diz"), "left from before");
      EXPECT_EQ(dir.read("work/FILE_ID.DI$"), "also from before");
    }
    EXPECT_FALSE(dir.exists("file_id.di$"));
    // Not taken for what an archiver left either: C.ZOO has no description.
    const std::string list = dir.read("LIST.TXT");
    EXPECT_NE(list.find("alpha"), std::string::npos);
    EXPECT_NE(list.find("beta"), std::string::npos);
    // One search covers several files: "mine" occurs in all three texts of the current directory,
    // and "before" in both of the work directory.
    EXPECT_EQ(list.find("mine"), std::string::npos);
    EXPECT_EQ(list.find("before"), std::string::npos);
    EXPECT_NE(list.find("file: C.ZOO"), std::string::npos);
  }
}

TEST_F(Edges, AListNameThatIsNeitherAFileNorACharacterDeviceIsRefusedUntouched) {
  // Nobody reads from this FIFO, so a run that opened it for writing in the usual way would block
  // instead of returning 80.
  ASSERT_EQ(mkfifo((dir / "FIFO.LST").c_str(), 0600), 0);
  const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socketPath = dir / "SOCKET.LST";
  // Strictly less, to leave a byte for the final zero: copy() adds none, and the zeroed structure
  // supplies it.
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  socketPath.copy(address.sun_path, socketPath.size());
  // Binding is what creates the socket's entry in the directory.
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  for (const char* name : {"FIFO.LST", "SOCKET.LST"}) {
    for (const bool overwrite : {false, true}) {
      SCOPED_TRACE(std::string(name) + (overwrite ? " /O" : ""));
      std::vector<std::string> args{"FILES\\", name};
      if (overwrite) args.push_back("/O");
      const ProgramResult result = korvo(args);
      EXPECT_EQ(result.exitCode, 80) << result.out << result.err;
      EXPECT_NE(result.out.find("Abbruch: Fehler 80!"), std::string::npos) << result.out;
      EXPECT_NE(result.err.find("Hinweis:"), std::string::npos) << result.err;
      struct stat info;
      ASSERT_EQ(lstat((dir / name).c_str(), &info), 0);
      EXPECT_TRUE(S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode));
      for (const std::string& entry : dir.list(""))
        EXPECT_EQ(entry.find(".korvo"), std::string::npos) << entry;
    }
  }
  close(sock);
  // A character device is written as DOS writes to NUL.
  const ProgramResult toNull = korvo({"FILES\\", "/dev/null", "/O"});
  EXPECT_EQ(toNull.exitCode, 0) << toNull.out << toNull.err;
}

TEST_F(Edges, AListNameThatLeadsToABlockDeviceIsRefusedUntouched) {
  // A loop device when the test may make one: else any block device there is.
  std::string device;
  struct stat info;
  for (const char* candidate : {"/dev/loop0", "/dev/loop-control", "/dev/sda", "/dev/vda",
                                "/dev/nvme0n1", "/dev/xvda"}) {
    // stat follows links, and the type test passes over candidates that exist but are character
    // devices, such as loop-control.
    if (stat(candidate, &info) == 0 && S_ISBLK(info.st_mode)) {
      device = candidate;
      break;
    }
  }
  if (device.empty()) GTEST_SKIP() << "no block device on this machine to point a list at";
  ASSERT_EQ(symlink(device.c_str(), (dir / "DISK.LST").c_str()), 0);
  const ProgramResult result = korvo({"FILES\\", "DISK.LST", "/O"});
  EXPECT_EQ(result.exitCode, 80) << result.out << result.err;
  // lstat looks at the link itself, so a run that had put a regular file in its place would be
  // noticed.
  ASSERT_EQ(lstat((dir / "DISK.LST").c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
}

TEST_F(Edges, ADescriptionPlantedInTheCurrentDirectoryIsNotRead) {
  // Another user of a shared upload directory plants FILE_ID.DIZ as a link, a
  // second name of a file, or a FIFO while the archiver runs.
  dir.write("secret.txt", "root's own secret");
  chmod((dir / "secret.txt").c_str(), 0600);
  const struct {
    const char* what;
    std::string script;
  } cases[] = {
      {"a link", "ln -s '" + (dir / "secret.txt") + "' FILE_ID.DIZ"},
      {"a hard link", "ln '" + (dir / "secret.txt") + "' FILE_ID.DIZ"},
      {"a FIFO", "mkfifo FILE_ID.DIZ"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    zooArchiverDoing(c.script);
    unlink((dir / "LIST.TXT").c_str());
    ProgramRun run = korvoRun({"FILES\\*.ZOO", "LIST.TXT"});
    // Reading a FIFO that has no writer would wait for ever. The time limit turns such a hang into
    // a nonzero exit code after 20 seconds.
    run.wrapper = {"/usr/bin/timeout", "-s", "KILL", "20"};
    const ProgramResult result = testing::runProgram(run);
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    const std::string list = dir.read("LIST.TXT");
    EXPECT_EQ(list.find("secret"), std::string::npos);
    EXPECT_NE(list.find("file: B.ZOO"), std::string::npos);
    EXPECT_NE(list.find("Archiv has no description!"), std::string::npos);
    // Both links lead to the same contents, so writing or truncating through FILE_ID.DIZ would
    // show here. Removing the planted name leaves the file itself intact.
    EXPECT_EQ(dir.read("secret.txt"), "root's own secret");
    EXPECT_FALSE(dir.exists("FILE_ID.DIZ"));
    EXPECT_EQ(dir.list("work"), std::vector<std::string>{});
  }
}

TEST_F(Edges, TooFewDescriptorsEndTheRunWith4AndKeepTheOldList) {
#ifdef KORVO_SANITIZED
  GTEST_SKIP() << "the sanitizers' runtime needs descriptors of its own (LeakSanitizer reads "
                  "/proc, the vptr checks load type data) and fails first at these limits";
#endif
  for (int d = 0; d < 3; ++d)
    for (int i = 0; i < 40; ++i)
      dir.write("files/D" + std::to_string(d) + "/A" + std::to_string(i) + ".ZIP",
                tools::makeZip({{"FILE_ID.DIZ", "text " + std::to_string(i)}}));
  // This run without a limit writes the reference, and its list stays in place as the old list for
  // the limited runs.
  ASSERT_EQ(korvo({"FILES\\", "LIST.TXT", "/SUB"}).exitCode, 0);
  const std::string good = testing::maskCreationTime(dir.read("LIST.TXT"));
  ASSERT_NE(good.find("text 39"), std::string::npos);
  // Thirteen limits are tried, since the descriptor that is missing, and so the step that fails,
  // shifts with each of them.
  for (int limit = 8; limit <= 20; ++limit) {
    SCOPED_TRACE("descriptors " + std::to_string(limit));
    ProgramRun run = korvoRun({"FILES\\", "LIST.TXT", "/SUB", "/O"});
    run.wrapper = {"/usr/bin/prlimit", "--nofile=" + std::to_string(limit), "--"};
    const ProgramResult result = testing::runProgram(run);
    // Either the whole list, or the run's failure and the old list: never a
    // list with holes.
    const std::string list = testing::maskCreationTime(dir.read("LIST.TXT"));
    if (result.exitCode != 0) {
      EXPECT_EQ(result.exitCode, 4) << result.out << result.err;
      EXPECT_NE(result.out.find("Abbruch: Fehler 4!"), std::string::npos);
    }
    // One comparison serves both outcomes: a successful run must write the same list again, a
    // failed one must leave it as it was. The message counts exclamation marks because the line
    // for an archive without description ends in one, and only C.ZOO should have it.
    EXPECT_TRUE(list == good) << "exit code " << result.exitCode << ", "
                              << std::count(list.begin(), list.end(), '!')
                              << " entries without description (one expected)";
    for (const std::string& entry : dir.list(""))
      EXPECT_EQ(entry.find(".korvo"), std::string::npos) << entry;
    EXPECT_EQ(dir.list("work"), std::vector<std::string>{});
  }
}

TEST_F(Edges, ADirectoryNamedWithoutItsFinalSeparatorIsThatDirectory) {
  ASSERT_EQ(korvo({"FILES\\", "GOOD.LST"}).exitCode, 0);
  const std::string good = testing::maskCreationTime(dir.read("GOOD.LST"));
  const struct {
    std::vector<std::string> args;
    bool sameAsGood;  // the list of FILES\ byte for byte ("scanning for" shows the path typed)
  } cases[] = {
      {{"FILES", "LIST.TXT"}, true},
      {{"files", "LIST.TXT"}, true},
      {{dir / "files", "LIST.TXT"}, false},
      {{std::string(host::dosPathOf(dir / "files").view()), "LIST.TXT"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0]);
    // These runs pass no /O, so the previous list is removed first; what is read below then comes
    // from this run.
    unlink((dir / "LIST.TXT").c_str());
    const ProgramResult result = korvo(c.args);
    ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
    const std::string list = testing::maskCreationTime(dir.read("LIST.TXT"));
    EXPECT_NE(list.find(" total archives   : 3\r\n"), std::string::npos);
    if (c.sameAsGood) {
      EXPECT_EQ(list, good);
    }
  }
  // "." from inside the area.
  unlink((dir / "files/LIST.TXT").c_str());
  // The list name is relative to files/, where this run starts, so DOT.LST lands in the test's own
  // directory.
  ProgramRun inside = korvoRun({".", "../DOT.LST"});
  inside.directory = dir / "files";
  ASSERT_EQ(testing::runProgram(inside).exitCode, 0);
  EXPECT_NE(dir.read("DOT.LST").find(" total archives   : 3\r\n"), std::string::npos);
}

TEST_F(Edges, ASwitchAsTheListNameIsRefusedBeforeAnythingIsTouched) {
  dir.write("FILE_ID.DIZ", "mine");
  for (const char* list : {"/SUB", "/o", "/S:word", "/EXE:NOEMPTY"}) {
    SCOPED_TRACE(list);
    const ProgramResult result = korvo({"files/", list, "FILES.LST"});
    EXPECT_EQ(result.exitCode, 87) << result.out << result.err;
    EXPECT_EQ(result.out, testing::usageText());
    EXPECT_NE(result.err.find(list), std::string::npos) << result.err;
    EXPECT_EQ(dir.read("FILE_ID.DIZ"), "mine");
    // The complete listing shows that neither a list under either name nor a temporary file was
    // created.
    EXPECT_EQ(dir.list(""),
              (std::vector<std::string>{"FILE_ID.DIZ", "files", "work"}));
  }
}

TEST_F(Edges, DirectoriesTheDirectoryLimitLeavesOutAreNamedOnStderr) {
  // From a relative path: AREA\ is 5 characters, each level 9 more.
  std::string deep = "area";
  for (int level = 0; level < 10; ++level) {
    deep += "/LEVEL" + std::to_string(level) + "XX";
    dir.write(deep + "/A" + std::to_string(level) + ".ZIP",
              tools::makeZip({{"FILE_ID.DIZ", "level " + std::to_string(level)}}));
  }
  const ProgramResult result = korvo({"AREA\\", "LIST.TXT", "/SUB"});
  ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
  // AREA\ and 6 levels fit in 67 characters (59); the seventh (68) is left
  // out, and with it what lies below.
  const std::string list = dir.read("LIST.TXT");
  // area itself holds no archive, so the six are those of LEVEL0XX to LEVEL5XX.
  EXPECT_NE(list.find(" total archives   : 6\r\n"), std::string::npos);
  std::string leftOut = dir / "area";
  // Builds the host path of the seventh level, LEVEL6XX, the first one that no longer fits.
  for (int level = 0; level < 7; ++level) leftOut += "/LEVEL" + std::to_string(level) + "XX";
  EXPECT_NE(result.err.find(leftOut + "\n"), std::string::npos) << result.err;
  // Four directories go unsearched, levels 6 to 9, but only the topmost is counted, as the others
  // are never reached.
  EXPECT_NE(result.err.find("1 Verzeichnis nicht durchsucht"), std::string::npos)
      << result.err;
}

TEST_F(Edges, ABreakSignalIgnoredAtTheStartStaysIgnoredWhileAnArchiverRuns) {
  // A slow archiver started as a process, so the signal comes while korvo
  // waits for it (where the break signals are blocked and waited for).
  zooArchiverDoing("/bin/sleep 0.4; printf 'from the slow one' > FILE_ID.DIZ");
  for (const char* name : {"HUP", "TERM"}) {
    SCOPED_TRACE(name);
    unlink((dir / "LIST.TXT").c_str());
    // An ignored signal stays ignored across exec, so korvo inherits it from the shell. The
    // program after the script becomes $0 and its arguments $@, which lets exec start korvo with
    // its command line unchanged.
    ProgramRun run = korvoRun({"FILES\\", "LIST.TXT"});
    // As nohup does: the signal ignored before korvo starts.
    run.wrapper = {"/bin/sh", "-c", std::string("trap '' ") + name + "; exec \"$0\" \"$@\""};
    // 300 ms falls within the archiver's sleep of 400 ms.
    run.interruptAfterMs = 300;
    run.interruptSignal = std::string(name) == "HUP" ? SIGHUP : SIGTERM;
    const ProgramResult result = testing::runProgram(run);
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    EXPECT_GT(result.seconds, 0.5);  // the signal came while the archiver ran
    const std::string list = dir.read("LIST.TXT");
    EXPECT_NE(list.find("from the slow one"), std::string::npos);
    EXPECT_NE(list.find("alpha"), std::string::npos);
  }
}

TEST_F(Edges, OutOfMemoryEndsTheRunWith8ThroughTheCleanup) {
#ifdef KORVO_SANITIZED
  GTEST_SKIP() << "the sanitizers' shadow memory needs more address space than the limits here";
#endif
  // Large descriptions, deflated and bzip2'ed (whose decoder takes its own
  // memory), beside a program: some of the limits below leave too little.
  std::string big;
  for (int i = 0; big.size() < 60000; ++i) big += "line " + std::to_string(i) + "\r\n";
  std::string program;
  // Pseudo-random bytes that hardly compress and are the same in every run. The unsigned
  // multiplication wraps by definition, and the top byte is taken because the low bits of such a
  // generator repeat after a short period.
  for (std::uint32_t x = 1; program.size() < 200000; x = x * 1103515245u + 12345u)
    program += static_cast<char>(x >> 24);
  for (int i = 0; i < 30; ++i) {
    // The member's data is already packed, so method, size and CRC are set by hand; size and CRC
    // describe the text after unpacking.
    tools::ZipMember description{"FILE_ID.DIZ", bzip2Of(big)};
    description.method = 12;  // bzip2
    description.size = static_cast<std::int64_t>(big.size());
    description.crc = static_cast<std::int64_t>(crc32Of(big));
    dir.write("files/Z" + std::to_string(i) + ".ZIP",
              tools::makeZip({description, {"PROGRAM.EXE", program}}));
  }
  dir.write("FILE_ID.DIZ", "mine");
  ASSERT_EQ(korvo({"FILES\\", "LIST.TXT"}).exitCode, 0);
  const std::string good = testing::maskCreationTime(dir.read("LIST.TXT"));
  ASSERT_NE(good.find("line 100\r\n"), std::string::npos);
  for (int megabytes = 15; megabytes <= 60; megabytes += 5) {
    SCOPED_TRACE(std::to_string(megabytes) + " MB");
    ProgramRun run = korvoRun({"FILES\\", "LIST.TXT", "/O"});
    run.wrapper = {"/usr/bin/prlimit", "--as=" + std::to_string(megabytes * 1000000), "--"};
    run.env["KORVO_THREADS"] = "4";
    const ProgramResult result = testing::runProgram(run);
    const std::string list = testing::maskCreationTime(dir.read("LIST.TXT"));
    if (result.exitCode != 0) {
      EXPECT_EQ(result.exitCode, 8) << result.out << result.err;
    }
    // As with the descriptors, success and failure must both leave the reference list, and a
    // failure has to be reported as 8 rather than end in a crash.
    EXPECT_TRUE(list == good) << "exit code " << result.exitCode;
    EXPECT_EQ(dir.read("FILE_ID.DIZ"), "mine");
    // file_id.di$ would be the user's FILE_ID.DIZ still set aside; it must be back under its own
    // name even when memory ran out midway.
    for (const std::string& entry : dir.list(""))
      EXPECT_TRUE(entry.find(".korvo") == std::string::npos && entry != "file_id.di$") << entry;
    EXPECT_EQ(dir.list("work"), std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace korvo
