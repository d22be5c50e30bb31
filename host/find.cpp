// Find first / find next over a snapshot of the host directory.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <array>

#include "base/text.h"
#include "host/host.h"
#include "host/host_machine.h"

namespace korvo::host {

using namespace korvo::dos;

namespace {

// A name as DOS compares it: 8 name and 3 extension bytes, blank-padded.
using Fields = std::array<char, 11>;

void fillField(std::string_view part, char* field, std::size_t width, bool wild) {
  for (std::size_t i = 0; i < part.size() && i < width; ++i) {
    if (wild && part[i] == '*') {
      // "*" stands for the rest of its field, padding included.
      std::fill(field + i, field + width, '?');
      return;
    }
    field[i] = static_cast<char>(upperForNames(static_cast<unsigned char>(part[i])));
  }
}

Fields fieldsOf(std::string_view name, bool wild) {
  Fields fields;
  fields.fill(' ');
  if (!wild && (name == "." || name == "..")) {
    fillField(name, fields.data(), 8, false);
    return fields;
  }
  const std::size_t dot = name.find('.');
  fillField(name.substr(0, dot), fields.data(), 8, wild);
  if (dot != std::string_view::npos) fillField(name.substr(dot + 1), fields.data() + 8, 3, wild);
  return fields;
}

// "?" matches any byte, the blank padding too; so "GAME." and "*" match only
// names without an extension, whose extension field is all blanks.
bool fieldsMatch(const Fields& pattern, const Fields& name) {
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '?' && pattern[i] != name[i]) return false;
  }
  return true;
}

// The host time in local time, packed; outside 1980..2107 the nearest end.
DosDateTime packedTimeOf(time_t when) {
  struct tm local;
  if (localtime_r(&when, &local) == nullptr) return packDateTime(1980, 1, 1, 0, 0, 0);
  return packDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                      local.tm_min, local.tm_sec);
}

// Hidden, system and directory entries only pass when their bit is in the mask.
bool passesMask(std::uint8_t attr, std::uint8_t mask) {
  constexpr std::uint8_t kSpecial = kAttrHidden | kAttrSystem | kAttrDirectory;
  return (attr & kSpecial & ~mask) == 0;
}

// The entry of the host file `name` in the open directory `dirFd`; false when
// it vanished or is a link that leads nowhere.
bool describe(int dirFd, const std::string& name, DirEntry& entry) {
  struct stat info;
  if (fstatat(dirFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return false;
  bool link = false;
  if (S_ISLNK(info.st_mode)) {
    link = true;
    if (fstatat(dirFd, name.c_str(), &info, 0) != 0) return false;
  }
  entry.attr = name[0] == '.' ? kAttrHidden : 0;
  if (S_ISDIR(info.st_mode)) {
    // A link to a directory is hidden, so that the walk never follows it:
    // no cycles, no directory listed twice.
    entry.attr |= kAttrDirectory | (link ? kAttrHidden : 0);
    entry.size = 0;
  } else {
    entry.attr |= kAttrArchive;
    if ((info.st_mode & S_IWUSR) == 0 && S_ISREG(info.st_mode)) entry.attr |= kAttrReadOnly;
    entry.size = info.st_size;
  }
  entry.time = packedTimeOf(info.st_mtim.tv_sec);
  entry.hostModified =
      static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
  return true;
}

}  // namespace

bool wildcardMatches(std::string_view pattern, std::string_view name) {
  return fieldsMatch(fieldsOf(pattern, true), fieldsOf(name, false));
}

// The entries of a search, in the order find next hands them out.
Error HostMachine::snapshotOf(std::string_view pattern, std::uint8_t attrMask,
                              bool directoriesOnly, std::vector<DirEntry>& entries) {
  const std::size_t split = pattern.find_last_of("\\/:");
  const std::size_t nameAt = split == std::string_view::npos ? 0 : split + 1;
  const Fields wanted = fieldsOf(pattern.substr(nameAt), true);
  if (nameAt == pattern.size()) return kNoMoreFiles;

  thread_local ResolvedPath dir;
  if (const Error error = paths_.resolve(pattern.substr(0, nameAt), dir)) return error;
  const int dirFd = open(dir.host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) {
    if (isMachineFailure(errno)) return dosErrorOf(errno);
    return errno == EACCES ? kAccessDenied : kPathNotFound;
  }
  errno = 0;
  const DirNames* names = names_.dirNamesOf(dir.host);
  if (names == nullptr) {
    const int saved = errno;
    close(dirFd);
    return isMachineFailure(saved) ? dosErrorOf(saved) : kAccessDenied;
  }
  // One allocation each per search, whatever the size of the directory.
  // Taken in DOS name order, so the walk's order is the same on every file
  // system, with no sort of its own.
  std::vector<const NamedEntry*> matches;
  matches.reserve(names->entries.size());
  for (const std::uint32_t index : names->byDosName) {
    const NamedEntry& named = names->entries[index];
    if (fieldsMatch(wanted, fieldsOf(named.dosName.view(), false))) matches.push_back(&named);
  }
  entries.reserve(matches.size() + 2);
  // DOS lists "." and ".." first in every directory but the root.
  if (dir.host != "/" && (attrMask & kAttrDirectory) != 0) {
    for (const char* dots : {".", ".."}) {
      DirEntry item;
      item.name = dots;
      if (fieldsMatch(wanted, fieldsOf(item.name.view(), false)) && describe(dirFd, dots, item)) {
        item.attr = kAttrDirectory;
        entries.push_back(item);
      }
    }
  }
  for (const NamedEntry* named : matches) {
    // A regular file by the listing is no directory, whatever else it is.
    if (directoriesOnly && named->type == DT_REG) continue;
    DirEntry item;
    errno = 0;
    if (!describe(dirFd, named->hostName, item)) {
      // Gone meanwhile, or a link that leads nowhere: not there. A failure
      // of the machine is the search's.
      if (isMachineFailure(errno)) {
        const int saved = errno;
        close(dirFd);
        return dosErrorOf(saved);
      }
      continue;
    }
    if (!passesMask(item.attr, attrMask)) continue;
    if (directoriesOnly && (item.attr & kAttrDirectory) == 0) continue;
    item.name = named->dosName;
    entries.push_back(item);
    // Handed out: the name stays this entry's, a directory's for the run, a
    // file's until the walk has left its directory (see names.h).
    names_.pinName(dir.host, *names, *named,
                   (item.attr & kAttrDirectory) != 0 ? PinFor::kRun : PinFor::kListing);
  }
  close(dirFd);
  return kOk;
}

Error HostMachine::findFirst(std::string_view pattern, std::uint8_t attrMask, FindRecord& search,
                DirEntry& entry) {
  serviceBreak();
  search.entries.clear();
  search.next = 0;
  if (const Error error = snapshotOf(pattern, attrMask, false, search.entries)) return error;
  return findNext(search, entry);
}

Error HostMachine::findFirstDirectory(std::string_view pattern, FindRecord& search, DirEntry& entry) {
  serviceBreak();
  search.entries.clear();
  search.next = 0;
  if (const Error error = snapshotOf(pattern, kAttrDirectory, true, search.entries))
    return error;
  return findNext(search, entry);
}

Error HostMachine::findNext(FindRecord& search, DirEntry& entry) {
  serviceBreak();
  if (search.next >= search.entries.size()) return kNoMoreFiles;
  entry = search.entries[search.next++];
  return kOk;
}

}  // namespace korvo::host
