// Find first / find next over a snapshot of the host directory.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <system_error>
#include <thread>
#include <vector>

#include "base/signals_blocked.h"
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

// The stat of the host file `name` in the open directory `dirFd`, through a
// link to what it leads to (`link` says it was one); false, errno set, when
// it vanished or is a link that leads nowhere.
bool statEntry(int dirFd, const char* name, struct stat& info, bool& link) {
  link = false;
  if (fstatat(dirFd, name, &info, AT_SYMLINK_NOFOLLOW) != 0) return false;
  if (S_ISLNK(info.st_mode)) {
    link = true;
    if (fstatat(dirFd, name, &info, 0) != 0) return false;
  }
  return true;
}

// The entry of the host file `name` by its stat's mode, size and
// modification time.
void fillEntry(mode_t mode, std::int64_t size, std::int64_t seconds, std::int32_t nanoseconds,
               bool link, std::string_view name, DirEntry& entry) {
  entry.attr = name[0] == '.' ? kAttrHidden : 0;
  if (S_ISDIR(mode)) {
    // A link to a directory is hidden, so that the walk never follows it:
    // no cycles, no directory listed twice.
    entry.attr |= kAttrDirectory | (link ? kAttrHidden : 0);
    entry.size = 0;
  } else {
    entry.attr |= kAttrArchive;
    if ((mode & S_IWUSR) == 0 && S_ISREG(mode)) entry.attr |= kAttrReadOnly;
    entry.size = size;
  }
  entry.time = packedTimeOf(static_cast<time_t>(seconds));
  entry.hostModified = seconds * 1000000000 + nanoseconds;
}

bool describe(int dirFd, const std::string& name, DirEntry& entry) {
  struct stat info;
  bool link = false;
  if (!statEntry(dirFd, name.c_str(), info, link)) return false;
  fillEntry(info.st_mode, info.st_size, info.st_mtim.tv_sec,
            static_cast<std::int32_t>(info.st_mtim.tv_nsec), link, name, entry);
  return true;
}

// What the stat of one listed file gave, as much as its entry takes.
struct StatResult {
  FileStamp stamp;
  mode_t mode;
  int error;  // 0: taken
  bool link;
};

// Files a listing thread stats at a time, and the fewest per helper thread:
// below that a thread costs more than it takes off (a stat of a file in the
// page cache costs 1 to 2.5 µs here, a thread's start and end about 30). A
// directory of 1,000 gets three, one of 2,000 or more seven: with three, the
// run's own thread still made a third of the stats of 20,000 long names.
constexpr std::size_t kStatChunk = 32;
constexpr std::size_t kFilesPerHelper = 256;
constexpr unsigned kMostHelpers = 7;

// The stats of `named` (each entry's host name in `dirFd`) into `results`, on
// this thread and up to `threads` - 1 helpers for a long list. Only the
// system's stat is called off this thread; the results are this thread's to
// read in order.
void statAll(int dirFd, const std::vector<const NamedEntry*>& named, unsigned threads,
             std::vector<StatResult>& results) {
  results.resize(named.size());
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    for (;;) {
      const std::size_t from = next.fetch_add(kStatChunk, std::memory_order_relaxed);
      if (from >= named.size()) return;
      const std::size_t to = std::min(named.size(), from + kStatChunk);
      for (std::size_t i = from; i < to; ++i) {
        StatResult& result = results[i];
        struct stat info;
        errno = 0;
        if (statEntry(dirFd, named[i]->hostName.c_str(), info, result.link)) {
          result.error = 0;
          result.stamp = FileStamp::of(info);
          result.mode = info.st_mode;
        } else {
          result.error = errno != 0 ? errno : ENOENT;
        }
      }
    }
  };
  const std::size_t wanted = std::min<std::size_t>(
      {threads > 0 ? threads - 1 : 0, kMostHelpers, named.size() / kFilesPerHelper});
  std::vector<std::thread> helpers;
  if (wanted > 0) {
    const AllSignalsBlocked blocked;
    try {
      helpers.reserve(wanted);
      for (std::size_t i = 0; i < wanted; ++i) helpers.emplace_back(work);
    } catch (const std::system_error&) {
      // No more threads to be had: this one stats what is left.
    }
  }
  work();
  for (std::thread& helper : helpers) helper.join();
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
  // A regular file by the listing is no directory, whatever else it is.
  if (directoriesOnly)
    std::erase_if(matches, [](const NamedEntry* named) { return named->type == DT_REG; });
  // Stat in parallel for a long listing; taken in order here, as one by one.
  thread_local std::vector<StatResult> stats;
  statAll(dirFd, matches, listingThreads_, stats);
  for (std::size_t i = 0; i < matches.size(); ++i) {
    const NamedEntry* named = matches[i];
    const StatResult& stat = stats[i];
    names->noteStamp(*named, stat.error == 0 ? stat.stamp : FileStamp{});
    if (stat.error != 0) {
      // Gone meanwhile, or a link that leads nowhere: not there. A failure
      // of the machine is the search's.
      if (isMachineFailure(stat.error)) {
        close(dirFd);
        return dosErrorOf(stat.error);
      }
      continue;
    }
    DirEntry item;
    fillEntry(stat.mode, stat.stamp.size, stat.stamp.modifiedSeconds,
              stat.stamp.modifiedNanoseconds, stat.link, named->hostName, item);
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
