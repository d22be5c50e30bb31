// DOS file services over host file descriptors. A handle is the host fd.

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "host/host.h"
#include "host/host_machine.h"

namespace korvo::host {

using namespace korvo::dos;

namespace {

// One resolution buffer per thread, reused by every call: no allocation per
// file operation, and no buffer shared between threads.
ResolvedPath& scratch() {
  thread_local ResolvedPath resolved;
  return resolved;
}
ResolvedPath& scratch2() {
  thread_local ResolvedPath resolved;
  return resolved;
}

// DOS knows a read-only attribute; the host has write bits. A regular file
// whose owner write bit is clear is read-only, and the layer refuses to write
// it even where the host would let the process (root) do so.
bool isReadOnly(const struct stat& info) {
  return S_ISREG(info.st_mode) && (info.st_mode & S_IWUSR) == 0;
}

// FILE_ID.DIZ in any case: wherever it stands it is an archiver's output (the
// user's own is set aside for the run), so it is never reached through a link.
bool isDescriptionName(const ResolvedPath& resolved) {
  constexpr std::string_view kName = "FILE_ID.DIZ";
  const std::string_view name = std::string_view(resolved.host).substr(resolved.nameStart);
  if (name.size() != kName.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i] >= 'a' && name[i] <= 'z' ? static_cast<char>(name[i] - 32) : name[i];
    if (c != kName[i]) return false;
  }
  return true;
}

bool noFollow(const ResolvedPath& resolved, bool inWork) {
  return inWork || isDescriptionName(resolved);
}

// The DOS name FILE_ID.DIZ that the name cache gives to a file of the user's
// (another case of the name that stood there before the run, once the one
// set aside is gone) names the archivers' own file instead, the name in upper
// case as they write it: the user's file is never read, written or removed.
void passUsersDescription(ResolvedPath& resolved) {
  constexpr std::string_view kArchiversName = "FILE_ID.DIZ";
  if (!resolved.found || !isDescriptionName(resolved) ||
      std::string_view(resolved.host).substr(resolved.nameStart) == kArchiversName)
    return;
  struct stat info;
  if (fstatat(resolved.dirFd, resolved.atName(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
      !isUsersDescription(info))
    return;
  resolved.host.replace(resolved.nameStart, std::string::npos, kArchiversName);
  resolved.found = fstatat(resolved.dirFd, resolved.atName(), &info, AT_SYMLINK_NOFOLLOW) == 0;
  resolved.knownAbsent = false;
}


int openFlags(const ResolvedPath& resolved, bool inWork) {
  int flags = O_RDWR | O_CLOEXEC;
  if (noFollow(resolved, inWork)) flags |= O_NOFOLLOW;
  return flags;
}

// What an open may hand out. DOS knows files and character devices (NUL);
// a FIFO, a socket or a block device is none of them (a FIFO would hold the
// run at its first read). A description must be a regular file of the run's
// own user with no other name: an archiver run by korvo wrote it, not another
// user of a shared directory who linked something of root's there.
bool servable(const struct stat& info, const ResolvedPath& resolved) {
  if (isDescriptionName(resolved))
    return S_ISREG(info.st_mode) && info.st_uid == geteuid() && info.st_nlink == 1 &&
           !isUsersDescription(info);
  return S_ISREG(info.st_mode) || S_ISCHR(info.st_mode);
}

// Opens the resolved file for reading and writing and refuses what DOS would
// refuse: a directory, a read-only file.
Error openResolved(const ResolvedPath& resolved, bool inWork, int extraFlags, Handle& handle) {
  int fd;
  do {
    fd = openat(resolved.dirFd, resolved.atName(),
                openFlags(resolved, inWork) | O_NONBLOCK | extraFlags, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return dosErrorOf(errno);
  struct stat info;
  if (fstat(fd, &info) != 0 || S_ISDIR(info.st_mode) || isReadOnly(info) ||
      !servable(info, resolved)) {
    close(fd);
    return kAccessDenied;
  }
  // Opened without blocking so that a FIFO cannot hold the open; files and
  // devices are read and written as usual.
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  handle = fd;
  return kOk;
}

Error statResolved(const ResolvedPath& resolved, bool inWork, struct stat& info) {
  // In the work directory, and for a description anywhere, a planted link is
  // looked at, never through.
  const int flags = noFollow(resolved, inWork) ? AT_SYMLINK_NOFOLLOW : 0;
  const int rc = fstatat(resolved.dirFd, resolved.atName(), &info, flags);
  return rc == 0 ? kOk : dosErrorOf(errno);
}

// A file created (or renamed) at `created` takes over a pinned name whose file is gone.
void claimPinnedName(NameCache& names, const ResolvedPath& created) {
  if (!names.anyPinned()) return;
  const std::string parent =
      created.host.substr(0, created.nameStart > 1 ? created.nameStart - 1 : 1);
  names.claimPinnedName(parent, std::string_view(created.host).substr(created.nameStart));
}

}  // namespace

Error HostMachine::resolveFile(std::string_view path, ResolvedPath& resolved) {
  if (const Error error = paths_.resolve(path, resolved)) return error;
  passUsersDescription(resolved);
  return kOk;
}

Error HostMachine::openFile(std::string_view path, Handle& handle) {
  serviceBreak();
  ResolvedPath& resolved = scratch();
  if (const Error error = resolveFile(path, resolved)) return error;
  if (resolved.knownAbsent) return kFileNotFound;
  return openResolved(resolved, paths_.inProtected(resolved), 0, handle);
}

Error HostMachine::createFile(std::string_view path, Handle& handle) {
  serviceBreak();
  ResolvedPath& resolved = scratch();
  if (const Error error = resolveFile(path, resolved)) return error;
  for (int attempt = 0; attempt < 3; ++attempt) {
    int fd = openat(resolved.dirFd, resolved.atName(),
                    openFlags(resolved, paths_.inProtected(resolved)) | O_CREAT | O_EXCL, 0666);
    if (fd >= 0) {
      handle = fd;
      if (!resolved.found) claimPinnedName(names_, resolved);
      return kOk;
    }
    if (errno == EINTR) continue;
    if (errno != EEXIST) return dosErrorOf(errno);
    // It exists: empty it, unless it is read-only or a directory. The check is
    // made on the open file, so nothing is truncated that DOS would refuse.
    const Error error = openResolved(resolved, paths_.inProtected(resolved), 0, handle);
    if (error == kFileNotFound) continue;  // gone meanwhile: create it after all
    if (error != kOk) return error;
    // A device (the null device, /dev/full) is opened as it stands, as DOS
    // opens NUL; only a regular file is emptied.
    struct stat info;
    if (fstat(handle, &info) == 0 && !S_ISREG(info.st_mode)) return kOk;
    if (ftruncate(handle, 0) != 0) {
      const int saved = errno;
      close(handle);
      return dosErrorOf(saved);
    }
    return kOk;
  }
  return kAccessDenied;
}

Error HostMachine::readFile(Handle handle, void* buffer, std::uint32_t count, std::uint32_t& done) {
  done = 0;
  auto* bytes = static_cast<char*>(buffer);
  while (done < count) {
    const ssize_t n = read(handle, bytes + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return done > 0 ? kOk : dosErrorOf(errno);
    }
    if (n == 0) break;
    done += static_cast<std::uint32_t>(n);
  }
  return kOk;
}

Error HostMachine::writeFile(Handle handle, const void* buffer, std::uint32_t count, std::uint32_t& done) {
  serviceBreak();
  done = 0;
  const auto* bytes = static_cast<const char*>(buffer);
  while (done < count) {
    const ssize_t n = write(handle, bytes + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      // A full disk is no error on DOS: the write just stores fewer bytes.
      if (errno == ENOSPC || errno == EFBIG || errno == EDQUOT || done > 0) return kOk;
      return dosErrorOf(errno);
    }
    if (n == 0) break;
    done += static_cast<std::uint32_t>(n);
  }
  return kOk;
}

Error HostMachine::seekFile(Handle handle, std::int64_t position) {
  if (lseek(handle, static_cast<off_t>(position), SEEK_SET) < 0) return dosErrorOf(errno);
  return kOk;
}

Error HostMachine::seekEnd(Handle handle, std::int64_t& position) {
  const off_t end = lseek(handle, 0, SEEK_END);
  if (end < 0) return dosErrorOf(errno);
  position = end;
  return kOk;
}

Error HostMachine::fileSize(Handle handle, std::int64_t& size) {
  struct stat info;
  if (fstat(handle, &info) != 0) return dosErrorOf(errno);
  size = info.st_size;
  return kOk;
}

Error HostMachine::closeFile(Handle handle) {
  // Not retried on EINTR: the descriptor is gone either way on Linux.
  if (close(handle) != 0 && errno != EINTR) return dosErrorOf(errno);
  return kOk;
}

int renameNoReplace(int fromDir, const char* from, int toDir, const char* to) {
  // Not even a target that appears between a check and the rename is replaced.
  if (renameat2(fromDir, from, toDir, to, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return errno;
  // A file system without no-replace renames: a hard link fails on an existing
  // target just as atomically. Directories cannot be linked; they are renamed
  // after a check.
  if (linkat(fromDir, from, toDir, to, 0) == 0) {
    unlinkat(fromDir, from, 0);
    return 0;
  }
  if (errno != EPERM) return errno;
  struct stat info;
  if (fstatat(toDir, to, &info, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
  return renameat(fromDir, from, toDir, to) == 0 ? 0 : errno;
}

Error HostMachine::renameFile(std::string_view from, std::string_view to) {
  serviceBreak();
  ResolvedPath& source = scratch();
  ResolvedPath& target = scratch2();
  if (const Error error = resolveFile(from, source)) return error;
  if (const Error error = resolveFile(to, target)) return error;
  if (target.found) return kAccessDenied;
  // DOS never replaces: the host rename must not either.
  if (const int error = renameNoReplace(source.dirFd, source.atName(), target.dirFd,
                                              target.atName()))
    return dosErrorOf(error);  // a name taken (EEXIST) is access denied
  claimPinnedName(names_, target);
  return kOk;
}

Error HostMachine::deleteFile(std::string_view path) {
  serviceBreak();
  ResolvedPath& resolved = scratch();
  if (const Error error = resolveFile(path, resolved)) return error;
  struct stat info;
  if (fstatat(resolved.dirFd, resolved.atName(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    return dosErrorOf(errno);
  }
  if (S_ISDIR(info.st_mode) || isReadOnly(info)) return kAccessDenied;
  if (unlinkat(resolved.dirFd, resolved.atName(), 0) != 0) return dosErrorOf(errno);
  return kOk;
}

Error HostMachine::getAttributes(std::string_view path, std::uint8_t& attr) {
  serviceBreak();
  ResolvedPath& resolved = scratch();
  if (const Error error = resolveFile(path, resolved)) return error;
  struct stat info;
  if (const Error error = statResolved(resolved, paths_.inProtected(resolved), info)) return error;
  const bool hidden = resolved.host.size() > resolved.nameStart &&
                      resolved.host[resolved.nameStart] == '.';
  attr = hidden ? kAttrHidden : 0;
  if (S_ISDIR(info.st_mode)) {
    attr |= kAttrDirectory;
    // A link to a directory is a hidden directory, so that a walk never follows it.
    struct stat own;
    if (fstatat(resolved.dirFd, resolved.atName(), &own, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISLNK(own.st_mode)) {
      attr |= kAttrHidden;
    }
  } else {
    attr |= kAttrArchive;
    if (isReadOnly(info)) attr |= kAttrReadOnly;
  }
  return kOk;
}

Error HostMachine::setAttributes(std::string_view path, std::uint8_t attr) {
  ResolvedPath& resolved = scratch();
  if (const Error error = resolveFile(path, resolved)) return error;
  struct stat info;
  if (const Error error = statResolved(resolved, paths_.inProtected(resolved), info)) return error;
  // Only the read-only bit has a host form; a link in the work directory is
  // never changed (chmod would change what it points at).
  if (S_ISLNK(info.st_mode)) return kAccessDenied;
  if (!S_ISREG(info.st_mode)) return kOk;
  mode_t mode = info.st_mode & 07777;
  if ((attr & kAttrReadOnly) != 0) {
    mode &= ~static_cast<mode_t>(0222);
  } else {
    mode |= S_IWUSR | (0222 & ~processUmask());
  }
  if (mode == (info.st_mode & 07777)) return kOk;
  if (fchmodat(resolved.dirFd, resolved.atName(), mode, 0) != 0) return dosErrorOf(errno);
  return kOk;
}

}  // namespace korvo::host
