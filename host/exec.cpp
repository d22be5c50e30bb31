// EXEC of a child program, and interrupt 10h.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <ctime>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "dos/codepage.h"
#include "host/host.h"
#include "host/host_machine.h"
#include "host/host_path.h"
#include "host/signal_record.h"

extern char** environ;

namespace korvo::host {

using namespace korvo::dos;

void biosVideoHandler() {}

namespace {

// Waits for `child` to end, with SIGCHLD and the break signals blocked, so
// that each wakes the wait instead of a handler. A break noted meanwhile ends
// the child: SIGINT has reached it from the terminal already (it gets two
// seconds to end of it), SIGTERM and SIGHUP are passed on.
void waitForChild(pid_t child, int& status) {
  const sigset_t wake = childWaitSignals();
  timespec ctrlCNoted{};
  for (;;) {
    const pid_t got = waitpid(child, &status, WNOHANG);
    if (got == child || (got < 0 && errno != EINTR)) return;
    if (signalRecord.pendingBreak != 0 && signalRecord.pendingBreak != SIGINT) break;
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    if (signalRecord.pendingBreak == SIGINT) {
      if (ctrlCNoted.tv_sec == 0) ctrlCNoted = now;
      if (now.tv_sec - ctrlCNoted.tv_sec >= 2) break;
    }
    // The timeout only guards against a SIGCHLD taken by someone else.
    const timespec timeout{0, 100 * 1000 * 1000};
    const int signal = sigtimedwait(&wake, nullptr, &timeout);
    if (signal > 0 && signal != SIGCHLD && signalRecord.pendingBreak == 0) signalRecord.pendingBreak = signal;
  }
  endChildNow();
  status = 0;
}

}  // namespace

void restoreBiosVideoVector() { signalRecord.videoVector.store(&biosVideoHandler); }

Error spawnErrorOf(int error) {
  switch (error) {
    case ENOENT: return kFileNotFound;
    case ENOEXEC: return kBadFormat;
    case ENOMEM:
    case E2BIG: return kNotEnoughMemory;
    case ENOTDIR: return kPathNotFound;
    default: return kAccessDenied;  // EACCES, EPERM, ETXTBSY, ...
  }
}

void initChildAttributes(posix_spawnattr_t& attributes, bool ownGroup) {
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  // A SIGPIPE Korvo ignores is the child's to have again.
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (ownGroup) {
    posix_spawnattr_setpgroup(&attributes, 0);
    flags |= POSIX_SPAWN_SETPGROUP;
  }
  posix_spawnattr_setflags(&attributes, flags);
}

sigset_t childWaitSignals() {
  sigset_t wake;
  sigemptyset(&wake);
  sigaddset(&wake, SIGCHLD);
  // Only the breaks Korvo takes: one ignored at its start (nohup's SIGHUP) is
  // ignored while it waits too, though blocked it would be queued there.
  for (const int signal : {SIGINT, SIGTERM, SIGHUP})
    if (takesBreak(signal)) sigaddset(&wake, signal);
  return wake;
}

VideoVector HostMachine::getVideoVector() { return signalRecord.videoVector.load(); }

void HostMachine::setVideoVector(VideoVector handler) { signalRecord.videoVector.store(handler); }

// On DOS the vector swap around EXEC gave the run-time's interrupt handlers back
// to their owners for the child. Here the child gets them at the start itself:
// posix_spawn resets every signal Korvo catches to its default in the child, and
// one that was ignored when Korvo started (nohup) stays ignored. Korvo's own
// handlers stay in force, so a Ctrl-C just before the start still ends the run
// cleanly.
Error HostMachine::execProgram(std::string_view program, std::string_view tail,
                               ChildOutput output, int* exitCode) {
  if (exitCode != nullptr) *exitCode = -1;
  // Neither the program nor the tail is cut: a path cut short names another
  // file or directory (the work directory's parent, a sibling of it). The host
  // takes arguments far longer than DOS's 126 bytes.
  if (program.empty()) return kFileNotFound;
  thread_local ResolvedPath resolved;
  if (const Error error = paths_.resolve(program, resolved)) return error;
  struct stat info;
  if (stat(resolved.host.c_str(), &info) != 0) return dosErrorOf(errno);
  if (S_ISDIR(info.st_mode)) return kAccessDenied;

  std::vector<std::string> words{resolved.host};
  for (std::string& argument : argumentsOfTail(tail)) words.push_back(std::move(argument));
  std::vector<char*> argv;
  argv.reserve(words.size() + 1);
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  // The child resolves the tail's DOS paths with a name cache of its own: the
  // names pinned on their way go with it, so that it finds the files Korvo means.
  std::string pinned(kPinnedVariable);
  pinned += '=';
  pinned += paths_.pinsForChild(tail);
  const std::size_t keyLength = pinned.find('=');
  std::vector<char*> childEnvironment;
  for (char** variable = environ; *variable != nullptr; ++variable) {
    if (std::strncmp(*variable, pinned.c_str(), keyLength + 1) != 0) {
      childEnvironment.push_back(*variable);
    }
  }
  if (pinned.size() > keyLength + 1) childEnvironment.push_back(pinned.data());
  childEnvironment.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // No archiver may stop the run with a question, nor draw over the display.
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (output == ChildOutput::kSilenced) {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  }
  posix_spawnattr_t attributes;
  initChildAttributes(attributes, false);

  serviceBreak();
  // The screen must be current while Korvo waits: nothing redraws meanwhile.
  if (vga_ != nullptr) vga_->refreshDisplay();
  // The break signals and SIGCHLD wait while the child starts and runs: the
  // child is known before any break can be acted on, so none can leave it
  // running without Korvo, and its end cannot slip past the wait.
  sigset_t blocked, previousMask;
  sigemptyset(&blocked);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGCHLD}) sigaddset(&blocked, signal);
  sigprocmask(SIG_BLOCK, &blocked, &previousMask);
  pid_t child;
  const int spawnError =
      posix_spawn(&child, resolved.host.c_str(), &actions, &attributes, argv.data(),
                  childEnvironment.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (spawnError == 0) {
    signalRecord.runningChild = child;
    // Ctrl-C reaches the child and Korvo alike: Korvo notes it and ends the
    // run once the child has gone, so one Ctrl-C always stops Korvo.
    int status = 0;
    waitForChild(child, status);
    signalRecord.runningChild = 0;
    if (exitCode != nullptr && WIFEXITED(status)) *exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGINT && signalRecord.pendingBreak == 0)
      signalRecord.pendingBreak = SIGINT;
  }
  sigprocmask(SIG_SETMASK, &previousMask, nullptr);
  serviceBreak();
  if (spawnError != 0) return spawnErrorOf(spawnError);
  return kOk;
}

}  // namespace korvo::host
