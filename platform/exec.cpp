// EXEC of a child program, the vector swap around it, and interrupt 10h.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "platform/dos_host.h"
#include "platform/video.h"

extern char** environ;

namespace korvo::dos {
namespace {

constexpr std::size_t kMaxProgram = 79;
constexpr std::size_t kMaxTail = 126;

// The video BIOS's own handler: what interrupt 10h points at unless the
// program says otherwise.
void biosVideoHandler() {}

std::atomic<VideoVector> videoVector{&biosVideoHandler};
static_assert(std::atomic<VideoVector>::is_always_lock_free);

// The break signals handed back to their owners around a child.
constexpr int kSwapped[] = {SIGINT, SIGQUIT};
bool handedBack = false;
struct sigaction taken[2];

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

}  // namespace

namespace host {

void restoreBiosVideoVector() { videoVector.store(&biosVideoHandler); }

}  // namespace host

VideoVector getVideoVector() { return videoVector.load(); }

void setVideoVector(VideoVector handler) { videoVector.store(handler); }

void swapVectors() {
  // The dispositions Korvo found at start are kept by installBreakHandlers;
  // handing back puts them in force, taking over restores Korvo's own.
  for (std::size_t i = 0; i < 2; ++i) {
    if (!handedBack) {
      struct sigaction original;
      if (host::originalDisposition(kSwapped[i], original)) {
        sigaction(kSwapped[i], &original, &taken[i]);
      } else {
        sigaction(kSwapped[i], nullptr, &taken[i]);
      }
    } else {
      sigaction(kSwapped[i], &taken[i], nullptr);
    }
  }
  handedBack = !handedBack;
}

Error execProgram(std::string_view program, std::string_view tail) {
  program = program.substr(0, kMaxProgram);
  tail = tail.substr(0, kMaxTail);
  if (program.empty()) return kFileNotFound;
  static host::ResolvedPath resolved;
  if (const Error error = host::resolvePath(program, resolved)) return error;
  struct stat info;
  if (stat(resolved.host.c_str(), &info) != 0) return host::dosErrorOf(errno);
  if (S_ISDIR(info.st_mode)) return kAccessDenied;

  // The arguments as a DOS C run-time splits the tail: at blanks and tabs.
  std::vector<std::string> words;
  words.push_back(resolved.host);
  std::size_t pos = 0;
  while (pos < tail.size()) {
    if (tail[pos] == ' ' || tail[pos] == '\t') {
      ++pos;
      continue;
    }
    std::size_t end = pos;
    while (end < tail.size() && tail[end] != ' ' && tail[end] != '\t') ++end;
    words.emplace_back();
    appendUtf8OfCp437(tail.substr(pos, end - pos), words.back());
    pos = end;
  }
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // No archiver may stop the run with a question, nor draw over the display
  // while the null video handler is in force.
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (getVideoVector() != &biosVideoHandler) {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  }
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGQUIT);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  // Ctrl-C reaches the child and Korvo alike; Korvo waits and learns of it
  // from how the child ended.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  struct sigaction previous;
  sigaction(SIGINT, &ignore, &previous);
  // The screen must be current while Korvo waits: nothing redraws meanwhile.
  refreshDisplay();
  pid_t child;
  const int spawnError =
      posix_spawn(&child, resolved.host.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  int status = 0;
  if (spawnError == 0) {
    host::runningChild = child;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    host::runningChild = 0;
  }
  sigaction(SIGINT, &previous, nullptr);
  if (spawnError != 0) return spawnErrorOf(spawnError);
  // A child ended by SIGINT was the user's Ctrl-C: one Ctrl-C stops Korvo.
  if (WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) host::endAsBreak(SIGINT);
  return kOk;
}

}  // namespace korvo::dos
