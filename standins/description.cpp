#include "standins/description.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace korvo::packers {

namespace {

// A DOS archiver could not replace a read-only FILE_ID.DIZ (the owner's write
// bit clear); a link at the name may lead to the user's own file, and is left
// alone as well. Nothing at the name, or a writable regular file, may go.
bool mayReplace(int directoryFd) {
  struct stat existing;
  if (fstatat(directoryFd, kDescriptionName, &existing, AT_SYMLINK_NOFOLLOW) != 0)
    return errno == ENOENT;
  return !S_ISLNK(existing.st_mode) && (existing.st_mode & S_IWUSR) != 0;
}

// The process's umask, read once: reading it means setting it, which is done
// here before anything else could create a file.
mode_t processUmask() {
  static const mode_t mask = [] {
    const mode_t old = umask(0);
    umask(old);
    return old;
  }();
  return mask;
}

long processId() {
  static const long pid = static_cast<long>(getpid());
  return pid;
}

}  // namespace

bool writeDescription(int directoryFd, const std::string& bytes) {
  if (!mayReplace(directoryFd)) return false;
  char temporary[64];
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    std::snprintf(temporary, sizeof temporary, ".%s.%ld.%d", kDescriptionName,
                  processId(), attempt);
    fd = openat(directoryFd, temporary, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                0666);
    if (fd < 0 && errno != EEXIST) return false;
  }
  if (fd < 0) return false;
  // The umask decides the mode as usual, but the owner keeps reading and
  // writing it: a description the run cannot read back is lost.
  const mode_t mode = 0666 & ~processUmask();
  bool ok = (mode & 0600) == 0600 || fchmod(fd, mode | 0600) == 0;
  std::size_t done = 0;
  while (ok && done < bytes.size()) {
    const ssize_t wrote = write(fd, bytes.data() + done, bytes.size() - done);
    if (wrote > 0) {
      done += static_cast<std::size_t>(wrote);
    } else if (wrote < 0 && errno == EINTR) {
      continue;
    } else {
      ok = false;
    }
  }
  if (close(fd) != 0) ok = false;
  // rename never writes through a link; mayReplace has kept links and
  // read-only files from being replaced.
  if (ok && renameat(directoryFd, temporary, directoryFd, kDescriptionName) == 0) return true;
  unlinkat(directoryFd, temporary, 0);
  return false;
}

}  // namespace korvo::packers
