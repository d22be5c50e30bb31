// EXEC of child programs: errors, command tail, standard handles, Ctrl-C.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "host/host_machine.h"
#include "host/host_path.h"
#include "platform_fixture.h"

namespace korvo::dos {
namespace {

// Scripts are laid down under their host names and started through machine by DOS names, so each
// start also passes through the name mapping. What a child did is read back from the files it
// leaves.
class ExecTest : public testing::PlatformDirTest {
 protected:
  void script(std::string_view name, std::string_view body, mode_t mode = 0755) {
    write(name, body);
    // A failed ASSERT returns from this helper alone: the calling test is marked failed but runs
    // on.
    ASSERT_EQ(chmod(host(name).c_str(), mode), 0);
  }
  // A child that writes its arguments, one a line, and where its standard
  // handles lead into OUT.TXT.
  void recorder() {
    // The three links are read into variables before the braces send output to OUT.TXT, or handle
    // 1 would lead to that file. $$ stays the script's own process inside $( ), so the links are
    // not those of the substitution's pipe.
    script("rec.sh",
           "#!/bin/sh\n"
           "i=$(readlink /proc/$$/fd/0) o=$(readlink /proc/$$/fd/1) e=$(readlink /proc/$$/fd/2)\n"
           "{ for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done\n"
           "  printf '%s\\n' \"$i\" \"$o\" \"$e\"; } > " + host("OUT.TXT") + "\n");
  }
};

TEST_F(ExecTest, ProgramsThatCannotStartGiveDosCodes) {
  write("plain.txt", "just text\n");
  // This one has execute rights, so it is its content that the system refuses, which gives
  // kBadFormat where the files without those rights give kAccessDenied.
  script("garbage", std::string("\x7f\x01\x02\x03 not a program\n"));
  script("noexec.sh", "#!/bin/sh\n", 0644);
  makeDir("dir");
  const struct {
    std::string program;
    Error error;
  } cases[] = {
      {"", kFileNotFound},
      {dos("MISSING.EXE"), kFileNotFound},
      {dos("NODIR\\MISSING.EXE"), kPathNotFound},
      {dos("NOEXEC.SH"), kAccessDenied},
      {dos("PLAIN.TXT"), kAccessDenied},
      {dos("DIR"), kAccessDenied},
      {dos("GARBAGE"), kBadFormat},
      {"D:\\PKUNZIP.EXE", kInvalidDrive},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(machine.execProgram(c.program, "", ChildOutput::kShown), c.error) << c.program;
  }
}

TEST_F(ExecTest, TailIsSplitAtBlanksAndTabsAndTheExitCodeIsNotAsked) {
  recorder();
  script("fail.sh", "#!/bin/sh\nexit 3\n");
  // kOk tells that the program was started and waited for; the script's exit code 3 does not reach
  // the caller.
  EXPECT_EQ(machine.execProgram(dos("FAIL.SH"), "", ChildOutput::kShown), kOk);
  // The leading blanks and the double blank must not yield empty arguments. The literal is split
  // before BER because B and E are hex digits and would be read into the \x9A escape.
  ASSERT_EQ(machine.execProgram(dos("rec.sh"), "  C:\\FILES\\GAME.ZIP\tFILE_ID.DIZ  C:\\TEMP\\ \x9A" "BER",
                        ChildOutput::kShown),
            kOk);
  const std::string out = read("OUT.TXT");
  // The first /dev/null is the standard input line, so the cut leaves just the arguments.
  EXPECT_EQ(out.substr(0, out.find("/dev/null")),
            "[C:\\FILES\\GAME.ZIP]\n[FILE_ID.DIZ]\n[C:\\TEMP\\]\n[\xC3\x9C" "BER]\n");
}

TEST_F(ExecTest, ALongTailAndItsLastWordArriveWhole) {
  // Past DOS's 126 bytes nothing is cut: a path cut short names another file.
  recorder();
  const std::string last = "C:\\TMP\\" + std::string(120, 'W') + "\\";
  // The tail is 100 + 1 + 128 = 229 bytes long.
  ASSERT_EQ(machine.execProgram(dos("REC.SH"), std::string(100, 'a') + " " + last, ChildOutput::kShown),
            kOk);
  const std::string out = read("OUT.TXT");
  EXPECT_EQ(out.substr(0, out.find("/dev/null")),
            "[" + std::string(100, 'a') + "]\n[" + last + "]\n");
}

TEST_F(ExecTest, ASilencedChildWritesToTheNullDevice) {
  recorder();
  char own[256] = {};
  // readlink writes no closing zero; the cleared array, read one byte short of its size, supplies
  // it.
  ASSERT_GT(readlink("/proc/self/fd/1", own, sizeof own - 1), 0);
  ASSERT_EQ(machine.execProgram(dos("REC.SH"), "", ChildOutput::kSilenced), kOk);
  // With an empty tail the argument loop prints nothing, and the three handle lines stand alone.
  EXPECT_EQ(read("OUT.TXT"), "/dev/null\n/dev/null\n/dev/null\n");
  ASSERT_EQ(machine.execProgram(dos("REC.SH"), "", ChildOutput::kShown), kOk);
  const std::string out = read("OUT.TXT");
  EXPECT_EQ(out.substr(0, 10), "/dev/null\n");  // standard input is always the null device
  // The first line takes 10 bytes, so the child's standard output starts at offset 10; it must be
  // the one this test has.
  EXPECT_EQ(out.substr(10, out.find('\n', 10) - 10), own);
}

TEST_F(ExecTest, ChildEndedByCtrlCEndsTheRunAsABreak) {
  script("ctrlc.sh", "#!/bin/sh\nkill -INT $$\nsleep 5\n");
  write("file_id.di$", "saved");
  // The block runs in a process of its own: its handlers and exit stay there, while its renaming
  // on disk is seen below. If execProgram came back, _exit(1) would give the wrong code; 130 is
  // 128 plus SIGINT's 2.
  EXPECT_EXIT(
      {
        signal(SIGINT, SIG_DFL);  // a background start leaves SIGINT ignored
        machine.installBreakHandlers();
        machine.setAsideUntilExit("FILE_ID.DIZ", "file_id.di$");
        machine.execProgram(dos("CTRLC.SH"), "", ChildOutput::kShown);
        _exit(1);
      },
      ::testing::ExitedWithCode(130), "");
  EXPECT_EQ(read("FILE_ID.DIZ"), "saved");
}

TEST_F(ExecTest, CtrlCWhileTheChildEndsOnItsOwnStillEndsTheRun) {
  // The Ctrl-C reaches Korvo while it waits, the child exits 0 all the same.
  script("quits.sh", "#!/bin/sh\nkill -INT $PPID\nexit 0\n");
  // $PPID in the script is the process that called execProgram.
  write("file_id.di$", "saved");
  EXPECT_EXIT(
      {
        signal(SIGINT, SIG_DFL);
        machine.installBreakHandlers();
        machine.setAsideUntilExit("FILE_ID.DIZ", "file_id.di$");
        machine.execProgram(dos("QUITS.SH"), "", ChildOutput::kShown);
        _exit(1);
      },
      ::testing::ExitedWithCode(130), "");
  EXPECT_EQ(read("FILE_ID.DIZ"), "saved");
}

TEST_F(ExecTest, AChildOfANohupStartKeepsIgnoringCtrlC) {
  // SIGINT ignored at Korvo's start stays ignored for the child as well.
  script("probe.sh", "#!/bin/sh\ngrep SigIgn /proc/self/status > OUT.TXT\n");
  // SIG_IGN must be in place before installBreakHandlers, which has to leave it alone; an ignored
  // signal stays ignored across exec, a caught one does not.
  EXPECT_EXIT(
      {
        signal(SIGINT, SIG_IGN);
        machine.installBreakHandlers();
        machine.execProgram(dos("PROBE.SH"), "", ChildOutput::kShown);
        _exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  const std::string out = read("OUT.TXT");
  ASSERT_GE(out.size(), 8u);
  // SigIgn is a hex mask in which signal n has bit n - 1: SIGINT, 2, is the value 2.
  const unsigned long ignored = std::stoul(out.substr(out.find(':') + 1), nullptr, 16);
  EXPECT_TRUE(ignored & (1ul << (SIGINT - 1))) << out;
}

}  // namespace
}  // namespace korvo::dos
