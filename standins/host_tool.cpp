#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "standins/archive_reading.h"
#include "standins/description.h"

extern char** environ;

namespace korvo::packers {

namespace {

// The host tool of each format Korvo's archivers handle and libarchive does not,
// with the arguments that make it write the root-level FILE_ID.DIZ, in any case,
// to standard output. The archive's host path goes after `lead`.
struct HostTool {
  ArchiveReader reader;
  std::vector<const char*> lead;
  const char* member;
};

const HostTool kHostTools[] = {
    // 7-Zip's ARJ reader, also behind an SFX stub: -ssc- matches names in any
    // case, -r- at the root only, -spd takes a "*" in the archive's host name
    // as itself rather than as a wildcard over several archives.
    {ArchiveReader::kArjTool,
     {"7zz", "e", "-so", "-tarj", "-ssc-", "-r-", "-spd", "-y", "-bd", "--"},
     "FILE_ID.DIZ"},
    // nomarch matches against the names it has turned into lower case, so any
    // case matches; ARC keeps no directories.
    {ArchiveReader::kArcTool, {"nomarch", "-p"}, "file_id.diz"},
    // unar for ZOO and for PAK (ARC with PAK's crunch and distill methods); the
    // pattern matches at the root only, -nr keeps it out of nested archives.
    {ArchiveReader::kUnarTool,
     {"unar", "-q", "-nr", "-D", "-o", "-"},
     "[Ff][Ii][Ll][Ee]_[Ii][Dd].[Dd][Ii][Zz]"},
};

// The running tool's process group, for the signal handlers: a stand-in that is
// ended takes its tool with it.
volatile sig_atomic_t runningGroup = 0;

void endWithTool(int signal) {
  if (runningGroup > 0) kill(-runningGroup, SIGKILL);
  ::signal(signal, SIG_DFL);
  raise(signal);
}

double nowSeconds() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

pid_t startTool(const std::vector<char*>& argv, int outputFd) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, outputFd, 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // A session of its own: no controlling terminal to ask a password on, and one
  // process group to kill.
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF |
                                      POSIX_SPAWN_SETSIGMASK);
  pid_t pid = -1;
  int failed = posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), environ);
  // Korvo's PATH may hold only the stand-ins' directory: the host tools are
  // then taken from where Debian installs them.
  for (const char* directory : {"/usr/bin/", "/bin/"}) {
    if (failed != ENOENT) break;
    const std::string program = std::string(directory) + argv[0];
    failed = posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
  }
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  return failed == 0 ? pid : -1;
}

}  // namespace

bool readWithHostTool(ArchiveReader reader, const std::string& archiveHostPath,
                      double timeoutSeconds, std::string& description) {
  const HostTool* tool = nullptr;
  for (const HostTool& candidate : kHostTools)
    if (candidate.reader == reader) tool = &candidate;
  if (tool == nullptr) return false;
  // A relative path gets "./" in front, so that a DOS name beginning with "-"
  // cannot pass for an option of the tool.
  const std::string archive =
      archiveHostPath.front() == '/' ? archiveHostPath : "./" + archiveHostPath;
  std::vector<char*> argv;
  for (const char* word : tool->lead) argv.push_back(const_cast<char*>(word));
  argv.push_back(const_cast<char*>(archive.c_str()));
  argv.push_back(const_cast<char*>(tool->member));
  argv.push_back(nullptr);

  int output[2];
  if (pipe2(output, O_CLOEXEC) != 0) return false;
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) ::signal(signal, endWithTool);
  const pid_t pid = startTool(argv, output[1]);
  close(output[1]);
  if (pid < 0) {
    close(output[0]);
    return false;
  }
  runningGroup = pid;
  // A pidfd tells the end of the tool to poll; without one the wait polls often.
  const int exitFd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));

  const double deadline = nowSeconds() + timeoutSeconds;
  description.resize(kDescriptionCap);
  std::size_t total = 0;
  bool outputEnded = false, exited = false, timedOut = false;
  int status = 0;
  while (!(outputEnded && exited) && total < kDescriptionCap) {
    const double left = deadline - nowSeconds();
    if (left <= 0) {
      timedOut = true;
      break;
    }
    pollfd fds[2];
    nfds_t count = 0;
    if (!outputEnded) fds[count++] = {output[0], POLLIN, 0};
    if (!exited && exitFd >= 0) fds[count++] = {exitFd, POLLIN, 0};
    int waitMs = static_cast<int>(left * 1000) + 1;
    if (!exited && exitFd < 0 && waitMs > 5) waitMs = 5;
    if (poll(fds, count, waitMs) < 0 && errno != EINTR) break;
    if (!outputEnded && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
      const ssize_t got = read(output[0], description.data() + total, kDescriptionCap - total);
      if (got > 0) {
        total += static_cast<std::size_t>(got);
      } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
        outputEnded = true;
      }
    }
    if (!exited && waitpid(pid, &status, WNOHANG) == pid) exited = true;
  }
  if (!exited) {
    // Enough read, or out of time: the tool goes, with whatever it started.
    kill(-pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  runningGroup = 0;
  if (exitFd >= 0) close(exitFd);
  close(output[0]);
  description.resize(total);
  if (timedOut) return false;
  if (total == kDescriptionCap) return true;
  // The tools end well with no output when nothing matched.
  return exited && WIFEXITED(status) && WEXITSTATUS(status) == 0 && total > 0;
}

}  // namespace korvo::packers
