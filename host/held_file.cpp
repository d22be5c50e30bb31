#include "host/held_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "host/host_path.h"

namespace korvo::dos::host {
namespace {

// Above any descriptor the kernel can hand out: fs.nr_open, the ceiling of
// every descriptor limit, is at most INT_MAX - 63.
constexpr Handle kHeldHandle = INT_MAX - 6;

// The most a held file grows to through writes; more comes back short, as on
// a full disk. Korvo itself never writes to it.
constexpr std::int64_t kMaxHeldSize = 1 << 24;

struct Held {
  bool inDirectory = false;  // the file stands in the directory (for the file services)
  bool open = false;         // a handle is open on it
  int dirFd = -1;
  std::string name;  // its bare host name
  std::string bytes;
  std::int64_t position = 0;
};

Held& held() {
  static Held state;
  return state;
}

std::string_view bareName(const ResolvedPath& resolved) {
  return std::string_view(resolved.host).substr(resolved.nameStart);
}

bool sameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return upperForNames(static_cast<unsigned char>(x)) ==
                  upperForNames(static_cast<unsigned char>(y));
         });
}

// The process's umask, read once: reading it means setting it, for a moment,
// to 0, which is safe only while no other thread creates files (the read-ahead
// threads only read).
mode_t processUmask() {
  static const mode_t mask = [] {
    const mode_t old = umask(0);
    umask(old);
    return old;
  }();
  return mask;
}

}  // namespace
}  // namespace korvo::dos::host

namespace korvo::dos {

bool writeExtractedFile(int directoryFd, const char* name, std::string_view bytes) {
  // A DOS archiver could not replace a read-only file (the owner's write bit
  // clear); a link at the name may lead to the user's own file, and is left
  // alone as well. Nothing at the name, or a writable regular file, may go.
  struct stat existing;
  if (fstatat(directoryFd, name, &existing, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISLNK(existing.st_mode) || (existing.st_mode & S_IWUSR) == 0) return false;
  } else if (errno != ENOENT) {
    return false;
  }
  static const long pid = static_cast<long>(getpid());
  char temporary[64];
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    std::snprintf(temporary, sizeof temporary, ".%.20s.%ld.%d", name, pid, attempt);
    fd = openat(directoryFd, temporary, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                0666);
    if (fd < 0 && errno != EEXIST) return false;
  }
  if (fd < 0) return false;
  // The umask decides the mode as usual, but the owner keeps reading and
  // writing it: a description the run cannot read back is lost.
  const mode_t mode = 0666 & ~host::processUmask();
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
  // rename never writes through a link; the check above has kept links and
  // read-only files from being replaced.
  if (ok && renameat(directoryFd, temporary, directoryFd, name) == 0) return true;
  unlinkat(directoryFd, temporary, 0);
  return false;
}

bool holdExtractedFile(std::string_view dosPath, std::string_view bytes) {
  static host::ResolvedPath resolved;
  return host::resolvePath(dosPath, resolved) == kOk && host::holdFile(resolved, bytes);
}

}  // namespace korvo::dos

namespace korvo::dos::host {

bool holdFile(const ResolvedPath& resolved, std::string_view bytes) {
  if (resolved.dirFd == AT_FDCWD || resolved.found) return false;
  Held& state = held();
  if (state.open) {
    // The caller writes the new file to disk: the old one must not shadow it.
    writeOutHeld();
    return false;
  }
  // Unless a listing current when it answered found nothing there, the host
  // has the last word.
  struct stat info;
  if (!resolved.knownAbsent &&
      (fstatat(resolved.dirFd, resolved.atName(), &info, AT_SYMLINK_NOFOLLOW) == 0 ||
       errno != ENOENT))
    return false;
  state.inDirectory = true;
  state.dirFd = resolved.dirFd;
  state.name.assign(bareName(resolved));
  state.bytes.assign(bytes);
  return true;
}

bool isHeld(const ResolvedPath& resolved) {
  const Held& state = held();
  // A name not on disk is kept as it was given: any case of the held name is it.
  return state.inDirectory && inProtectedDirectory(resolved) &&
         sameName(bareName(resolved), state.name);
}

bool heldNameIs(std::string_view name) {
  const Held& state = held();
  return state.inDirectory && sameName(name, state.name);
}

void dropHeld() { held().inDirectory = false; }

void writeOutHeld() {
  Held& state = held();
  if (!state.inDirectory) return;
  state.inDirectory = false;
  writeExtractedFile(state.dirFd, state.name.c_str(), state.bytes);
}

Handle openHeld() {
  Held& state = held();
  state.open = true;
  state.position = 0;
  return kHeldHandle;
}

bool isHeldHandle(Handle handle) { return handle == kHeldHandle && held().open; }

bool heldIsOpen() { return held().open; }

Error readHeld(void* buffer, std::uint32_t count, std::uint32_t& done) {
  Held& state = held();
  const auto size = static_cast<std::int64_t>(state.bytes.size());
  const std::int64_t take = std::clamp<std::int64_t>(size - state.position, 0, count);
  if (take > 0) {
    std::memcpy(buffer, state.bytes.data() + state.position, static_cast<std::size_t>(take));
    state.position += take;
  }
  done = static_cast<std::uint32_t>(take);
  return kOk;
}

Error writeHeld(const void* buffer, std::uint32_t count, std::uint32_t& done) {
  Held& state = held();
  const std::int64_t room = std::max<std::int64_t>(0, kMaxHeldSize - state.position);
  const auto put = static_cast<std::uint32_t>(std::min<std::int64_t>(count, room));
  done = put;
  if (put == 0) return kOk;
  const auto at = static_cast<std::size_t>(state.position);
  if (state.bytes.size() < at + put) state.bytes.resize(at + put);
  std::memcpy(state.bytes.data() + at, buffer, put);
  state.position += put;
  return kOk;
}

Error seekHeld(std::int64_t position) {
  if (position < 0) return kAccessDenied;  // as lseek's EINVAL comes back
  held().position = position;
  return kOk;
}

std::int64_t heldSize() { return static_cast<std::int64_t>(held().bytes.size()); }

void closeHeld() { held().open = false; }

void resetHeld() { held() = Held{}; }

}  // namespace korvo::dos::host
