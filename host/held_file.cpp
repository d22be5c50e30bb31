#include "host/held_file.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <utility>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/path_parts.h"
#include "host/host.h"
#include "host/host_path.h"
#include "host/names.h"

namespace korvo::host {

using dos::Handle;

namespace {

// Above any descriptor the kernel can hand out: fs.nr_open, the ceiling of
// every descriptor limit, is at most INT_MAX - 63.
constexpr Handle kFirstHeldHandle = INT_MAX - 8;

// The most a held file grows to through writes; more comes back short, as on
// a full disk.
constexpr std::int64_t kMaxHeldSize = 1 << 24;

std::string_view bareName(const ResolvedPath& resolved) {
  return std::string_view(resolved.host).substr(resolved.nameStart);
}

// The host path of the directory the name lies in, without its final "/".
std::string_view directoryOf(const ResolvedPath& resolved) {
  const std::size_t length = resolved.nameStart > 1 ? resolved.nameStart - 1 : 1;
  return std::string_view(resolved.host).substr(0, length);
}

bool sameName(std::string_view a, std::string_view b) {
  if (a == b) return true;  // as the held file is looked up, time after time
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return upperForNames(static_cast<unsigned char>(x)) ==
                  upperForNames(static_cast<unsigned char>(y));
         });
}

// The host name is the DOS name as given: not a name pinned to another file
// (whose creation hands the name over, see NameCache::claimPinnedName), not
// an alias.
bool namedAsGiven(const ResolvedPath& resolved, std::string_view dosPath) {
  const std::size_t split = lastSeparator(dosPath, "\\/:");
  return sameName(bareName(resolved),
                  split == std::string_view::npos ? dosPath : dosPath.substr(split + 1));
}

// Nothing stands at the resolved name on disk: a listing current when it
// answered found nothing there, or the host says so.
bool freeOnDisk(const ResolvedPath& resolved) {
  if (resolved.found) return false;
  if (resolved.knownAbsent) return true;
  struct stat info;
  return fstatat(resolved.dirFd, resolved.atName(), &info, AT_SYMLINK_NOFOLLOW) != 0 &&
         errno == ENOENT;
}

}  // namespace

HeldFiles::Held* HeldFiles::slotAt(const ResolvedPath& resolved) {
  return const_cast<Held*>(std::as_const(*this).slotAt(resolved));
}

const HeldFiles::Held* HeldFiles::slotAt(const ResolvedPath& resolved) const {
  for (const Held& slot : slots_) {
    if (slot.inDirectory && sameName(bareName(resolved), slot.name) &&
        directoryOf(resolved) == slot.directory)
      return &slot;
  }
  return nullptr;
}

HeldFiles::Held* HeldFiles::slotOf(Handle handle) {
  return const_cast<Held*>(std::as_const(*this).slotOf(handle));
}

const HeldFiles::Held* HeldFiles::slotOf(Handle handle) const {
  if (handle < kFirstHeldHandle || handle >= kFirstHeldHandle + static_cast<int>(slots_.size()))
    return nullptr;
  const Held& slot = slots_[static_cast<std::size_t>(handle - kFirstHeldHandle)];
  return slot.open ? &slot : nullptr;
}

void HeldFiles::writeOut(Held& slot) {
  if (!slot.inDirectory) return;
  slot.inDirectory = false;
  slot.writtenOut = slot.open;
  if (slot.dirFd >= 0) {
    writeExtractedFile(slot.dirFd, slot.name.c_str(), slot.bytes);
    return;
  }
  const int dirFd = ::open(slot.directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) return;
  writeExtractedFile(dirFd, slot.name.c_str(), slot.bytes);
  ::close(dirFd);
}

// Not the work directory under another path (a link): there korvo's copy
// would be the file itself, and a held file would be two. Not a directory
// the archiver could not write into (a CD, a read-only mount). Either way the
// file goes to disk, as the archiver's own would. A path the current
// directory no longer has holds nothing either.
const std::string& HeldFiles::currentDirectory(int workFd) {
  CurrentDirectory& current = current_;
  if (current.known) return current.path;
  current.known = true;
  std::string path;
  struct stat here, work;
  if (!currentHostDirectory(path) || stat(path.c_str(), &here) != 0) return current.path;
  if (workFd >= 0 && fstat(workFd, &work) == 0 && work.st_dev == here.st_dev &&
      work.st_ino == here.st_ino)
    return current.path;
  if (faccessat(AT_FDCWD, path.c_str(), W_OK | X_OK, AT_EACCESS) != 0) return current.path;
  current.path = std::move(path);
  return current.path;
}

// Where a file may be held: directly in the work directory or in the current
// directory, where the archivers extract and nothing but korvo looks while it
// runs. A free slot for it, or nullptr.
HeldFiles::Held* HeldFiles::slotFor(const ResolvedPath& resolved, const Place& place) {
  const bool inWork = place.inWorkDirectory;
  if (!inWork && directoryOf(resolved) != currentDirectory(place.workFd)) return nullptr;
  for (Held& slot : slots_) {
    if (slot.inDirectory || slot.open) continue;
    slot.inWorkDirectory = inWork;
    slot.directory.assign(directoryOf(resolved));
    slot.dirFd = resolved.dirFd == AT_FDCWD ? -1 : resolved.dirFd;
    slot.name.assign(bareName(resolved));
    return &slot;
  }
  return nullptr;
}

bool HeldFiles::hold(const ResolvedPath& resolved, std::string_view dosPath,
                     std::string_view bytes, const Place& place) {
  if (!namedAsGiven(resolved, dosPath)) return false;
  if (Held* held = slotAt(resolved)) {
    // Extracted again over it: the archiver replaces it, unless it is open.
    if (held->open) {
      writeOut(*held);  // the caller writes the new file to disk: no shadow of the old
      return false;
    }
    held->bytes.assign(bytes);
    return true;
  }
  if (!freeOnDisk(resolved)) return false;
  Held* slot = slotFor(resolved, place);
  if (slot == nullptr) return false;
  slot->bytes.assign(bytes);
  slot->inDirectory = true;
  return true;
}

bool HeldFiles::create(const ResolvedPath& resolved, std::string_view dosPath,
                       const Place& place, Handle& handle) {
  if (!place.inWorkDirectory || !namedAsGiven(resolved, dosPath) || !freeOnDisk(resolved))
    return false;
  // Only the copy of a file held elsewhere (the description an archiver left
  // in the current directory, brought into the work directory).
  const auto copied = std::find_if(slots_.begin(), slots_.end(), [&](const Held& slot) {
    return slot.inDirectory && !slot.inWorkDirectory && sameName(slot.name, bareName(resolved));
  });
  if (copied == slots_.end()) return false;
  Held* slot = slotFor(resolved, place);
  if (slot == nullptr) return false;
  slot->bytes.clear();
  slot->inDirectory = true;
  handle = open(resolved);
  return true;
}

bool HeldFiles::isHeld(const ResolvedPath& resolved) const { return slotAt(resolved) != nullptr; }

bool HeldFiles::any() const {
  return std::any_of(slots_.begin(), slots_.end(),
                     [](const Held& slot) { return slot.inDirectory; });
}

bool HeldFiles::heldNameIs(std::string_view name) const {
  for (const Held& slot : slots_)
    if (slot.inDirectory && slot.inWorkDirectory && sameName(name, slot.name)) return true;
  return false;
}

void HeldFiles::drop(const ResolvedPath& resolved) {
  if (Held* slot = slotAt(resolved)) slot->inDirectory = false;
}

void HeldFiles::writeOut(const ResolvedPath& resolved) {
  if (Held* slot = slotAt(resolved)) writeOut(*slot);
}

void HeldFiles::writeOutAll() {
  for (Held& slot : slots_) writeOut(slot);
}

bool HeldFiles::isOpen(const ResolvedPath& resolved) const {
  const Held* slot = slotAt(resolved);
  return slot != nullptr && slot->open;
}

Handle HeldFiles::open(const ResolvedPath& resolved) {
  Held* slot = slotAt(resolved);
  slot->open = true;
  slot->writtenOut = slot->dirtyAfterWriteOut = false;
  slot->position = 0;
  return kFirstHeldHandle + static_cast<Handle>(slot - slots_.data());
}

bool HeldFiles::isHeldHandle(Handle handle) const { return slotOf(handle) != nullptr; }

Error HeldFiles::read(Handle handle, void* buffer, std::uint32_t count, std::uint32_t& done) {
  Held& slot = *slotOf(handle);
  const auto size = static_cast<std::int64_t>(slot.bytes.size());
  const std::int64_t take = std::clamp<std::int64_t>(size - slot.position, 0, count);
  if (take > 0) {
    std::memcpy(buffer, slot.bytes.data() + slot.position, static_cast<std::size_t>(take));
    slot.position += take;
  }
  done = static_cast<std::uint32_t>(take);
  return kOk;
}

Error HeldFiles::write(Handle handle, const void* buffer, std::uint32_t count,
                       std::uint32_t& done) {
  Held& slot = *slotOf(handle);
  const std::int64_t room = std::max<std::int64_t>(0, kMaxHeldSize - slot.position);
  const auto put = static_cast<std::uint32_t>(std::min<std::int64_t>(count, room));
  done = put;
  if (put == 0) return kOk;
  const auto at = static_cast<std::size_t>(slot.position);
  if (slot.bytes.size() < at + put) slot.bytes.resize(at + put);
  std::memcpy(slot.bytes.data() + at, buffer, put);
  slot.position += put;
  if (slot.writtenOut) slot.dirtyAfterWriteOut = true;
  return kOk;
}

Error HeldFiles::seek(Handle handle, std::int64_t position) {
  if (position < 0) return kAccessDenied;  // as lseek's EINVAL comes back
  slotOf(handle)->position = position;
  return kOk;
}

std::int64_t HeldFiles::size(Handle handle) const {
  return static_cast<std::int64_t>(slotOf(handle)->bytes.size());
}

void HeldFiles::close(Handle handle) {
  Held& slot = *slotOf(handle);
  slot.open = false;
  // Written out while open and written to since: the disk gets the last word.
  if (slot.writtenOut && slot.dirtyAfterWriteOut) {
    slot.inDirectory = true;
    writeOut(slot);
  }
  slot.writtenOut = slot.dirtyAfterWriteOut = false;
}

void HeldFiles::workDirectoryChanged() {
  writeOutAll();
  current_ = {};
}

mode_t processUmask() {
  static const mode_t mask = [] {
    const mode_t old = umask(0);
    umask(old);
    return old;
  }();
  return mask;
}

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
  // From the temporary file's creation to its rename, a break or the end a
  // run sends its archiver waits: a stand-in started as a process ends only
  // once no temporary file of its own is left (signals ignored stay so).
  sigset_t breaks, previous;
  sigemptyset(&breaks);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&breaks, signal);
  pthread_sigmask(SIG_BLOCK, &breaks, &previous);
  struct Unblock {
    const sigset_t& mask;
    ~Unblock() { pthread_sigmask(SIG_SETMASK, &mask, nullptr); }
  } unblock{previous};
  char temporary[64];
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    (void)std::snprintf(temporary, sizeof temporary, ".%.20s.%ld.%d", name, pid, attempt);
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
  const int writeError = ok ? 0 : errno;
  if (close(fd) != 0) ok = false;
  if (writeError != 0) errno = writeError;
  // rename never writes through a link; the check above has kept links and
  // read-only files from being replaced.
  if (ok && renameat(directoryFd, temporary, directoryFd, name) == 0) return true;
  // errno stays what made the write fail, for the caller to tell a full disk
  // from a failure of the machine.
  const int saved = errno;
  unlinkat(directoryFd, temporary, 0);
  errno = saved;
  return false;
}

}  // namespace korvo::host
