#include "standins/description.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace korvo::packers {

bool writeDescription(int directoryFd, const std::string& bytes) {
  char temporary[64];
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    std::snprintf(temporary, sizeof temporary, ".%s.%ld.%d", kDescriptionName,
                  static_cast<long>(getpid()), attempt);
    fd = openat(directoryFd, temporary, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                0666);
    if (fd < 0 && errno != EEXIST) return false;
  }
  if (fd < 0) return false;
  bool ok = true;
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
  // rename replaces whatever stands at the name, a link included, without
  // writing through it.
  if (ok && renameat(directoryFd, temporary, directoryFd, kDescriptionName) == 0) return true;
  unlinkat(directoryFd, temporary, 0);
  return false;
}

}  // namespace korvo::packers
