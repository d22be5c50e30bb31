// Command line, environment, console and the end of the program.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "host/host_machine.h"
#include "host/host_path.h"
#include "host/host_path.h"
#include "platform_fixture.h"
#include "support/scoped_env.h"

namespace korvo::dos {
namespace {

using ProcessTest = testing::PlatformDirTest;

std::vector<std::string> parametersOf(const CommandLine& line) {
  std::vector<std::string> result;
  for (const auto& parameter : line.parameters) result.push_back(parameter.str());
  return result;
}

// Seven arguments follow the program name and come out as nine parameters: one splits into four,
// and the empty last one gives none.
TEST_F(ProcessTest, CommandLineIsSplitAndTurnedIntoCodePage437) {
  makeDir("Long_Directory");
  makeDir("bbs");
  write("bbs/list.txt");
  const std::string searchSpec = host("Long_Directory") + "/";
  const char* argv[] = {"korvo", searchSpec.c_str(), "bbs/list.txt", "/S:f\xC3\xBCr", "/a/b",
                        "two words\tand\x01more", "\xE4\xB8\xAD\xFF", ""};
  const CommandLine line = machine.readCommandLine(8, argv);
  // "two words\tand\x01more" breaks at the blank, the tab and the byte 1. An argument that names
  // an existing host path turns into its DOS path, while "/S:..." and "/a/b" keep their slashes.
  // The ü, two bytes in UTF-8, becomes the single byte 81 hex; a character without a code page 437
  // form becomes "?", and the stray FF, which is no UTF-8, passes through unchanged.
  EXPECT_EQ(parametersOf(line),
            (std::vector<std::string>{dos("LONG_D~1\\"), "BBS\\LIST.TXT", "/S:f\x81r", "/a/b",
                                      "two", "words", "and", "more", "?\xFF"}));
  // The list name is also kept as it was typed, in host form, beside the converted parameter.
  EXPECT_EQ(line.typedListName, "bbs/list.txt");

  const char* dosForm[] = {"korvo", "C:\\FILES\\*.ZIP", "LIST.TXT", "/SUB"};
  EXPECT_EQ(parametersOf(machine.readCommandLine(4, dosForm)),
            (std::vector<std::string>{"C:\\FILES\\*.ZIP", "LIST.TXT", "/SUB"}));
  // With a count of 1 only the program name is there, and it is never a parameter, whatever else
  // the array holds.
  EXPECT_TRUE(machine.readCommandLine(1, dosForm).parameters.empty());
}

TEST_F(ProcessTest, EnvironmentValuesInHostFormReadInDosForm) {
  makeDir("bin");
  makeDir("Long Dir");
  const struct {
    const char* name;
    std::string value;
    std::string expected;
  } cases[] = {
      {"TEMP", host("Long Dir"), dos("LONGDI~1")},
      {"TMP", host("bin") + "/", dos("BIN\\")},
      {"TEMP", "C:\\TEMP", "C:\\TEMP"},  // already DOS form
      {"PATH", host("bin") + ":" + host("Long Dir") + "::", dos("BIN") + ";" + dos("LONGDI~1")},
      {"PATH", "C:\\DOS;C:\\BIN", "C:\\DOS;C:\\BIN"},
  };
  // The variables are put back: later tests (and temp_directory_path) read them.
  for (const auto& c : cases) {
    // Lives for one round only, so the second TEMP and PATH cases don't build on the values of the
    // first.
    const testing::ScopedEnv set(c.name, c.value);
    // In the host PATH the colons separate directories and the empty entries after the last one
    // vanish. In "C:\\DOS;C:\\BIN" the colons belong to drive letters, so the value must come back
    // whole.
    EXPECT_EQ(machine.environmentValue(c.name), c.expected) << c.name << "=" << c.value;
  }
  const testing::ScopedEnv unset("KORVO_UNSET_VARIABLE", std::nullopt);
  EXPECT_EQ(machine.environmentValue("KORVO_UNSET_VARIABLE"), "");
}

TEST(Process, ProgramPathIsTheRunningExecutableInDosForm) {
  host::HostMachine machine;
  const ShortString path = machine.programPath();
  ASSERT_EQ(path.view().substr(0, 3), "C:\\");
  std::string resolved;
  ASSERT_EQ(host::hostPathOf(path.view(), resolved), kOk);
  char self[4096];
  // readlink writes no terminating zero, so the string below is built from the returned length.
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self);
  ASSERT_GT(length, 0);
  EXPECT_EQ(resolved, std::string(self, static_cast<std::size_t>(length)));
}

TEST(Clock, DateAndTimeAreTodaysLocalTime) {
  host::HostMachine machine;
  const Date date = machine.getDate();
  const Time time = machine.getTime();
  const time_t now = ::time(nullptr);
  struct tm local;
  localtime_r(&now, &local);
  // struct tm counts years from 1900 and months from 0. The time of day moves on between the
  // calls, so only its range is checked.
  EXPECT_EQ(date.year, local.tm_year + 1900);
  EXPECT_EQ(date.month, local.tm_mon + 1);
  EXPECT_EQ(date.weekday, local.tm_wday);
  EXPECT_LE(time.hour, 23);
  EXPECT_LE(time.hundredths, 99);
}

// Runs `body` with standard output on `fd`, then puts it back.
template <typename Body>
void withStdout(int fd, Body body) {
  const int saved = dup(STDOUT_FILENO);
  dup2(fd, STDOUT_FILENO);
  body();
  // Besides restoring the output, this drops the copy of `fd` held as standard output. For a pipe,
  // that copy would keep the write end open and its reader waiting.
  dup2(saved, STDOUT_FILENO);
  close(saved);
}

// Reads until end of file or an error; on a blocking descriptor it therefore returns only once no
// writer is left.
std::string drain(int fd) {
  std::string bytes;
  char buffer[256];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) bytes.append(buffer, static_cast<std::size_t>(n));
  return bytes;
}

TEST(Console, TextIsUtf8AndPlainWithoutATerminal) {
  host::HostMachine machine;
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  withStdout(pipeFds[1], [&machine] {
    machine.setTextColor(15);
    machine.writeText("Vorgang l\x84uft!");
    machine.writeLine(" \xC4\xCD");
  });
  // The last write end must go before the drain, or its final read would block forever.
  close(pipeFds[1]);
  // The colour set above leaves no escape sequence in a pipe.
  EXPECT_EQ(drain(pipeFds[0]), "Vorgang l\xC3\xA4uft! \xE2\x94\x80\xE2\x95\x90\n");
  close(pipeFds[0]);
}

TEST(Console, BrightWhiteOnATerminalIsResetAtTheEnd) {
  host::HostMachine machine;
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const int terminal = open(ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0);
  // The exit happens in a child process; what it wrote waits in the terminal's buffer for the
  // parent to read from the master.
  EXPECT_EXIT(
      withStdout(terminal,
                 [&machine] {
                   machine.setTextColor(15);
                   machine.writeLine("Alles klar gegangen!");
                   machine.exitProgram(0);
                 }),
      ::testing::ExitedWithCode(0), "");
  // The parent still holds the terminal open, so no end of file would come; without O_NONBLOCK the
  // drain would hang once the buffer is empty.
  fcntl(master, F_SETFL, O_NONBLOCK);
  // The terminal itself turns "\n" into "\r\n".
  EXPECT_EQ(drain(master), "\x1b[1;37mAlles klar gegangen!\r\n\x1b[0m");
  close(terminal);
  close(master);
}

TEST_F(ProcessTest, EndingPutsThePendingFileBackWithoutReplacing) {
  write("file_id.di$", "saved");
  EXPECT_EXIT(
      {
        machine.setAsideUntilExit("FILE_ID.DIZ", "file_id.di$");
        machine.exitProgram(7);
      },
      ::testing::ExitedWithCode(7), "");
  EXPECT_EQ(read("FILE_ID.DIZ"), "saved");
  EXPECT_FALSE(exists("file_id.di$"));

  // FILE_ID.DIZ now exists from the first round, so this time the file set aside has to stay under
  // its own name.
  write("file_id.di$", "second");
  EXPECT_EXIT(
      {
        machine.setAsideUntilExit("FILE_ID.DIZ", "file_id.di$");
        machine.exitProgram(1);
      },
      ::testing::ExitedWithCode(1), "");
  EXPECT_EQ(read("FILE_ID.DIZ"), "saved");
  EXPECT_EQ(read("file_id.di$"), "second");

}

TEST_F(ProcessTest, BreakSignalsEndCleanlyWith128PlusTheSignal) {
  // The expected codes are 130, 143 and 129. The loop variable hides the function signal(), hence
  // the `::` below.
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    write("file_id.di$", "saved");
    EXPECT_EXIT(
        {
          ::signal(signal, SIG_DFL);  // a background start leaves SIGINT ignored
          machine.installBreakHandlers();
          machine.setAsideUntilExit("FILE_ID.DIZ", "file_id.di$");
          raise(signal);
          // Noted by the handler, acted on at the next DOS service.
          machine.writeText("");
          _exit(1);
        },
        ::testing::ExitedWithCode(128 + signal), "")
        << signal;
    EXPECT_EQ(read("FILE_ID.DIZ"), "saved") << signal;
    // The restore replaces nothing, so a FILE_ID.DIZ left here would block the next round's.
    std::remove(host("FILE_ID.DIZ").c_str());
  }
}

TEST_F(ProcessTest, ABreakJustBeforeAStartStillEndsTheRunCleanly) {
  // The child gets the default dispositions at its start; Korvo keeps its own
  // handlers up to it, so no Ctrl-C can kill it without the restore.
  write("file_id.di$", "saved");
  // Exit code 130 is 128 plus SIGINT's 2; a break that writeText failed to act on would show as 1
  // from _exit.
  EXPECT_EXIT(
      {
        signal(SIGINT, SIG_DFL);  // a background start leaves SIGINT ignored
        machine.installBreakHandlers();
        machine.setAsideUntilExit("FILE_ID.DIZ", "file_id.di$");
        raise(SIGINT);
        machine.writeText("");
        _exit(1);
      },
      ::testing::ExitedWithCode(130), "");
  EXPECT_EQ(read("FILE_ID.DIZ"), "saved");
}

}  // namespace
}  // namespace korvo::dos
