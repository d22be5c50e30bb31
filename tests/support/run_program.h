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
  // Standard output: captured; closed; or a pipe whose reader has gone.
  enum class Stdout { kCaptured, kClosed, kBrokenPipe } stdoutAs = Stdout::kCaptured;
};

ProgramResult runProgram(const ProgramRun& run);

// The built korvo and the bin directory the stand-ins live in.
std::string korvoBinary();
std::string binDirectory();

}  // namespace korvo::testing
