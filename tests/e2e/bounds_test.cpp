// End-to-end: hostile archives cost a run no more than sound ones of their
// size, and an archive that cannot be read is a failure with its DOS error,
// never an archive without a description.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "host/host_path.h"
#include "standins/archive_reading.h"
#include "standins/standins.h"
#include "support/korvo_run.h"
#include "tests/support/hostile_archives.h"
#include "tools/stored_archives.h"

namespace korvo {
namespace {

using testing::ProgramResult;
using testing::ProgramRun;
using testing::TempDir;

TEST(Bounds, HostileArchivesAreListedWithoutADescriptionRunInsideOrStarted) {
  TempDir dir;
  dir.makeDir("work");
  // 2,400 stub candidates sharing a chain of 1 MiB, and eight RAR signatures
  // sharing a solid chain of 224 MiB: minutes of work each, unbounded.
  dir.write("files/CHAIN.LZH", testing::hostile::lhaSharedChain(2400, 1000 * 1000));
  dir.write("files/SOLID.RAR",
            testing::hostile::rarSignaturesSharingOneChain(32u << 20, std::string(100, 'A')));
  dir.write("files/GAME.ZIP", tools::makeZip({{"FILE_ID.DIZ", "a game"}}));
  for (const char* inProcess : {"1", "0"}) {
    ProgramRun run;
    run.program = testing::korvoBinary();
    run.args = {"FILES\\", "LIST.TXT", "/O"};
    run.directory = dir.path();
    run.env = {
        {"TEMP", dir / "work"}, {"PATH", testing::binDirectory()}, {"KORVO_IN_PROCESS", inProcess}};
    const ProgramResult result = testing::runProgram(run);
    ASSERT_EQ(result.exitCode, 0) << inProcess << result.out << result.err;
    const std::string list = dir.read("LIST.TXT");
    for (const char* name : {"CHAIN.LZH", "SOLID.RAR", "GAME.ZIP", "a game"})
      EXPECT_NE(list.find(name), std::string::npos) << inProcess << " " << name;
    EXPECT_EQ(list.find("AAAAAAAAAA"), std::string::npos) << inProcess;
  }
}

TEST(Bounds, ReadFailuresHaveTheirDosErrorAndExitCode) {
  using Cause = standins::ReadFailure::Cause;
  const struct {
    Cause cause;
    int hostError;
    Error dosError;
    int exitCode;
  } cases[] = {
      {Cause::kHostError, EMFILE, 4, 68},  {Cause::kHostError, ENFILE, 4, 68},
      {Cause::kHostError, ENOMEM, 8, 72},  {Cause::kOutOfMemory, 0, 8, 72},
      {Cause::kHostError, EACCES, 5, 69},  {Cause::kHostError, EIO, 31, 95},
      {Cause::kHostError, ESTALE, 31, 95}, {Cause::kStopped, 0, 0, 64},
  };
  for (const auto& c : cases) {
    standins::ReadFailure failure;
    failure.cause = c.cause;
    failure.hostError = c.hostError;
    EXPECT_TRUE(failure.failed());
    EXPECT_EQ(failure.dosError(), c.dosError) << c.hostError;
    EXPECT_EQ(standins::exitCodeOf(failure), c.exitCode) << c.hostError;
    Error back = 99;
    EXPECT_TRUE(standins::failureOfExitCode(c.exitCode, back));
    EXPECT_EQ(back, c.dosError);
  }
  Error unused = 0;
  for (int code : {0, 1, 2, 3, 63, 96}) EXPECT_FALSE(standins::failureOfExitCode(code, unused));
}

// Out of descriptors when the archive is opened: in a child of its own, whose
// descriptors are all taken.
TEST(Bounds, AnArchiveOpenedWithoutDescriptorsLeftIsAFailure) {
  TempDir dir;
  dir.write("GAME.ZIP", tools::makeZip({{"FILE_ID.DIZ", "a game"}}));
  const std::string path = dir / "GAME.ZIP";
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const struct rlimit few = {64, 64};
    setrlimit(RLIMIT_NOFILE, &few);
    while (open("/dev/null", O_RDONLY) >= 0) {
    }
    struct stat info {};
    bool found = false;
    std::string description;
    standins::ReadFailure failure;
    const bool regular = standins::readArchiveAt(standins::ArchiveReader::kZip, path, info, found,
                                                 description, failure);
    const bool right = !regular && !found &&
                       failure.cause == standins::ReadFailure::Cause::kHostError &&
                       failure.hostError == EMFILE && failure.dosError() == 4;
    _exit(right ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);

  // And with descriptors to spare, the same archive is read.
  struct stat info {};
  bool found = false;
  std::string description;
  standins::ReadFailure failure;
  EXPECT_TRUE(standins::readArchiveAt(standins::ArchiveReader::kZip, path, info, found, description,
                                      failure));
  EXPECT_FALSE(failure.failed());
  EXPECT_TRUE(found);
  EXPECT_EQ(description, "a game");
}

// A read ahead that failed is handed to the stand-in as it failed.
class FailedEarly final : public standins::EarlyReads {
 public:
  bool takeRead(const std::string&, standins::ArchiveReader, const struct stat&, bool& found,
                std::string&, standins::ReadFailure& failure) override {
    found = false;
    failure.cause = standins::ReadFailure::Cause::kHostError;
    failure.hostError = EIO;
    return true;
  }
};

TEST(Bounds, AStandInEndsWithTheFailureOfARead) {
  TempDir dir;
  dir.write("GAME.ZIP", tools::makeZip({{"FILE_ID.DIZ", "a game"}}));
  const standins::StandIn* standIn = standins::findStandIn("PKUNZIP");
  ASSERT_NE(standIn, nullptr);
  const std::string dosArchive = host::dosPathOf(dir / "GAME.ZIP").str();
  const std::string dosDir = host::dosPathOf(dir.path()).str() + "\\";
  const char* argv[] = {"PKUNZIP.EXE", dosArchive.c_str(), "FILE_ID.DIZ", dosDir.c_str()};
  FailedEarly early;
  standins::ReadFailure failure;
  EXPECT_EQ(standins::runStandIn(*standIn, 4, argv, standins::Output::kWriteFile, &early, &failure),
            95);
  EXPECT_EQ(failure.hostError, EIO);
  EXPECT_FALSE(dir.exists("FILE_ID.DIZ"));
  // Read by the stand-in itself, the archive gives its description.
  EXPECT_EQ(
      standins::runStandIn(*standIn, 4, argv, standins::Output::kWriteFile, nullptr, &failure), 0);
  EXPECT_FALSE(failure.failed());
  EXPECT_EQ(dir.read("FILE_ID.DIZ"), "a game");
}

// A stand-in run as a program that runs out of memory reading an archive
// (the 3 MiB of a stored description behind a stub, in a space of 2.5 MiB)
// exits with 64 + 8, and writes nothing.
TEST(Bounds, AStandInProgramOutOfMemoryExitsWithItsOwnCode) {
#if defined(KORVO_SANITIZED)
  GTEST_SKIP() << "the sanitizers' run-times need far more address space";
#endif
  TempDir dir;
  dir.makeDir("out");
  std::string exe = "MZ";
  exe.resize(4096, '\0');
  exe += tools::makeLha({{"FILE_ID.DIZ", std::string(3 << 20, 'x'), {}}});
  dir.write("GAME.EXE", exe);
  for (const bool limited : {true, false}) {
    ProgramRun run;
    run.program = testing::binDirectory() + "/LHA.EXE";
    run.args = {"e", "-f", host::dosPathOf(dir / "GAME.EXE").str(),
                host::dosPathOf(dir / "out").str() + "\\", "FILE_ID.DIZ"};
    run.directory = dir.path();
    if (limited) run.wrapper = {"/usr/bin/prlimit", "--as=" + std::to_string(2560 * 1024), "--"};
    const ProgramResult result = testing::runProgram(run);
    EXPECT_EQ(result.exitCode, limited ? 72 : 0) << result.err;
    EXPECT_EQ(dir.exists("out/FILE_ID.DIZ"), !limited);
  }
}

}  // namespace
}  // namespace korvo
