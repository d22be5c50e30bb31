/*
 * Starts a program with a chosen environment, directory and standard streams, and collects its
 * output, exit state, time and memory use. The parent prepares pipes and file actions, spawns the
 * child, drains both pipes until they close, and only then waits for the child. Output sent to a
 * file skips the draining. A failed spawn is reported through the result's error text.
 */
#include "support/run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string_view>

extern char** environ;

namespace korvo::testing {

namespace {

double secondsNow() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The peak resident memory of the live process `pid` itself, in KiB; 0 once gone.
long ownPeakOf(pid_t pid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/status", static_cast<int>(pid));
  std::FILE* f = std::fopen(path, "r");
  if (f == nullptr) return 0;
  long peak = 0;
  char line[256];
  while (std::fgets(line, sizeof line, f) != nullptr) {
    // A process that has ended but is not yet waited for has no VmHWM line, so the peak stays 0;
    // the caller's max keeps the earlier reading.
    if (std::sscanf(line, "VmHWM: %ld", &peak) == 1) break;
  }
  std::fclose(f);
  return peak;
}

}  // namespace

std::string binDirectory() { return KORVO_BIN_DIR; }
std::string korvoBinary() { return binDirectory() + "/korvo"; }

ProgramResult runProgram(const ProgramRun& run) {
  ProgramResult result;
  int outPipe[2], errPipe[2];
  // Close-on-exec keeps the original pipe ends out of the child; the copies made by dup2 on 1 and
  // 2 stay open.
  if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) return result;

  std::vector<std::string> envStrings;
  if (run.inheritEnvironment) {
    for (char** variable = environ; *variable != nullptr; ++variable) {
      const std::string_view item(*variable);
      // Inherited variables that run.env also names are left out, so each of those names appears
      // once, with the new value.
      if (run.env.count(std::string(item.substr(0, item.find('=')))) == 0) envStrings.emplace_back(item);
    }
  } else {
    for (const char* keep : {"HOME", "LANG", "LC_ALL", "TZ", "KORVO_IN_PROCESS", "KORVO_THREADS"}) {
      if (const char* value = std::getenv(keep))
        envStrings.push_back(std::string(keep) + "=" + value);
    }
  }
  for (const auto& [name, value] : run.env) envStrings.push_back(name + "=" + value);
  std::vector<char*> envp;
  // The pointers refer to the strings' own storage, so envStrings must not grow or change from
  // here until the spawn.
  for (auto& s : envStrings) envp.push_back(s.data());
  envp.push_back(nullptr);

  // A wrapper, when given, becomes the program started, with the real one as its argument.
  // posix_spawn does not search PATH, so the first element must be a path.
  std::vector<std::string> argStrings = run.wrapper;
  argStrings.push_back(run.program);
  argStrings.insert(argStrings.end(), run.args.begin(), run.args.end());
  std::vector<char*> argv;
  for (auto& s : argStrings) argv.push_back(s.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  int brokenPipe[2] = {-1, -1};
  switch (run.stdoutAs) {
    case ProgramRun::Stdout::kCaptured:
      if (!run.outputFile.empty()) {
        posix_spawn_file_actions_addopen(&actions, 1, run.outputFile.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        break;
      }
      posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
      break;
    case ProgramRun::Stdout::kClosed:
      posix_spawn_file_actions_addclose(&actions, 1);
      break;
    case ProgramRun::Stdout::kBrokenPipe:
      if (pipe2(brokenPipe, O_CLOEXEC) != 0) return result;
      // With no reader left before the child starts, its first write to stdout raises SIGPIPE or
      // fails with EPIPE.
      close(brokenPipe[0]);
      posix_spawn_file_actions_adddup2(&actions, brokenPipe[1], 1);
      break;
  }
  if (run.outputFile.empty()) {
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
  } else {
    // File actions run in the order added, so descriptor 1 already is the output file here and
    // both streams share it.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
  }
  if (!run.directory.empty()) posix_spawn_file_actions_addchdir_np(&actions, run.directory.c_str());
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  if (run.interruptAfterMs > 0) {
    // The child leads a new process group whose id is its pid, so a signal to -pid reaches its
    // descendants but not this process.
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  }
  pid_t pid = -1;
  const double start = secondsNow();
  const int spawned =
      posix_spawn(&pid, argStrings[0].c_str(), &actions, &attributes, argv.data(), envp.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must drop its write ends, or the reads below would never see end of file.
  close(outPipe[1]);
  close(errPipe[1]);
  if (brokenPipe[1] >= 0) close(brokenPipe[1]);
  if (spawned != 0) {
    close(outPipe[0]);
    close(errPipe[0]);
    result.err = std::string("spawn failed: ") + std::strerror(spawned);
    return result;
  }

  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open = 2;
  if (!run.outputFile.empty()) {
    close(outPipe[0]);
    close(errPipe[0]);
    open = 0;
  }
  char buffer[65536];
  bool interrupted = run.interruptAfterMs <= 0;
  int waited = 0;
  while (open > 0) {
    const int timeout = interrupted ? -1 : 10;
    const int ready = poll(fds, 2, timeout);
    if (ready < 0) break;
    if (ready == 0) {
      // Only polls that time out are counted: with interruptAfterMs at 25, the signal goes out at
      // the third, when waited is 30.
      waited += 10;
      if (waited >= run.interruptAfterMs) {
        kill(run.interruptGroup ? -pid : pid, run.interruptSignal);
        interrupted = true;
      }
      continue;
    }
    for (int i = 0; i < 2; ++i) {
      // A hang-up is read like data, since bytes may still be in the pipe; only a read without
      // bytes closes it. poll skips the entry once its fd is -1.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
      const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(got));
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  int status = 0;
  rusage usage{};
  if (run.watchPeak) {
    // ru_maxrss also counts the children the child waited for; VmHWM is the
    // child's own, read until it ends (it only grows).
    while (wait4(pid, &status, WNOHANG, &usage) == 0) {
      result.ownPeakKib = std::max(result.ownPeakKib, ownPeakOf(pid));
      usleep(2000);
    }
  } else {
    // A signal arriving here can break off the wait, which is then repeated so the child's status
    // is still collected.
    while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
  }
  result.seconds = secondsNow() - start;
  result.status = status;
  result.maxRssKib = usage.ru_maxrss;
  result.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                      static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
  // A child ends either by exiting or by a signal, so just one of exitCode and signal is set here.
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

}  // namespace korvo::testing
