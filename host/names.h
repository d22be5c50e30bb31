// DOS names of host directories: the 8.3 rules, the assignment of a name to
// every host name of a directory, and the run's name cache.
//
// NameCache keeps the listings of the directories looked at (each trusted
// while the directory's time stamps stand unchanged, and evicted by use once
// the names in them pass a budget) and the names handed out per directory
// (the pins). A name handed out keeps naming its file: a later listing of a
// changed directory gives the pinned names to their files first. The pins of
// the files a directory search handed out are released with the directory's
// listing once the cache evicts it and a search has handed out the files of
// another: the walk takes every file of a directory before it searches the
// next, and holds no DOS path into it afterwards, so that the pins stay flat
// in the number of archives. A name handed out in any other way (a
// directory, a path of the command line) stays pinned for the run. One per
// run, owned by the HostMachine; used from the run's thread only (the
// read-ahead workers read archives by host path).
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/file_stamp.h"
#include "base/short_string.h"

namespace korvo::host {

// The upper-casing that gives host files their DOS names, of one code page 437
// byte: a to z and the accented letters
// whose capital the code page holds (ü, é, ä, å, ç, æ, ö, ñ). A table, inline:
// names are compared and cased several times per archive.
inline unsigned char upperForNames(unsigned char c) {
  static constexpr std::array<unsigned char, 256> kUpper = [] {
    std::array<unsigned char, 256> table{};
    for (unsigned i = 0; i < 256; ++i) table[i] = static_cast<unsigned char>(i);
    for (unsigned i = 'a'; i <= 'z'; ++i) table[i] = static_cast<unsigned char>(i - 'a' + 'A');
    constexpr unsigned char kAccented[][2] = {{0x81, 0x9A}, {0x82, 0x90}, {0x84, 0x8E},
                                              {0x86, 0x8F}, {0x87, 0x80}, {0x91, 0x92},
                                              {0x94, 0x99}, {0xA4, 0xA5}};
    for (const auto& pair : kAccented) table[pair[0]] = pair[1];
    return table;
  }();
  return kUpper[c];
}
// True for an upper-case 8.3 name: 1 to 8 valid characters, optionally a dot
// and 1 to 3 more. Blanks, control bytes and "*+,./:;<=>?[\]|" are not valid.
bool isValidShortName(std::string_view name);
// True for a character that an 8.3 name may hold.
bool isValidNameChar(unsigned char c);

// True when the DOS name `name` matches the 8.3 wildcard `pattern` ("*.ZIP",
// "GAME.?", "*."), compared as DOS does on the blank-padded 8+3 fields.
bool wildcardMatches(std::string_view pattern, std::string_view name);

// One entry of a host directory with the name DOS knows it by.
struct NamedEntry {
  std::string hostName;
  CappedString<12> dosName;
  unsigned char type = 0;  // DT_DIR, DT_REG, DT_LNK, ... as the listing gave it
};

// The DOS names of one host directory, in the byte order of the host names.
struct DirNames {
  std::vector<NamedEntry> entries;
  std::vector<std::uint32_t> byDosName;  // indexes into entries, by DOS name
  dev_t dev = 0;                         // the directory listed
  ino_t ino = 0;
  const NamedEntry* findDos(std::string_view dosName) const;
  const NamedEntry* findHost(std::string_view hostName) const;

  // What the last directory search's stat of an entry's file gave (of a link:
  // of what it leads to); unknown until a search of this listing stats it. A
  // planned read is checked against it (hostPathsOf). Kept beside the
  // entries, by index, so that a listing no search stats pays nothing.
  FileStamp stampOf(const NamedEntry& entry) const {
    const auto index = static_cast<std::size_t>(&entry - entries.data());
    return index < stamps.size() ? stamps[index] : FileStamp{};
  }
  void noteStamp(const NamedEntry& entry, const FileStamp& stamp) const {
    const auto index = static_cast<std::size_t>(&entry - entries.data());
    if (stamps.size() < entries.size()) stamps.resize(entries.size());
    stamps[index] = stamp;
  }
  mutable std::vector<FileStamp> stamps;  // cleared whenever the directory is listed again
};

// How long a name handed out stays pinned.
enum class PinFor : std::uint8_t {
  kRun,      // for the run
  kListing,  // until the walk has left its directory (a file a search handed out)
};

// The DOS names handed out in one directory, DOS name to host name. Only names
// that differ from their host names are pinned: a host name that is its own
// DOS name already keeps it whatever is added. Held in one array with an
// open-addressing index and one store of the host names, so that pinning a
// name costs no allocation of its own and about 40 bytes.
class PinnedNames {
 public:
  struct Pin {
    CappedString<12> dosName;
    PinFor kept = PinFor::kRun;
    std::uint16_t hostLength = 0;  // the host name, in the table's own store
    std::uint32_t hostAt = 0;
  };
  // The pin of `dosName`; nullptr when it is not pinned.
  Pin* find(std::string_view dosName);
  const Pin* find(std::string_view dosName) const;
  bool contains(std::string_view dosName) const { return find(dosName) != nullptr; }
  // Pins `dosName` to `hostName` unless it is pinned already; a pin for the
  // run makes one of the same name kept for the run as well.
  void insert(std::string_view dosName, std::string_view hostName, PinFor kept = PinFor::kRun);
  // The host name of `pin`, valid until the next insert or setHost.
  std::string_view hostOf(const Pin& pin) const {
    return std::string_view(hosts_).substr(pin.hostAt, pin.hostLength);
  }
  void setHost(Pin& pin, std::string_view hostName);
  // Drops the pins kept only for the walk (PinFor::kListing), and the room they took.
  void releaseListed();
  bool empty() const { return pins_.empty(); }
  std::size_t size() const { return pins_.size(); }
  std::vector<Pin>::iterator begin() { return pins_.begin(); }
  std::vector<Pin>::iterator end() { return pins_.end(); }
  std::vector<Pin>::const_iterator begin() const { return pins_.begin(); }
  std::vector<Pin>::const_iterator end() const { return pins_.end(); }

 private:
  std::size_t slotOf(std::string_view dosName) const;
  std::vector<Pin> pins_;
  std::vector<std::uint32_t> slots_;  // indexes into pins_, kFree where unused
  std::string hosts_;                 // the host names, one after the other
  std::size_t listed_ = 0;            // pins kept only for the walk
  static constexpr std::uint32_t kFree = 0xFFFFFFFFu;
};

// Gives every host name (sorted in byte order) its DOS name. A name pinned to
// a host name present is that entry's; the others get their own upper-case
// form when that is a valid 8.3 name not taken earlier, else a numeric-tail
// alias that is neither taken nor pinned. A pinned name whose host file is
// gone goes only to an entry whose own form it is, and is pinned to it then.
void assignDosNames(std::vector<NamedEntry>& entries, PinnedNames* pins = nullptr);

// A child resolves the DOS paths of its command tail itself, with a name cache
// of its own: the pins those paths pass through go with it in the environment
// variable of this name, one "directory TAB DOS name TAB host name" a line.
inline constexpr char kPinnedVariable[] = "KORVO_PINNED";

class NameCache {
 public:
  // The wall clock in nanoseconds since 1970, which a listing is stamped with.
  using Clock = std::int64_t (*)();
  static std::int64_t realTime();

  // Starts with the pins a parent handed over in KORVO_PINNED.
  explicit NameCache(Clock now = &realTime);
  NameCache(const NameCache&) = delete;
  NameCache& operator=(const NameCache&) = delete;

  // The names of the host directory `hostDir`, from the cache while the
  // directory is unchanged. nullptr when it cannot be listed, or, without
  // `mayList`, when no trusted listing is cached. The names stay valid while
  // the directory is among those of the last 64 lookups (the cache evicts no
  // other). `known`, when given, is a stat of `hostDir` just taken, which
  // saves another; `dirFd`, when given, is an open descriptor of it, listed
  // instead of the path.
  const DirNames* dirNamesOf(const std::string& hostDir, bool mayList = true,
                             const struct stat* known = nullptr, int dirFd = -1);

  // `entry` of the listing `names` of `hostDir` has been handed out: its DOS
  // name names that host file from now on, for as long as `kept` says.
  void pinName(const std::string& hostDir, const DirNames& names, const NamedEntry& entry,
               PinFor kept = PinFor::kRun);
  // A file just created (or renamed) as `hostName` in the host directory
  // `parent` under a DOS name that is pinned to a file gone meanwhile: the
  // name is the new file's from now on.
  void claimPinnedName(const std::string& parent, std::string_view hostName);
  // The pinned name `dosName` of the host directory `hostDir`: its host name,
  // empty when the name is not pinned there.
  std::string pinnedHostName(const std::string& hostDir, std::string_view dosName) const;
  // True when `dosName` is pinned in the directory `dirInfo` is a stat of (to
  // a host name other than itself, so that the entry of that exact host name
  // need not be the one the name means).
  bool pinnedIn(const struct stat& dirInfo, std::string_view dosName) const;
  bool anyPinned() const { return !pins_.empty(); }
  // How many names are pinned, in all directories.
  std::size_t pinCount() const;

 private:
  using DirKey = std::pair<dev_t, ino_t>;
  struct CacheSlot {
    // A directory is unchanged while both stamps are. The change time is the
    // kernel's own: unlike the modification time it cannot be set back, so a
    // directory whose stamp a program restored, or a new directory that got
    // the inode of a removed one and a preserved stamp, is never taken for the
    // old.
    std::int64_t mtime = 0;
    std::int64_t ctime = 0;
    bool trusted = false;
    std::uint64_t lastUse = 0;
    DirNames names;
  };
  // The names handed out per directory. A directory is told from a new one
  // that got its inode by its birth time, where the file system keeps one
  // (-1 else).
  struct DirPins {
    std::int64_t birth = -1;
    PinnedNames names;
  };

  void addPin(const std::string& hostDir, std::string_view dosName, const std::string& hostName,
              const struct stat* known, PinFor kept);
  // The listing of `slot` leaves the cache, and with it the pins kept for it
  // (unless its files are the ones a search handed out last).
  void evict(std::map<DirKey, CacheSlot>::iterator slot);
  void releaseListed(const DirKey& key);

  Clock now_;
  std::uint64_t useClock_ = 0;
  std::map<DirKey, CacheSlot> slots_;
  std::map<DirKey, DirPins> pins_;
  // The directory whose files a search handed out last: the walk's.
  DirKey searched_{0, 0};
};

}  // namespace korvo::host
