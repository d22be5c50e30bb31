/*
 * Opens, reads, replaces and removes files below an output directory, and turns the record of
 * their digests into text and back. A caller gets a root from openOutputDirectory, steps down from
 * it with openBelow and hands the resulting directory to the functions ending in At, which look
 * names up relative to its descriptor. Both openers return a closed directory when they fail, so
 * isOpen must be checked first. The digest and record functions work on bytes in memory and touch
 * no file.
 */
#include "view/output_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace korvo::view {
namespace {

std::string failure(const std::string& shown, int code) { return shown + ": " + std::strerror(code); }

bool writeAll(int fd, std::string_view bytes) {
  // write may take only part of the bytes, so the rest goes round again: of 10 bytes with 4 taken,
  // 6 remain. Any failure but an interruption returns with errno still set for the caller.
  while (!bytes.empty()) {
    const ssize_t wrote = ::write(fd, bytes.data(), bytes.size());
    if (wrote < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(wrote));
  }
  return true;
}

// One name: a single part, no way up or out.
bool plainName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         !hasControl(name);
}

std::atomic<unsigned> temporaryCounter{0};

}  // namespace

OutputDirectory& OutputDirectory::operator=(OutputDirectory&& other) noexcept {
  if (this != &other) {
    // The old descriptor would leak if it were overwritten unclosed; openBelow relies on this each
    // time it steps one directory down.
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

OutputDirectory::~OutputDirectory() {
  if (fd_ >= 0) ::close(fd_);
}

bool staysBelow(const std::string& relative) {
  std::size_t from = 0;
  // A trailing slash adds no part, since from then equals the size: "A/B/" checks A and B. A
  // leading or doubled slash gives an empty part, which plainName refuses.
  while (from < relative.size()) {
    const std::size_t slash = relative.find('/', from);
    const std::size_t end = slash == std::string::npos ? relative.size() : slash;
    if (!plainName(std::string_view(relative).substr(from, end - from))) return false;
    from = end + 1;
  }
  return true;
}

OutputDirectory openOutputDirectory(const std::string& dir, std::string& error) {
  std::error_code failed;
  std::filesystem::create_directories(dir, failed);
  if (failed) {
    error = dir + ": " + failed.message();
    return {};
  }
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) error = failure(dir, errno);
  return OutputDirectory(fd);
}

OutputDirectory openBelow(const OutputDirectory& root, const std::string& relative,
                          const std::string& shown, std::string& error, bool make) {
  if (!staysBelow(relative)) {
    error = shown + ": a directory part that would leave the output directory, or holds a control";
    return {};
  }
  // A duplicate, because at is closed at each step down while root must stay open. For an empty
  // relative the duplicate itself is the result.
  OutputDirectory at(::dup(root.fd()));
  if (!at.isOpen()) {
    error = failure(shown, errno);
    return {};
  }
  std::size_t from = 0;
  while (from < relative.size()) {
    const std::size_t slash = relative.find('/', from);
    const std::string part = relative.substr(from, slash == std::string::npos ? slash : slash - from);
    from = slash == std::string::npos ? relative.size() : slash + 1;
    // EEXIST is no failure here: the name may be a directory from an earlier run, and a link or a
    // file is refused by the openat below.
    if (make && ::mkdirat(at.fd(), part.c_str(), 0777) != 0 && errno != EEXIST) {
      error = failure(shown, errno);
      return {};
    }
    const int next = ::openat(at.fd(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0 && !make && errno == ENOENT) return {};
    if (next < 0) {
      error = errno == ELOOP || errno == ENOTDIR
                  ? shown + ": '" + part + "' is a link or not a directory; nothing written through it"
                  : failure(shown, errno);
      return {};
    }
    at = OutputDirectory(next);
  }
  return at;
}

bool readFileAt(const OutputDirectory& dir, const std::string& name, std::string& bytes) {
  // O_NONBLOCK keeps the open from waiting for a writer when the name is a FIFO. The type is then
  // checked on the descriptor, so it is that of the very file being read. After a failed read
  // bytes may hold part of the file; use it only on true.
  const int fd = ::openat(dir.fd(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat about {};
  bool ok = ::fstat(fd, &about) == 0 && S_ISREG(about.st_mode);
  bytes.clear();
  char buffer[65536];
  while (ok) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return ok;
}

bool existsAt(const OutputDirectory& dir, const std::string& name) {
  struct stat about {};
  return ::fstatat(dir.fd(), name.c_str(), &about, AT_SYMLINK_NOFOLLOW) == 0;
}

bool replaceFileAt(const OutputDirectory& dir, const std::string& name, std::string_view bytes,
                   const std::string& shown, std::string& error) {
  if (!plainName(name)) {
    error = shown + ": not a name of this directory; nothing written";
    return false;
  }
  struct stat about {};
  if (::fstatat(dir.fd(), name.c_str(), &about, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(about.st_mode)) {
    error = shown + ": a link or not a regular file; left as it is";
    return false;
  }
  // A fresh name each time, created here and nowhere else: a link or file
  // planted under a guessed name is never opened.
  std::string temporary;
  int fd = -1;
  // Only EEXIST leads to another try, with the next counter value. A file a.txt in process 812
  // gets a temporary such as .a.txt.korvo-new.812.0.
  for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
    char suffix[48];
    (void)std::snprintf(suffix, sizeof suffix, ".korvo-new.%ld.%u", static_cast<long>(::getpid()),
                  temporaryCounter.fetch_add(1));
    temporary = "." + name + suffix;
    fd = ::openat(dir.fd(), temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    error = failure(shown, errno);
    return false;
  }
  const bool written = writeAll(fd, bytes);
  // Saved at once, because close may change errno. A failed close counts as a failed write, since
  // some file systems report write errors only there.
  const int writeError = errno;
  const bool closed = ::close(fd) == 0;
  if (!written || !closed) {
    error = failure(shown, written ? errno : writeError);
    ::unlinkat(dir.fd(), temporary.c_str(), 0);
    return false;
  }
  // Both names are in one directory, so the rename swaps them in one step and a reader sees the
  // old file or the new one whole. A link put at the name since the check is itself replaced, not
  // followed.
  if (::renameat(dir.fd(), temporary.c_str(), dir.fd(), name.c_str()) != 0) {
    error = failure(shown, errno);
    ::unlinkat(dir.fd(), temporary.c_str(), 0);
    return false;
  }
  return true;
}

bool removeFileAt(const OutputDirectory& dir, const std::string& name, const std::string& shown,
                  std::string& error) {
  struct stat about {};
  if (!plainName(name) || ::fstatat(dir.fd(), name.c_str(), &about, AT_SYMLINK_NOFOLLOW) != 0) return true;
  if (!S_ISREG(about.st_mode)) {
    error = shown + ": a link or not a regular file; left as it is";
    return false;
  }
  if (::unlinkat(dir.fd(), name.c_str(), 0) != 0 && errno != ENOENT) {
    error = failure(shown, errno);
    return false;
  }
  return true;
}

std::string digestOf(std::string_view bytes) {
  std::uint64_t hash = 0xCBF29CE484222325u;
  for (const char c : bytes) {
    // The cast keeps bytes from 80h up from being sign-extended into the upper bits of the hash,
    // which would make digests differ between platforms.
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001B3u;
  }
  char text[20];
  (void)std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

bool hasControl(std::string_view name) {
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return true;
  }
  return false;
}

FileRecord parseRecord(std::string_view bytes) {
  FileRecord record;
  while (!bytes.empty()) {
    const std::size_t end = std::min(bytes.find('\n'), bytes.size());
    const std::string_view line = bytes.substr(0, end);
    bytes.remove_prefix(std::min(end + 1, bytes.size()));
    const std::size_t tab = line.find('\t');
    if (line.starts_with('#') || tab == std::string_view::npos) continue;
    std::string path;
    bool valid = true;
    for (std::size_t i = tab + 1; i < line.size(); ++i) {
      if (line[i] != '%') {
        path += line[i];
        continue;
      }
      unsigned value = 0;
      // Both digits must lie inside the line: a path ending in "%" or "%4" makes the whole line be
      // dropped.
      if (i + 2 >= line.size() || std::sscanf(std::string(line.substr(i + 1, 2)).c_str(), "%2x", &value) != 1) {
        valid = false;
        break;
      }
      path += static_cast<char>(value);
      i += 2;
    }
    // A line of no form korvo-view writes names nothing.
    if (valid) record[path] = std::string(line.substr(0, tab));
  }
  return record;
}

std::string recordText(std::string_view note, const FileRecord& record) {
  std::string text = "# " + std::string(note) + "\n";
  // The map yields the paths sorted, so equal records give equal text. The path "A B%" is written
  // as "A%20B%25", which parseRecord turns back; note and digests go out unescaped and must hold
  // no line break.
  for (const auto& [path, digest] : record) {
    text += digest + "\t";
    for (const char c : path) {
      const auto byte = static_cast<unsigned char>(c);
      if (byte <= 0x20 || byte == 0x7F || c == '%') {
        char escaped[4];
        (void)std::snprintf(escaped, sizeof escaped, "%%%02X", byte);
        text += escaped;
      } else {
        text += c;
      }
    }
    text += "\n";
  }
  return text;
}

}  // namespace korvo::view
