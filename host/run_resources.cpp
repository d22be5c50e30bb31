// The resources a run holds on the host, and the one path that puts them right
// however the program ends: the running archiver, the list written under a
// temporary name, the descriptions archivers left behind, the user's own
// description moved aside, the directory locks.
//
// Everything the cleanup needs is taken when the resource is registered
// (descriptors of the directories, bare names in fixed arrays), so that the
// cleanup itself makes only async-signal-safe calls and works whatever the
// length of the current directory's host path.

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "host/host.h"
#include "host/host_machine.h"
#include "host/run_resources.h"
#include "host/signal_record.h"

namespace korvo::host {

using namespace korvo::dos;

constinit SignalRecord signalRecord;

namespace {

constexpr std::size_t kNameRoom = SignalRecord::kNameRoom;
constexpr std::size_t kMaxLeftovers = SignalRecord::kMaxLeftovers;
constexpr std::size_t kMaxUsersFiles = SignalRecord::kMaxUsersFiles;

// The record's parts, by the names the cleanup uses.
SignalRecord::SetAside& setAside = signalRecord.setAside;
SignalRecord::PendingFile& pending = signalRecord.pending;
SignalRecord::EntryName (&leftovers)[kMaxLeftovers] = signalRecord.leftovers;
sig_atomic_t& leftoverCount = signalRecord.leftoverCount;
SignalRecord::UsersFile (&usersFiles)[kMaxUsersFiles] = signalRecord.usersFiles;
std::size_t& usersFileCount = signalRecord.usersFileCount;
SignalRecord::PrivateDirectory& privateDirectory = signalRecord.privateDirectory;
SignalRecord::PrivateFile& privateFile = signalRecord.privateFile;

bool copyName(std::string_view name, char* out) {
  if (name.empty() || name.size() >= kNameRoom || name.find('/') != std::string_view::npos)
    return false;
  std::memcpy(out, name.data(), name.size());
  out[name.size()] = '\0';
  return true;
}

// A descriptor of the directory that holds the resolved path.
int parentFdOf(const ResolvedPath& resolved) {
  if (resolved.dirFd != AT_FDCWD) return fcntl(resolved.dirFd, F_DUPFD_CLOEXEC, 0);
  const std::string parent = resolved.host.substr(0, resolved.nameStart);
  return open(parent.empty() ? "/" : parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

std::string_view hostNameOf(const ResolvedPath& resolved) {
  return std::string_view(resolved.host).substr(resolved.nameStart);
}

bool entryExists(int dirFd, const char* name) {
  struct stat info;
  return fstatat(dirFd, name, &info, AT_SYMLINK_NOFOLLOW) == 0;
}

// Removes a file or link that an archiver left; a directory is never touched.
void removeLeftover(int dirFd, const char* name) {
  struct stat info;
  if (fstatat(dirFd, name, &info, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(info.st_mode)) return;
  unlinkat(dirFd, name, 0);
}

bool sameIgnoringCase(const char* a, const char* b) {
  for (; *a != '\0' && *b != '\0'; ++a, ++b) {
    const char x = (*a >= 'a' && *a <= 'z') ? static_cast<char>(*a - 32) : *a;
    const char y = (*b >= 'a' && *b <= 'z') ? static_cast<char>(*b - 32) : *b;
    if (x != y) return false;
  }
  return *a == *b;
}

// The files that stood at a description's name in any case before the run
// (FILE_ID.DIZ beside file_id.diz): the user's, never removed, never read as
// an archiver's output. Taken when the directory is registered.
bool isUsersFile(const struct stat& info) {
  for (std::size_t i = 0; i < usersFileCount; ++i)
    if (usersFiles[i].dev == info.st_dev && usersFiles[i].ino == info.st_ino) return true;
  return false;
}

// Calls `act(name)` for every entry of the directory `dirFd` whose name is
// `name` in any ASCII case. getdents64 through a buffer of its own: safe in the
// signal-time cleanup.
template <typename Act>
void forEachCaseOf(int dirFd, const char* name, Act act) {
  const int fd = openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  // Each caller's own: the cleanup may run while the run lists (a break).
  alignas(8) char records[8192];
  constexpr std::size_t kLengthAt = 16, kNameAt = 19;
  for (;;) {
    const long got = syscall(SYS_getdents64, fd, records, sizeof records);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    for (long at = 0; at + static_cast<long>(kNameAt) < got;) {
      unsigned short length = 0;
      std::memcpy(&length, records + at + kLengthAt, sizeof length);
      if (length <= kNameAt || at + length > got) break;
      char* entry = records + at + kNameAt;
      records[at + length - 1] = '\0';  // the record's own padding ends the name
      at += length;
      if (sameIgnoringCase(entry, name)) act(entry);
    }
  }
  close(fd);
}

void recordUsersFiles(int dirFd, const char* name) {
  forEachCaseOf(dirFd, name, [dirFd](const char* entry) {
    struct stat info;
    if (usersFileCount == kMaxUsersFiles ||
        fstatat(dirFd, entry, &info, AT_SYMLINK_NOFOLLOW) != 0 || isUsersFile(info))
      return;
    usersFiles[usersFileCount++] = SignalRecord::UsersFile{info.st_dev, info.st_ino};
  });
}

// The description in every case an archiver may have written it (all are the
// same DOS name), except the files that were there before the run.
void removeDescriptionsIn(int dirFd, const char* name) {
  // Listed first, removed after: no unlink while the listing is read.
  char found[8][kNameRoom];
  std::size_t count = 0;
  forEachCaseOf(dirFd, name, [&](const char* entry) {
    struct stat info;
    if (count == 8 || fstatat(dirFd, entry, &info, AT_SYMLINK_NOFOLLOW) != 0 ||
        isUsersFile(info))
      return;
    if (copyName(entry, found[count])) ++count;
  });
  for (std::size_t i = 0; i < count; ++i) removeLeftover(dirFd, found[i]);
}

// Removes everything in the directory `dirFd`, subdirectories (at most 16
// deep) with what they hold; a link is removed as a link. getdents64 on the
// descriptor keeps it async-signal-safe. Removing while reading may skip
// entries, so the directory is read again until a pass removes nothing.
void emptyDirectory(int dirFd, int depth) {
  alignas(struct dirent64) char buffer[2048];
  for (int pass = 0; pass < 64; ++pass) {
    bool removed = false;
    lseek(dirFd, 0, SEEK_SET);
    for (;;) {
      const long got = syscall(SYS_getdents64, dirFd, buffer, sizeof buffer);
      if (got <= 0) break;
      for (long at = 0; at < got;) {
        const auto* entry = reinterpret_cast<const struct dirent64*>(buffer + at);
        at += entry->d_reclen;
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        bool directory = entry->d_type == DT_DIR;
        if (entry->d_type == DT_UNKNOWN) {
          struct stat info;
          directory =
              fstatat(dirFd, name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode);
        }
        if (directory && depth < 16) {
          const int inner = openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
          if (inner >= 0) {
            emptyDirectory(inner, depth + 1);
            close(inner);
          }
        }
        if (unlinkat(dirFd, name, directory ? AT_REMOVEDIR : 0) == 0) removed = true;
      }
    }
    if (!removed) return;
  }
}

// Disarmed only once removed: a break that ends the program meanwhile
// removes it from the start again.
void removePrivateDirectory() {
  if (!privateDirectory.armed) return;
  const int fd = open(privateDirectory.path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) {
    emptyDirectory(fd, 0);
    close(fd);
    rmdir(privateDirectory.path);
  }
  privateDirectory.armed = 0;
}

}  // namespace

bool isUsersDescription(const struct stat& info) { return isUsersFile(info); }

void endChildNow() {
  volatile sig_atomic_t& runningChild = signalRecord.runningChild;
  if (runningChild <= 0) return;
  // SIGTERM first, so a stand-in can end its own tool; SIGKILL after two
  // seconds, so a child that ignores it cannot hold the end up.
  const auto child = static_cast<pid_t>(runningChild);
  kill(child, SIGTERM);
  const timespec tick{0, 10 * 1000 * 1000};
  bool ended = false;
  for (int waited = 0; waited < 200 && !ended; ++waited) {
    const pid_t got = waitpid(child, nullptr, WNOHANG);
    ended = got == child || (got < 0 && errno == ECHILD);
    if (!ended) nanosleep(&tick, nullptr);
  }
  if (!ended) {
    kill(child, SIGKILL);
    while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  runningChild = 0;
}

void clearRunRecord(int keep) {
  const auto closeFd = [keep](int& fd) {
    if (fd >= 0 && fd != keep) close(fd);
    fd = -1;
  };
  closeFd(setAside.dirFd);
  setAside = SignalRecord::SetAside{};
  closeFd(pending.dirFd);
  pending = SignalRecord::PendingFile{};
  for (sig_atomic_t i = 0; i < leftoverCount; ++i) closeFd(leftovers[i].dirFd);
  leftoverCount = 0;
  usersFileCount = 0;
  privateDirectory = SignalRecord::PrivateDirectory{};
  privateFile = SignalRecord::PrivateFile{};
  signalRecord.cleanedUp = 0;
  signalRecord.runningChild = 0;
  signalRecord.pendingBreak = 0;
}

int RunResources::currentDirectoryFd() {
  if (currentFd_ < 0) currentFd_ = open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  return currentFd_;
}

RunResources::~RunResources() {
  for (std::size_t i = 0; i < lockCount; ++i) close(locks[i].fd);
  clearRunRecord(currentFd_);
  if (currentFd_ >= 0) close(currentFd_);
}

void cleanUpRun() {
  if (signalRecord.cleanedUp) return;
  signalRecord.cleanedUp = 1;
  endChildNow();
  removePrivateDirectory();
  if (privateFile.armed) {
    privateFile.armed = 0;
    unlink(privateFile.path);
  }
  if (pending.active) {
    pending.active = 0;
    unlinkat(pending.dirFd, pending.temporary, 0);
  }
  for (sig_atomic_t i = 0; i < leftoverCount; ++i)
    removeDescriptionsIn(leftovers[i].dirFd, leftovers[i].name);
  if (setAside.armed) {
    setAside.armed = 0;
    removeDescriptionsIn(setAside.dirFd, setAside.original);
    if (entryExists(setAside.dirFd, setAside.aside))
      renameNoReplace(setAside.dirFd, setAside.aside, setAside.dirFd, setAside.original);
  }
}

bool removeDirectoryOnExit(const std::string& hostPath) {
  if (hostPath.empty() || hostPath.size() >= sizeof privateDirectory.path) return false;
  privateDirectory.armed = 0;
  std::memcpy(privateDirectory.path, hostPath.c_str(), hostPath.size() + 1);
  privateDirectory.armed = 1;
  return true;
}

void removeDirectoryNow() { removePrivateDirectory(); }

bool removeFileOnExit(const std::string& hostPath) {
  if (hostPath.empty() || hostPath.front() != '/' || hostPath.size() >= sizeof privateFile.path)
    return false;
  privateFile.armed = 0;
  std::memcpy(privateFile.path, hostPath.c_str(), hostPath.size() + 1);
  privateFile.armed = 1;
  return true;
}

void keepPrivateFile() { privateFile.armed = 0; }

Error HostMachine::lockDirectory(std::string_view directory) {
  int fd = -1;
  if (directory.empty()) {
    fd = fcntl(resources_.currentDirectoryFd(), F_DUPFD_CLOEXEC, 0);
    if (fd >= 0) {
      // An O_PATH descriptor cannot hold a lock: open the directory itself.
      const int opened = openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      close(fd);
      fd = opened;
    }
  } else {
    ResolvedPath resolved;
    if (const Error error = paths_.resolve(directory, resolved)) return error;
    fd = open(resolved.host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  }
  if (fd < 0) return errno == ENOTDIR ? kPathNotFound : dosErrorOf(errno);
  struct stat info;
  if (fstat(fd, &info) != 0) {
    close(fd);
    return kPathNotFound;
  }
  RunResources::Lock* const locks = resources_.locks;
  std::size_t& lockCount = resources_.lockCount;
  for (std::size_t i = 0; i < lockCount; ++i) {
    if (locks[i].dev == info.st_dev && locks[i].ino == info.st_ino) {
      close(fd);  // the same directory twice: one lock serves
      return kOk;
    }
  }
  if (lockCount == RunResources::kMaxLocks) {
    close(fd);
    return kTooManyOpenFiles;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int saved = errno;
    close(fd);
    return saved == EWOULDBLOCK ? kSharingViolation : dosErrorOf(saved);
  }
  locks[lockCount] = RunResources::Lock{fd, info.st_dev, info.st_ino};
  ++lockCount;
  return kOk;
}

Error HostMachine::checkDirectory(std::string_view directory, bool forWriting) {
  std::string hostDir;
  if (directory.empty()) {
    hostDir = ".";
  } else {
    ResolvedPath resolved;
    if (const Error error = paths_.resolve(directory, resolved)) return error;
    hostDir = resolved.host;
  }
  struct stat info;
  if (stat(hostDir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return kPathNotFound;
  if (forWriting && access(hostDir.c_str(), W_OK | X_OK) != 0) return kAccessDenied;
  return kOk;
}

bool HostMachine::sameDirectory(std::string_view a, std::string_view b) {
  const auto identify = [this](std::string_view directory, struct stat& info) {
    std::string hostDir = ".";
    if (!directory.empty()) {
      ResolvedPath resolved;
      if (paths_.resolve(directory, resolved) != kOk) return false;
      hostDir = resolved.host;
    }
    return stat(hostDir.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
  };
  struct stat first, second;
  return identify(a, first) && identify(b, second) && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

Error HostMachine::setAsideUntilExit(std::string_view name, std::string_view aside) {
  const int dirFd = resources_.currentDirectoryFd();
  if (dirFd < 0) return kPathNotFound;
  ResolvedPath resolved;
  if (const Error error = paths_.resolve(name, resolved)) return error;
  // The test is on the directory entry itself: a read-only file, a link, even
  // a dangling one, is the user's and goes aside like any other.
  std::string original(hostNameOf(resolved));
  if (!resolved.found && !entryExists(dirFd, original.c_str())) original = std::string(name);
  ResolvedPath asideResolved;
  if (const Error error = paths_.resolve(aside, asideResolved)) return error;
  const std::string asideName =
      asideResolved.found ? std::string(hostNameOf(asideResolved)) : std::string(aside);
  if (!copyName(original, setAside.original) || !copyName(asideName, setAside.aside))
    return kPathNotFound;
  if (entryExists(dirFd, setAside.original)) {
    if (const int error = renameNoReplace(dirFd, setAside.original, dirFd, setAside.aside))
      return dosErrorOf(error);  // file_id.di$ there already: 5
  }
  setAside.dirFd = dirFd;
  // Another case of the name left standing is the user's too: recorded
  // before the cleanup is armed, which would otherwise take it for an
  // archiver's.
  recordUsersFiles(dirFd, setAside.original);
  setAside.armed = 1;
  return kOk;
}

void HostMachine::removeOnExit(std::string_view path) {
  if (leftoverCount == static_cast<sig_atomic_t>(kMaxLeftovers)) return;
  ResolvedPath resolved;
  if (paths_.resolve(path, resolved) != kOk) return;
  SignalRecord::EntryName& entry = leftovers[leftoverCount];
  if (!copyName(hostNameOf(resolved), entry.name)) return;
  entry.dirFd = parentFdOf(resolved);
  if (entry.dirFd < 0) return;
  recordUsersFiles(entry.dirFd, entry.name);
  ++leftoverCount;
}

Error HostMachine::createPendingFile(std::string_view path, Handle& handle, PendingKind& kind) {
  kind = PendingKind::kDevice;
  ResolvedPath resolved;
  if (const Error error = paths_.resolve(path, resolved)) return error;
  std::string target = resolved.host;
  struct stat info;
  const bool exists = stat(target.c_str(), &info) == 0;
  if (exists && S_ISDIR(info.st_mode)) return kAccessDenied;
  // A character device (the null device, /dev/full, a terminal) has nothing
  // to replace: it is written as it stands, as DOS writes to NUL. Anything
  // else that is no regular file (a block device, a FIFO, a socket) is not a
  // place for a list: left untouched.
  if (exists && S_ISCHR(info.st_mode)) return createFile(path, handle);
  if (exists && !S_ISREG(info.st_mode)) return kFileExists;
  if (exists && (info.st_mode & S_IWUSR) == 0) return kAccessDenied;
  // A list reached through a link is replaced where the link points.
  struct stat linkInfo;
  if (exists && lstat(target.c_str(), &linkInfo) == 0 && S_ISLNK(linkInfo.st_mode)) {
    char real[PATH_MAX];
    if (realpath(target.c_str(), real) == nullptr) return dosErrorOf(errno);
    target = real;
  }
  const std::size_t slash = target.rfind('/');
  const std::string parent = slash == 0 ? "/" : target.substr(0, slash);
  const std::string name = target.substr(slash + 1);
  if (!copyName(name, pending.target)) return kPathNotFound;
  const int dirFd = open(parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) return dosErrorOf(errno);
  for (int attempt = 0; attempt < 100; ++attempt) {
    (void)std::snprintf(pending.temporary, sizeof pending.temporary, ".korvo-%ld-%d.tmp",
                  static_cast<long>(getpid()), attempt);
    const int fd = openat(dirFd, pending.temporary,
                          O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) {
      // The new list keeps the permissions of the one it replaces.
      if (exists) fchmod(fd, info.st_mode & 07777);
      pending.dirFd = dirFd;
      pending.active = 1;
      kind = exists ? PendingKind::kReplacing : PendingKind::kNew;
      handle = fd;
      return kOk;
    }
    if (errno != EEXIST && errno != EINTR) break;
  }
  const int saved = errno;
  close(dirFd);
  return dosErrorOf(saved);
}

Error HostMachine::commitPendingFile() {
  if (!pending.active) return kOk;
  struct stat info;
  // Never over something that became a directory or read-only meanwhile.
  if (fstatat(pending.dirFd, pending.target, &info, 0) == 0 &&
      (S_ISDIR(info.st_mode) || (S_ISREG(info.st_mode) && (info.st_mode & S_IWUSR) == 0)))
    return kAccessDenied;
  if (renameat(pending.dirFd, pending.temporary, pending.dirFd, pending.target) != 0)
    return dosErrorOf(errno);
  pending.active = 0;
  return kOk;
}

}  // namespace korvo::host
