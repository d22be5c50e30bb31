// Runs a built program in a directory of the test's own and captures what it
// writes, for end-to-end tests.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace korvo::testing {

struct ProgramResult {
  int exitCode = -1;  // -1 when it did not exit normally
  int signal = 0;     // the signal that ended it, if one did
  std::string out;
  std::string err;
  int status = 0;          // as wait4 gave it
  double seconds = 0;      // wall time from the start to the end
  double cpuSeconds = 0;   // user and system time of the child and the children it waited for
  long maxRssKib = 0;      // peak resident memory of the child or of a child it waited for
  long ownPeakKib = 0;     // with watchPeak: the child's own peak (VmHWM)
};

struct ProgramRun {
  std::string program;             // host path
  std::vector<std::string> args;   // argv[1..]
  std::string directory;           // working directory
  // The environment: PATH, TEMP, TMP and TERM are passed only when set here;
  // HOME and LANG are inherited.
  std::map<std::string, std::string> env;
  // Put in front of the program: e.g. {"/usr/bin/prlimit", "--fsize=4096", "--"}.
  std::vector<std::string> wrapper;
  // When set, the program runs in a process group of its own and the group gets
  // `interruptSignal` after this many milliseconds, as a terminal's Ctrl-C would.
  int interruptAfterMs = 0;
  int interruptSignal = 2;  // SIGINT
  bool interruptGroup = true;  // false: the signal goes to the program alone
  // The environment as it is, with `env` on top (the benches), instead of the
  // few variables named above.
  bool inheritEnvironment = false;
  // When set, standard output and error go to this file instead of being
  // captured (the benches: nothing to read while timing).
  std::string outputFile{};
  // Read the child's own VmHWM every few milliseconds until it ends.
  bool watchPeak = false;
  // Standard output: captured; closed; or a pipe whose reader has gone.
  enum class Stdout { kCaptured, kClosed, kBrokenPipe } stdoutAs = Stdout::kCaptured;
};

// The tests' and the benches' one way of starting a program: directly (no
// shell, no PATH search), standard input on the null device, and waited for.
ProgramResult runProgram(const ProgramRun& run);

// The built korvo and the bin directory the stand-ins live in.
std::string korvoBinary();
std::string binDirectory();

}  // namespace korvo::testing
