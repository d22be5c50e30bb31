// Ending the program: the normal exit and the break signals.
//
// A break signal (Ctrl-C, SIGTERM, SIGHUP) is only noted by its handler. It is
// acted on at the next DOS service the program asks for, as DOS checks for
// Ctrl-Break at its function calls, or at once while Korvo waits for an
// archiver. Acting on it runs the same cleanup as every other way out. A
// second break while the first is still pending ends the program from the
// handler, through the same cleanup, which makes only async-signal-safe calls.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <type_traits>

#include "host/host.h"
#include "host/host_machine.h"
#include "host/signal_record.h"
#include "video/video.h"

namespace korvo::host {
namespace {

constexpr int kBreakSignals[] = {SIGINT, SIGTERM, SIGHUP};
static_assert(std::size(kBreakSignals) == std::extent_v<decltype(SignalRecord::takenBreaks)>);

void onBreak(int signal) {
  if (void (*const hook)() noexcept = signalRecord.breakArrival.load(std::memory_order_relaxed))
    hook();
  if (signalRecord.pendingBreak != 0) endAsBreak(signal);
  signalRecord.pendingBreak = signal;
}

// Closed standard descriptors are opened on the null device, so that no file
// Korvo opens later (the list) becomes its standard output.
void openClosedStandardStreams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    const int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) {
      dup2(opened, fd);
      close(opened);
    }
  }
}

}  // namespace

void onBreakArrival(void (*hook)() noexcept) { signalRecord.breakArrival.store(hook); }

bool takesBreak(int signal) {
  for (std::size_t i = 0; i < std::size(kBreakSignals); ++i)
    if (kBreakSignals[i] == signal) return signalRecord.takenBreaks[i];
  return false;
}

void endAsBreak(int signal) {
  cleanUpRun();
  restoreBiosVideoVector();
  if (const video::Vga* const vga = signalRecord.video.load(std::memory_order_relaxed))
    vga->closeDisplayNow();
  resetTextColourNow();
  _exit(128 + signal);
}

void serviceBreak() {
  if (signalRecord.pendingBreak != 0) endAsBreak(signalRecord.pendingBreak);
}

void HostMachine::endProgram(int code) {
  if (void (*const stop)() = threadsStop_) {
    threadsStop_ = nullptr;
    stop();
  }
  cleanUpRun();
  restoreBiosVideoVector();
  leaveDisplayNow();
  resetTextColourNow();
  (void)std::fflush(stdout);
  std::exit(code);
}

void HostMachine::installBreakHandlers() {
  openClosedStandardStreams();
  // A console or list on a closed pipe: the write fails and is dropped, the
  // run goes on and cleans up as always.
  (void)signal(SIGPIPE, SIG_IGN);
  struct sigaction handler {};
  handler.sa_handler = onBreak;
  // Interrupted host calls go on; the wait for an archiver does not restart.
  handler.sa_flags = SA_RESTART;
  sigemptyset(&handler.sa_mask);
  for (const int signal : kBreakSignals) sigaddset(&handler.sa_mask, signal);
  for (std::size_t i = 0; i < std::size(kBreakSignals); ++i) {
    struct sigaction original;
    if (sigaction(kBreakSignals[i], nullptr, &original) != 0) continue;
    // A signal ignored at start (nohup, a background job) stays ignored.
    if (original.sa_handler == SIG_IGN) continue;
    signalRecord.takenBreaks[i] = sigaction(kBreakSignals[i], &handler, nullptr) == 0;
  }
  // A file grown past the size limit is a full disk to DOS: the write comes
  // back short and the run ends with 101, instead of the process being killed.
  (void)signal(SIGXFSZ, SIG_IGN);
}

}  // namespace korvo::host
