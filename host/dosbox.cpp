#include "host/dosbox.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "host/host_path.h"
#include "host/signal_record.h"
#include "host/host.h"
#include "video/video.h"

namespace korvo::host {

using namespace korvo::dos;

namespace {

constexpr char kExitCodeFile[] = "EXITCODE.TXT";

bool isExecutableFile(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

std::uint16_t word16(const unsigned char* bytes) {
  return static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
}

bool endsWithCom(const std::string& path) {
  if (path.size() < 4) return false;
  const std::string_view end = std::string_view(path).substr(path.size() - 4);
  return end[0] == '.' && (end[1] | 0x20) == 'c' && (end[2] | 0x20) == 'o' &&
         (end[3] | 0x20) == 'm';
}

// Where the private directories go: TMPDIR when it is an absolute path of
// plain characters (DOSBox's MOUNT reads the path off a command line), else /tmp.
std::string temporaryRoot() {
  const char* value = std::getenv("TMPDIR");
  if (value == nullptr || value[0] != '/') return "/tmp";
  for (const char* c = value; *c != '\0'; ++c) {
    const bool plain = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') ||
                       (*c >= '0' && *c <= '9') || std::strchr("/._-", *c) != nullptr;
    if (!plain) return "/tmp";
  }
  return value;
}

bool makeDirectories(const std::string& root) {
  for (const char* name : {"/c", "/d", "/e", "/home"})
    if (mkdir((root + name).c_str(), 0700) != 0) return false;
  return true;
}

bool writeWhole(const std::string& path, std::string_view bytes) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t wrote = write(fd, bytes.data() + done, bytes.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) break;
    done += static_cast<std::size_t>(wrote);
  }
  return close(fd) == 0 && done == bytes.size();
}

// The batch that runs the program and writes its ERRORLEVEL back: IF
// ERRORLEVEL n holds for every code from n up, so the codes are tested from
// 255 down. Redirection is set up before IF is looked at, so each code has a
// line of its own behind a label.
std::string batchFor(char currentDrive, std::string_view program, std::string_view tail) {
  std::string batch = "@ECHO OFF\r\nSET TEMP=C:\\\r\nSET TMP=C:\\\r\n";
  batch += currentDrive;
  batch += ":\r\nCD \\\r\nD:\\";
  batch += program;
  if (!tail.empty() && tail.front() != ' ' && tail.front() != '\t') batch += ' ';
  // A batch line reads "%" as the start of a variable; "%%" is the character.
  for (const char c : tail) {
    if (c == '%') batch += '%';
    batch += c;
  }
  batch += "\r\n";
  for (int code = 255; code >= 1; --code)
    batch += "IF ERRORLEVEL " + std::to_string(code) + " GOTO R" + std::to_string(code) + "\r\n";
  for (int code = 0; code <= 255; ++code) {
    if (code > 0) batch += ":R" + std::to_string(code) + "\r\n";
    batch += "ECHO " + std::to_string(code) + " >C:\\" + kExitCodeFile + "\r\nEXIT\r\n";
  }
  return batch;
}

// DOSBox's settings: no sound device, no serial ports, no keyboard layout of
// the host's, as fast as the host allows; the drives in its AUTOEXEC, then
// secure mode.
std::string configurationFor(const std::string& root, const std::vector<std::string>& mounts) {
  std::string conf =
      "[sdl]\nfullscreen=false\noutput=surface\n"
      "[dosbox]\nmemsize=16\ncaptures=" + root + "/home\n"
      "[cpu]\ncore=auto\ncycles=max\n"
      "[mixer]\nnosound=true\n"
      "[midi]\nmpu401=none\nmididevice=none\n"
      "[sblaster]\nsbtype=none\n"
      "[gus]\ngus=false\n"
      "[speaker]\npcspeaker=false\ntandy=off\ndisney=false\n"
      "[joystick]\njoysticktype=none\n"
      "[serial]\nserial1=disabled\nserial2=disabled\nserial3=disabled\nserial4=disabled\n"
      "[dos]\nkeyboardlayout=none\n"
      "[ipx]\nipx=false\n"
      "[autoexec]\n";
  for (const std::string& mount : mounts) conf += mount + "\n";
  // Secure mode, once the drives are there: MOUNT, IMGMOUNT and BOOT refuse
  // from now on, so the program cannot mount more of the host itself.
  conf += "Z:\\CONFIG.COM -securemode\n";
  conf += "C:\\RUN.BAT\n";
  return conf;
}

// Ends the process group of `child` and reaps the child.
void endGroup(pid_t child) {
  kill(-child, SIGKILL);
  while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
  }
}

double secondsSince(const timespec& start) {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec - start.tv_sec) +
         static_cast<double>(now.tv_nsec - start.tv_nsec) / 1e9;
}

}  // namespace

std::string findDosbox() {
  const char* value = std::getenv("PATH");
  if (value == nullptr) return {};
  const std::string_view path(value);
  std::size_t pos = 0;
  while (pos <= path.size()) {
    std::size_t end = path.find(':', pos);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view directory = path.substr(pos, end - pos);
    pos = end + 1;
    // Only absolute directories: a relative one would name another program
    // whenever the working directory changes.
    if (directory.empty() || directory.front() != '/') continue;
    std::string candidate(directory);
    if (candidate.back() != '/') candidate += '/';
    candidate += "dosbox";
    if (isExecutableFile(candidate)) return candidate;
  }
  return {};
}

bool isDosProgram(const std::string& hostPath) {
  struct stat info;
  if (stat(hostPath.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size == 0)
    return false;
  const int fd = open(hostPath.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  unsigned char header[64] = {};
  ssize_t got;
  do {
    got = pread(fd, header, sizeof header, 0);
  } while (got < 0 && errno == EINTR);
  bool dos = false;
  if (got >= 2 && (header[0] == 'M' || header[0] == 'Z') &&
      (header[1] == 'Z' || header[1] == 'M') && header[0] != header[1]) {
    // The fixed header (28 bytes) whole, and the header it claims within the file.
    const std::int64_t headerBytes = std::int64_t{word16(header + 8)} * 16;
    dos = got >= 28 && headerBytes >= 28 && headerBytes <= info.st_size;
    // A Windows program: its new header is PE or NE.
    const std::uint32_t newHeader =
        word16(header + 0x3C) | (std::uint32_t{word16(header + 0x3E)} << 16);
    unsigned char signature[2] = {};
    if (dos && got >= 64 && word16(header + 0x18) >= 0x40 && newHeader >= 64 &&
        pread(fd, signature, 2, newHeader) == 2) {
      if ((signature[0] == 'P' && signature[1] == 'E') ||
          (signature[0] == 'N' && signature[1] == 'E'))
        dos = false;
    }
  } else if (got > 0 && endsWithCom(hostPath) && info.st_size <= 0xFF00) {
    const bool elf = got >= 4 && std::memcmp(header, "\x7F" "ELF", 4) == 0;
    const bool script = got >= 2 && header[0] == '#' && header[1] == '!';
    dos = !elf && !script;
  }
  close(fd);
  return dos;
}

bool runsUnderDosbox(const std::string& hostPath) {
  return isDosProgram(hostPath) && !findDosbox().empty();
}

DosboxStart::DosboxStart() {
  std::string root = temporaryRoot() + "/korvo-dosbox-XXXXXX";
  if (mkdtemp(root.data()) == nullptr) return;
  // From here on the run's cleanup removes it, however the run ends.
  if (!removeDirectoryOnExit(root)) {
    rmdir(root.c_str());
    return;
  }
  directory_ = root;
  if (!makeDirectories(root)) {
    removeDirectoryNow();
    directory_.clear();
  }
}

DosboxStart::~DosboxStart() {
  if (!directory_.empty()) removeDirectoryNow();
}

bool DosboxStart::place(const std::string& hostPath, const std::string& into) {
  // A link costs nothing and the drive is read-only; a copy where the file
  // lies on another file system or may not be linked.
  if (linkat(AT_FDCWD, hostPath.c_str(), AT_FDCWD, into.c_str(), AT_SYMLINK_FOLLOW) == 0)
    return true;
  const int from = open(hostPath.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
  if (from < 0) return false;
  struct stat info;
  int to = -1;
  if (fstat(from, &info) == 0 && S_ISREG(info.st_mode))
    to = open(into.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  bool copied = to >= 0;
  char buffer[65536];
  while (copied) {
    const ssize_t got = read(from, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      copied = got == 0;
      break;
    }
    for (ssize_t done = 0; done < got && copied;) {
      const ssize_t wrote = write(to, buffer + done, static_cast<std::size_t>(got - done));
      if (wrote < 0 && errno == EINTR) continue;
      copied = wrote > 0;
      if (copied) done += wrote;
    }
  }
  close(from);
  if (to >= 0 && close(to) != 0) copied = false;
  if (!copied && to >= 0) unlink(into.c_str());
  return copied;
}

std::string DosboxStart::showFile(const std::string& hostPath, std::string_view dosName) {
  if (!ready() || dosName.empty() || dosName.size() > 12 ||
      dosName.find_first_of("/\\:") != std::string_view::npos || dosName == "." || dosName == "..")
    return {};
  const std::string into = directory_ + "/e/" + std::string(dosName);
  if (!place(hostPath, into)) return {};
  return "E:\\" + std::string(dosName);
}

char DosboxStart::driveOf(const std::string& hostDirectory) {
  if (!ready()) return 0;
  struct stat info;
  if (stat(hostDirectory.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return 0;
  for (const Mount& mount : mounts_)
    if (mount.device == info.st_dev && mount.inode == info.st_ino) return mount.letter;
  const char letter = static_cast<char>('F' + mounts_.size());
  if (letter > 'Y') return 0;
  const std::string link = directory_ + "/" + static_cast<char>(letter - 'A' + 'a');
  if (symlink(hostDirectory.c_str(), link.c_str()) != 0) return 0;
  mounts_.push_back(Mount{letter, hostDirectory, info.st_dev, info.st_ino});
  return letter;
}

std::string DosboxStart::mountDirectory(const std::string& hostDirectory) {
  const char letter = driveOf(hostDirectory);
  if (letter == 0) return {};
  return std::string(1, letter) + ":\\";
}

bool DosboxStart::startIn(const std::string& hostDirectory) {
  const char letter = driveOf(hostDirectory);
  if (letter == 0) return false;
  currentDrive_ = letter;
  return true;
}

DosboxStart::Result DosboxStart::run(const std::string& dosbox, const std::string& programHost,
                                     std::string_view programDosName, std::string_view tail,
                                     int seconds) {
  Result result;
  if (!ready()) {
    result.error = kNotEnoughMemory;
    return result;
  }
  if (dosbox.empty()) {
    result.error = kFileNotFound;
    return result;
  }
  if (programDosName.empty() || programDosName.find_first_of("/\\:") != std::string_view::npos ||
      !place(programHost, directory_ + "/d/" + std::string(programDosName))) {
    result.error = kFileNotFound;
    return result;
  }
  std::vector<std::string> mountLines = {"MOUNT C " + directory_ + "/c",
                                         "MOUNT D " + directory_ + "/d -t cdrom",
                                         "MOUNT E " + directory_ + "/e -t cdrom"};
  for (const Mount& mount : mounts_)
    mountLines.push_back(std::string("MOUNT ") + mount.letter + " " + directory_ + "/" +
                         static_cast<char>(mount.letter - 'A' + 'a'));
  const std::string conf = directory_ + "/dosbox.conf";
  if (!writeWhole(conf, configurationFor(directory_, mountLines)) ||
      !writeWhole(directory_ + "/c/RUN.BAT", batchFor(currentDrive_, programDosName, tail))) {
    result.error = kNotEnoughMemory;
    return result;
  }

  // DOSBox gets an environment of its own: its home (where it would keep a
  // configuration of the user's) is private, and SDL draws and plays nothing.
  const std::string home = "HOME=" + directory_ + "/home";
  std::vector<const char*> environment = {home.c_str(), "SDL_VIDEODRIVER=dummy",
                                          "SDL_AUDIODRIVER=dummy", "PATH=/usr/bin:/bin",
                                          nullptr};
  std::vector<std::string> words = {dosbox, "-conf", conf, "-noconsole", "-exit"};
  std::vector<char*> argv;
  argv.reserve(words.size() + 1);
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // DOSBox's own log lines are no archiver's output; the program's screen is
  // DOSBox's, which draws nowhere.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  posix_spawn_file_actions_addchdir_np(&actions, directory_.c_str());
  // A group of its own, so that the time bound ends everything DOSBox started;
  // a Ctrl-C on the terminal reaches Korvo only, which ends DOSBox itself.
  posix_spawnattr_t attributes;
  initChildAttributes(attributes, true);

  // The program sees the disk: a file held in memory is written out first.
  if (HoldingOverlay* const overlay = processOverlay()) overlay->writeOutHeld();
  serviceBreak();
  // The screen must be current while Korvo waits; the start is not handed the
  // machine, so the run's VGA is the record's.
  if (video::Vga* const vga = signalRecord.video.load(std::memory_order_relaxed))
    vga->refreshDisplay();
  // The break signals and SIGCHLD wait while DOSBox starts and runs; only the
  // breaks Korvo takes wake the wait (nohup's SIGHUP stays ignored).
  sigset_t blocked, previousMask;
  sigemptyset(&blocked);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGCHLD}) sigaddset(&blocked, signal);
  const sigset_t wake = childWaitSignals();
  sigprocmask(SIG_BLOCK, &blocked, &previousMask);
  pid_t child;
  const int spawnError = posix_spawn(&child, dosbox.c_str(), &actions, &attributes, argv.data(),
                                     const_cast<char* const*>(environment.data()));
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  bool ended = false;
  if (spawnError == 0) {
    signalRecord.runningChild = child;
    timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
      int status = 0;
      const pid_t got = waitpid(child, &status, WNOHANG);
      if (got == child || (got < 0 && errno != EINTR)) {
        ended = got == child && WIFEXITED(status);
        break;
      }
      if (signalRecord.pendingBreak != 0) {
        endGroup(child);
        break;
      }
      if (secondsSince(start) >= seconds) {
        result.timedOut = true;
        endGroup(child);
        break;
      }
      const timespec timeout{0, 50 * 1000 * 1000};
      const int signal = sigtimedwait(&wake, nullptr, &timeout);
      if (signal > 0 && signal != SIGCHLD && signalRecord.pendingBreak == 0) signalRecord.pendingBreak = signal;
    }
    signalRecord.runningChild = 0;
  }
  sigprocmask(SIG_SETMASK, &previousMask, nullptr);
  serviceBreak();
  if (spawnError != 0) {
    result.error = spawnErrorOf(spawnError);
    return result;
  }
  if (result.timedOut) return result;

  const int fd = open((directory_ + "/c/" + kExitCodeFile).c_str(),
                      O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) {
    char text[8] = {};
    const ssize_t got = read(fd, text, sizeof text - 1);
    close(fd);
    if (got > 0 && text[0] >= '0' && text[0] <= '9') result.exitCode = std::atoi(text);
  }
  // DOSBox that could not start, or ended before the batch came to its end,
  // has not run the program.
  if (!ended || result.exitCode < 0) result.error = kBadFormat;
  return result;
}

}  // namespace korvo::host
