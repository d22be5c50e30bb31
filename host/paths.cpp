// DOS paths on drive C: mapped onto host paths, component by component.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <span>
#include <cerrno>
#include <climits>
#include <string>

#include "base/path_parts.h"
#include "dos/codepage.h"
#include "host/host.h"
#include "host/paths.h"

namespace korvo::host {

using namespace korvo::dos;

namespace {

bool isSeparator(char c) { return c == '\\' || c == '/'; }

// A field of a KORVO_PINNED line: "%", TAB, line end and the other control
// bytes as "%XX".
void appendEscaped(std::string_view text, std::string& out) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == '%') {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += ch;
    }
  }
}

}  // namespace

PathResolver::~PathResolver() {
  if (protected_.fd >= 0) close(protected_.fd);
}

// The last component of `dosPath` when the rest is the protected directory's
// DOS text exactly (case and separator aside); empty otherwise.
std::string_view PathResolver::nameInProtected(std::string_view dosPath) const {
  const std::string& text = protected_.dosText;
  if (text.empty() || dosPath.size() <= text.size()) return {};
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = dosPath[i] == '/' ? '\\' : static_cast<char>(upperForNames(
                                                   static_cast<unsigned char>(dosPath[i])));
    if (c != text[i]) return {};
  }
  const std::string_view name = dosPath.substr(text.size());
  if (lastSeparator(name, "\\/") != std::string_view::npos || name == "." || name == "..") return {};
  return name;
}

bool shortNameInUpper(std::string_view name, CappedString<12>& upper) {
  if (name.empty() || name.size() > 12) return false;
  upper.clear();
  for (const char ch : name) upper += static_cast<char>(upperForNames(static_cast<unsigned char>(ch)));
  return isValidShortName(upper.view());
}

bool PathResolver::protectedCandidate(std::string_view dosPath, CappedString<12>& upper,
                                      ResolvedPath& resolved) const {
  if (protected_.fd < 0) return false;
  if (dosPath == lastCandidate_.dosPath && !dosPath.empty()) {
    upper = lastCandidate_.upper;
  } else {
    if (!shortNameInUpper(nameInProtected(dosPath), upper)) return false;
    lastCandidate_.dosPath.assign(dosPath);
    lastCandidate_.upper = upper;
  }
  std::string& host = resolved.host;
  host.assign(protected_.host);
  if (host.size() > 1) host += '/';
  resolved.nameStart = host.size();
  resolved.dirFd = protected_.fd;
  host += upper.view();
  resolved.found = false;
  resolved.knownAbsent = false;
  return true;
}

// Resolves a valid 8.3 name directly inside the protected directory through the
// descriptor kept of it: one stat of the directory when its listing is cached
// and trusted, else the name as it stands in upper case, and only when that is
// missing a listing. Same answer as the walk component by component, which
// is taken instead (false) whenever this way cannot answer.
bool PathResolver::resolveInProtected(std::string_view dosPath, ResolvedPath& resolved) {
  const ProtectedDirectory& dir = protected_;
  CappedString<12> upper;
  if (!protectedCandidate(dosPath, upper, resolved)) return false;
  // The name as given: what follows the directory's DOS text.
  const std::string_view given = dosPath.substr(dir.dosText.size());
  std::string& host = resolved.host;
  host.resize(resolved.nameStart);
  // A work directory removed meanwhile is looked for by its path again.
  struct stat dirInfo;
  if (fstat(dir.fd, &dirInfo) != 0 || dirInfo.st_nlink == 0) return false;
  const DirNames* names = names_.dirNamesOf(dir.host, false, &dirInfo, dir.fd);
  if (names == nullptr && names_.pinnedIn(dirInfo, upper.view())) {
    names = names_.dirNamesOf(dir.host, true, &dirInfo, dir.fd);
    if (names == nullptr) return false;
  }
  if (names == nullptr) {
    // No earlier host name can claim the upper-case form (capitals sort first),
    // and the name is pinned to no other file.
    appendUtf8OfCp437(upper.view(), host);
    struct stat info;
    if (fstatat(dir.fd, resolved.atName(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
      resolved.found = true;
      resolved.knownAbsent = false;
      return true;
    }
    if (errno != ENOENT) return false;
    host.resize(resolved.nameStart);
    names = names_.dirNamesOf(dir.host, true, &dirInfo, dir.fd);
    if (names == nullptr) return false;
  }
  if (const NamedEntry* entry = names->findDos(upper.view())) {
    host += entry->hostName;
    resolved.found = true;
    resolved.knownAbsent = false;
  } else {
    appendUtf8OfCp437(given, host);
    // A host name held under another DOS name: the walk gives the answer.
    if (names_.pinnedIn(dirInfo, upper.view()) &&
        names->findHost(std::string_view(host).substr(resolved.nameStart)) != nullptr) {
      return false;
    }
    resolved.found = false;
    resolved.knownAbsent = true;
  }
  return true;
}


// Steps from `host` into the component `given` of a DOS path. A component that
// matches no DOS name is taken exactly as given when it is the last one.
// `dirInfo` is a stat of `host` when `haveDirInfo`; it receives one of the
// component entered, where the step took it anyway.
Error PathResolver::enterComponent(std::string& host, std::string_view given, bool last,
                                   bool& found, struct stat& dirInfo, bool& haveDirInfo) {
  // The directory's stat serves the listing's cache and its pins alike.
  struct stat ownInfo;
  const struct stat* known = haveDirInfo ? &dirInfo : nullptr;
  if (known == nullptr && stat(host.c_str(), &ownInfo) == 0) known = &ownInfo;
  haveDirInfo = false;
  CappedString<255> upper;
  for (const char ch : given) upper += static_cast<char>(upperForNames(static_cast<unsigned char>(ch)));
  const bool pinned = known != nullptr && given.size() <= 12 && names_.pinnedIn(*known, upper.view());
  const std::size_t dirEnd = host.size();
  struct stat info;
  // A trusted listing of the directory answers at the cost of one stat of it.
  const DirNames* names = names_.dirNamesOf(host, false, known);
  if (names == nullptr && given.size() <= 12 && isValidShortName(upper.view()) && !pinned) {
    // Else the cheap way: a valid 8.3 name that exists on the host exactly in
    // its upper-case form is that entry (no earlier host name can claim that
    // DOS name, capitals sort first, and it is pinned to no other file), and
    // the directory need not be listed.
    if (host.size() > 1) host += '/';
    appendUtf8OfCp437(upper.view(), host);
    const int rc = last ? lstat(host.c_str(), &info) : stat(host.c_str(), &info);
    if (rc == 0) {
      if (!last && !S_ISDIR(info.st_mode)) return kPathNotFound;
      found = true;
      dirInfo = info;
      haveDirInfo = !last;
      return kOk;
    }
    host.resize(dirEnd);
  }
  if (names == nullptr) {
    errno = 0;
    names = names_.dirNamesOf(host, true, known);
    if (names == nullptr && isMachineFailure(errno)) return dosErrorOf(errno);
  }
  const NamedEntry* entry = names != nullptr ? names->findDos(upper.view()) : nullptr;
  if (host.size() > 1) host += '/';
  if (entry != nullptr) {
    host += entry->hostName;
    if (!last && entry->type != DT_DIR &&
        (stat(host.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))) {
      return kPathNotFound;
    }
    found = true;
    return kOk;
  }
  if (!last) return kPathNotFound;
  appendUtf8OfCp437(given, host);
  // A pinned name whose file is gone: the entry that bears it as its host name
  // has another DOS name, and this one must not reach it.
  // (Asked again: the listing just made drops the pins of a removed directory
  // whose inode this one got.)
  if (names != nullptr && known != nullptr && names_.pinnedIn(*known, upper.view()) &&
      names->findHost(std::string_view(host).substr(dirEnd + (dirEnd > 1 ? 1 : 0))) != nullptr) {
    return kAccessDenied;
  }
  found = false;
  return kOk;
}

const PathResolver::DirectoryHint* PathResolver::hintFor(const std::string& key) const {
  for (const DirectoryHint& hint : hints_)
    if (!hint.key.empty() && hint.key == key) return &hint;
  return nullptr;
}

void PathResolver::keepHint(const std::string& key, const std::string& host,
                            const struct stat& info) {
  if (hintFor(key) != nullptr) return;
  hints_[nextHint_] = DirectoryHint{key, host, info.st_dev, info.st_ino};
  nextHint_ = (nextHint_ + 1) % kHints;
}

namespace {

// The DOS text up to its last separator, when it is plain enough to be taken
// as a key: no "." or ".." components, no drive other than the given text.
std::string_view directoryPartOf(std::string_view dosPath) {
  const std::size_t last = lastSeparator(dosPath, "\\/");
  if (last == std::string_view::npos || last == 0) return {};
  const std::string_view part = dosPath.substr(0, last + 1);
  for (std::size_t pos = 0; pos < part.size(); ++pos) {
    if (part[pos] != '.') continue;
    const bool startsComponent = pos == 0 || isSeparator(part[pos - 1]);
    if (startsComponent) return {};
  }
  return part;
}

}  // namespace

Error PathResolver::resolve(std::string_view dosPath, ResolvedPath& resolved) {
  if (resolveInProtected(dosPath, resolved)) return kOk;
  const std::string_view fullText = dosPath;
  std::string& host = resolved.host;
  resolved.found = true;
  resolved.dirFd = AT_FDCWD;
  resolved.knownAbsent = false;
  if (dosPath.size() >= 2 && dosPath[1] == ':') {
    if (upperForNames(static_cast<unsigned char>(dosPath[0])) != 'C') return kInvalidDrive;
    dosPath.remove_prefix(2);
  }
  if (!dosPath.empty() && isSeparator(dosPath[0])) {
    host.assign("/");
  } else if (!currentHostDirectory(host)) {
    return kPathNotFound;
  }
  struct stat dirInfo;
  bool haveDirInfo = false;
  std::size_t pos = 0;
  // The directory part as the last resolution left it, if it still stands.
  const std::string_view directoryPart = directoryPartOf(dosPath);
  // One buffer for the key, kept: no allocation per path resolved.
  thread_local std::string key;
  key.clear();
  if (!directoryPart.empty()) {
    key.assign(isSeparator(dosPath[0]) ? std::string_view() : std::string_view(host));
    key += '|';
    key += fullText.substr(0, fullText.size() - dosPath.size() + directoryPart.size());
    const DirectoryHint* hint = hintFor(key);
    if (hint != nullptr && stat(hint->host.c_str(), &dirInfo) == 0 && S_ISDIR(dirInfo.st_mode) &&
        dirInfo.st_dev == hint->dev && dirInfo.st_ino == hint->ino) {
      host = hint->host;
      haveDirInfo = true;
      pos = directoryPart.size();
      if (pos == dosPath.size()) {
        // The path names the directory itself.
        resolved.nameStart = host.rfind('/') + 1;
        return kOk;
      }
    }
  }
  while (pos < dosPath.size()) {
    std::size_t end = pos;
    while (end < dosPath.size() && !isSeparator(dosPath[end])) ++end;
    const std::string_view component = dosPath.substr(pos, end - pos);
    const bool last = end == dosPath.size();
    pos = end + 1;
    if (component.empty() || component == ".") {
      resolved.found = true;
      continue;
    }
    if (component == "..") {
      // DOS takes ".." by the path as written, not by where a link leads.
      const std::size_t slash = host.rfind('/');
      host.resize(slash == 0 ? 1 : slash);
      resolved.found = true;
      haveDirInfo = false;
      continue;
    }
    if (last && !key.empty() && pos - 1 - component.size() == directoryPart.size() &&
        hintFor(key) == nullptr) {
      // The directory reached: kept for the next path through it.
      struct stat here;
      const struct stat* known = haveDirInfo ? &dirInfo : nullptr;
      if (known == nullptr && stat(host.c_str(), &here) == 0) known = &here;
      if (known != nullptr) keepHint(key, host, *known);
    }
    if (const Error error = enterComponent(host, component, last, resolved.found, dirInfo,
                                           haveDirInfo)) {
      return error;
    }
  }
  if (!key.empty() && directoryPart.size() == dosPath.size() && resolved.found &&
      hintFor(key) == nullptr) {
    // A directory named whole (a work directory "C:\TMP\"): kept as well.
    struct stat here;
    if (stat(host.c_str(), &here) == 0 && S_ISDIR(here.st_mode)) keepHint(key, host, here);
  }
  const std::size_t slash = host.rfind('/');
  resolved.nameStart = slash + 1;
  return kOk;
}

Error dosErrorOf(int error) {
  switch (error) {
    case ENOENT: return kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG: return kPathNotFound;
    case EMFILE:
    case ENFILE: return kTooManyOpenFiles;
    case EBADF: return kInvalidHandle;
    case ENOMEM: return kNotEnoughMemory;
    case EIO: return kGeneralFailure;  // the disk failed: never "not there"
    case ENOEXEC: return kBadFormat;
    default: return kAccessDenied;  // EACCES, EPERM, EISDIR, EROFS, ELOOP, EEXIST, ...
  }
}

bool isMachineFailure(int error) {
  return error == EMFILE || error == ENFILE || error == ENOMEM || error == EIO;
}

bool PathResolver::inProtected(const ResolvedPath& resolved) const {
  if (resolved.dirFd != AT_FDCWD) return true;
  const std::string& path = protected_.host;
  if (path.empty()) return false;
  const std::size_t parentLength = resolved.nameStart > 1 ? resolved.nameStart - 1 : 1;
  return std::string_view(resolved.host).substr(0, parentLength) == path;
}

void PathResolver::protect(std::string_view directory) {
  ProtectedDirectory& guarded = protected_;
  lastCandidate_ = CandidateMemo{};
  if (guarded.fd >= 0) close(guarded.fd);
  guarded.fd = -1;
  guarded.dosText.clear();
  ResolvedPath resolved;
  if (resolve(directory, resolved) != kOk) return;
  guarded.host = resolved.host;
  // The descriptor pins the directory for the run; only an absolute DOS text
  // names it whatever the current directory is.
  const bool absolute = (directory.size() >= 3 && directory[1] == ':' &&
                         (directory[2] == '\\' || directory[2] == '/')) ||
                        (!directory.empty() && (directory[0] == '\\' || directory[0] == '/'));
  if (!absolute) return;
  guarded.fd = open(resolved.host.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (guarded.fd < 0) return;
  for (const char ch : directory) {
    guarded.dosText += ch == '/' ? '\\' : static_cast<char>(upperForNames(
                                               static_cast<unsigned char>(ch)));
  }
  if (guarded.dosText.back() != '\\') guarded.dosText += '\\';
}

Error PathResolver::hostPathOf(std::string_view dosPath, std::string& hostPath) {
  ResolvedPath resolved;
  const Error error = resolve(dosPath, resolved);
  hostPath = std::move(resolved.host);
  return error;
}

void PathResolver::hostPathsOf(std::span<const ShortString> dosPaths,
                               std::vector<std::string>& hostPaths,
                               std::vector<FileStamp>* stamps) {
  // The strings of an earlier call are reused, their room kept: no
  // allocation per path once a batch has been planned.
  hostPaths.resize(dosPaths.size());
  if (stamps != nullptr) stamps->assign(dosPaths.size(), FileStamp{});
  std::string_view lastDirectory;
  bool haveDirectory = false;
  std::string hostDirectory;
  const DirNames* names = nullptr;
  for (std::size_t i = 0; i < dosPaths.size(); ++i) {
    const std::string_view dosPath = dosPaths[i].view();
    const std::size_t split = lastSeparator(dosPath, "\\:");
    const std::string_view directory =
        split == std::string_view::npos ? std::string_view() : dosPath.substr(0, split + 1);
    const std::string_view name = dosPath.substr(directory.size());
    if (!haveDirectory || directory != lastDirectory) {
      // Once for each directory the paths pass through in turn.
      lastDirectory = directory;
      haveDirectory = true;
      names = nullptr;
      ResolvedPath resolved;
      if (resolve(directory.empty() ? std::string_view(".") : directory, resolved) == kOk) {
        hostDirectory = std::move(resolved.host);
        while (hostDirectory.size() > 1 && hostDirectory.back() == '/') hostDirectory.pop_back();
        names = names_.dirNamesOf(hostDirectory);
      }
    }
    const NamedEntry* entry = nullptr;
    CappedString<12> upper;
    if (names != nullptr && shortNameInUpper(name, upper)) entry = names->findDos(upper.view());
    std::string& out = hostPaths[i];
    if (entry != nullptr) {
      if (stamps != nullptr) (*stamps)[i] = names->stampOf(*entry);
      out.assign(hostDirectory);
      if (out.size() > 1) out += '/';
      out += entry->hostName;
      continue;
    }
    // Not in the listing as it stands: the resolution of the path whole.
    if (hostPathOf(dosPath, out) != kOk) out.clear();
  }
}

ShortString PathResolver::dosPathOf(std::string_view hostPath) {
  ShortString out;
  std::string dir;
  if (!hostPath.empty() && hostPath[0] == '/') {
    out = "C:\\";
    dir = "/";
  }
  bool first = true;
  std::size_t pos = 0;
  while (pos < hostPath.size()) {
    std::size_t end = hostPath.find('/', pos);
    if (end == std::string_view::npos) end = hostPath.size();
    const std::string_view component = hostPath.substr(pos, end - pos);
    pos = end + 1;
    if (component.empty()) continue;
    if (!first) out += '\\';
    first = false;
    const NamedEntry* entry = nullptr;
    const DirNames* names = nullptr;
    if (component != "." && component != "..") {
      names = names_.dirNamesOf(dir.empty() ? std::string(".") : dir);
      if (names != nullptr) entry = names->findHost(component);
    }
    if (entry != nullptr) {
      out += entry->dosName;
      names_.pinName(dir.empty() ? std::string(".") : dir, *names, *entry);
    } else {
      out += cp437OfUtf8(component);
    }
    if (!dir.empty() && dir.back() != '/') dir += '/';
    dir += component;
  }
  if (!first && hostPath.back() == '/') out += '\\';
  return out;
}

Error PathResolver::currentDirectory(ShortString& directory) {
  std::string cwd;
  if (!currentHostDirectory(cwd)) return kPathNotFound;
  const ShortString dos = dosPathOf(cwd);
  directory = dos.view().substr(2);  // drop "C:"
  if (directory.empty() || directory.back() != '\\') directory += '\\';
  return kOk;
}

std::vector<std::string_view> tailWords(std::string_view tail) {
  std::vector<std::string_view> words;
  std::size_t pos = 0;
  while (pos < tail.size()) {
    if (tail[pos] == ' ' || tail[pos] == '\t') {
      ++pos;
      continue;
    }
    std::size_t end = pos;
    while (end < tail.size() && tail[end] != ' ' && tail[end] != '\t') ++end;
    words.push_back(tail.substr(pos, end - pos));
    pos = end;
  }
  return words;
}

std::string PathResolver::pinsForChild(std::string_view tail) {
  std::string out;
  if (!names_.anyPinned()) return out;
  ResolvedPath directory;
  CappedString<12> upper;
  for (const std::string_view word : tailWords(tail)) {
    // Each component of the word that is a pinned name, with the directory it
    // stands in.
    std::size_t start = word.size() >= 2 && word[1] == ':' ? 2 : 0;
    while (start < word.size()) {
      std::size_t stop = start;
      while (stop < word.size() && word[stop] != '\\' && word[stop] != '/') ++stop;
      const std::string_view component = word.substr(start, stop - start);
      const std::size_t componentStart = start;
      start = stop + 1;
      if (component.empty() || component.size() > 12) continue;
      upper.clear();
      for (const char ch : component) {
        upper += static_cast<char>(upperForNames(static_cast<unsigned char>(ch)));
      }
      if (resolve(word.substr(0, componentStart), directory) != kOk || !directory.found) {
        continue;
      }
      const std::string hostName = names_.pinnedHostName(directory.host, upper.view());
      if (!hostName.empty()) {
        appendEscaped(directory.host, out);
        out += '\t';
        appendEscaped(upper.view(), out);
        out += '\t';
        appendEscaped(hostName, out);
        out += '\n';
      }
    }
  }
  return out;
}

}  // namespace korvo::host
