// Ending the program: the normal exit and the break signals.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/dos_host.h"
#include "platform/video.h"

namespace korvo::dos {
namespace {

constexpr int kBreakSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The pending restore, as host paths resolved when it was registered, so that
// the signal path needs no allocation and no directory listing.
char restoreFrom[PATH_MAX];
char restoreTo[PATH_MAX];
volatile sig_atomic_t restorePending = 0;

void restoreNow() {
  if (!restorePending) return;
  restorePending = 0;
  // Never over a file that has appeared meanwhile.
  if (renameat2(AT_FDCWD, restoreFrom, AT_FDCWD, restoreTo, RENAME_NOREPLACE) == 0) return;
  if (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) {
    if (link(restoreFrom, restoreTo) == 0) unlink(restoreFrom);
  }
}

void onBreak(int signal) { host::endAsBreak(signal); }

bool copyPath(const std::string& path, char* out) {
  if (path.size() >= PATH_MAX) return false;
  std::memcpy(out, path.c_str(), path.size() + 1);
  return true;
}

}  // namespace

namespace host {

volatile sig_atomic_t runningChild = 0;

void endAsBreak(int signal) {
  if (runningChild > 0) {
    // SIGTERM first, so a stand-in can end its own tool; SIGKILL after two
    // seconds, so a child that ignores it cannot hold the break up.
    const auto child = static_cast<pid_t>(runningChild);
    kill(child, SIGTERM);
    const timespec tick{0, 10 * 1000 * 1000};
    int waited = 0;
    while (waitpid(child, nullptr, WNOHANG) == 0 && waited++ < 200) nanosleep(&tick, nullptr);
    if (waited > 200) {
      kill(child, SIGKILL);
      waitpid(child, nullptr, 0);
    }
  }
  restoreBiosVideoVector();
  closeDisplayNow();
  restoreNow();
  resetTextColourNow();
  _exit(128 + signal);
}

}  // namespace host

void setRestoreOnExit(std::string_view from, std::string_view to) {
  restorePending = 0;
  if (from.empty()) return;
  host::ResolvedPath source, target;
  if (host::resolvePath(from, source) != kOk || host::resolvePath(to, target) != kOk) return;
  if (!copyPath(source.host, restoreFrom) || !copyPath(target.host, restoreTo)) return;
  restorePending = 1;
}

void exitProgram(int code) {
  host::restoreBiosVideoVector();
  closeDisplayNow();
  restoreNow();
  host::resetTextColourNow();
  std::fflush(stdout);
  std::exit(code);
}

void installBreakHandlers() {
  struct sigaction handler {};
  handler.sa_handler = onBreak;
  sigemptyset(&handler.sa_mask);
  for (const int signal : kBreakSignals) sigaddset(&handler.sa_mask, signal);
  for (const int signal : kBreakSignals) {
    struct sigaction original;
    if (sigaction(signal, nullptr, &original) != 0) continue;
    // A signal ignored at start (nohup, a background job) stays ignored.
    if (original.sa_handler == SIG_IGN) continue;
    sigaction(signal, &handler, nullptr);
  }
  // A file grown past the size limit is a full disk to DOS: the write comes
  // back short and the run ends with 101, instead of the process being killed.
  signal(SIGXFSZ, SIG_IGN);
}

}  // namespace korvo::dos
