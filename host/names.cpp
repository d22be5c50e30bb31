// DOS names for host names: 8.3 validity, upper-casing, numeric-tail aliases,
// and a cache of each directory's names.

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>

#include "dos/codepage.h"
#include "host/names.h"

namespace korvo::host {

using dos::appendCp437OfUtf8;
using dos::appendUtf8OfCp437;
using dos::Unmappable;

namespace {

// Above this many directories the one used longest ago leaves the cache.
constexpr std::size_t kCacheLimit = 256;
// Past this many names the directories used longest ago leave the cache, so
// that a walk does not keep every directory it has left: the ancestors and the
// work directory, asked for at every file, stay.
constexpr std::size_t kNameBudget = 4096;
// How many lookups back a directory counts as in use and is never evicted.
constexpr std::uint64_t kRecentUses = 64;
// A listing is trusted only when the directory's time stamp is older than the
// listing by more than the file system's time stamp grain: otherwise a change
// within the same tick would leave the time stamp as it was. FAT keeps 2 s, and
// so does every file system not known here, a network one whose stamps come
// from another clock among them. The local Linux file systems below keep
// nanoseconds from the kernel's coarse clock, which lags by one timer tick at
// most (10 ms at the slowest tick rate).
constexpr std::int64_t kStampGrainNs = 2'000'000'000;
constexpr std::int64_t kFineStampGrainNs = 100'000'000;

std::int64_t stampGrainOf(const std::string& hostDir, int dirFd) {
  struct statfs info;
  const int rc = dirFd >= 0 ? fstatfs(dirFd, &info) : statfs(hostDir.c_str(), &info);
  if (rc != 0) return kStampGrainNs;
  switch (static_cast<unsigned long>(info.f_type)) {
    case 0xEF53:      // ext2, ext3, ext4
    case 0x01021994:  // tmpfs
    case 0x58465342:  // xfs
    case 0x9123683E:  // btrfs
    case 0xF2F52010:  // f2fs
      return kFineStampGrainNs;
    default:
      return kStampGrainNs;
  }
}

std::int64_t nanosOf(const timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

std::int64_t birthOf(const std::string& hostDir, int dirFd) {
  struct statx info;
  const int rc = dirFd >= 0 ? statx(dirFd, "", AT_EMPTY_PATH, STATX_BTIME, &info)
                            : statx(AT_FDCWD, hostDir.c_str(), 0, STATX_BTIME, &info);
  if (rc != 0 || (info.stx_mask & STATX_BTIME) == 0) return -1;
  return static_cast<std::int64_t>(info.stx_btime.tv_sec) * 1'000'000'000 + info.stx_btime.tv_nsec;
}

// A field of a KORVO_PINNED line, "%XX" escapes undone (paths.cpp writes them).
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string unescaped(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 &&
        hexValue(text[i + 2]) >= 0) {
      out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// The alias of `cp437Name` (a host name in code page 437, 00h for anything the
// code page lacks): valid characters of the name part, then of the extension.
void aliasParts(std::string_view cp437Name, std::string& base, std::string& ext) {
  base.clear();
  ext.clear();
  while (!cp437Name.empty() && cp437Name.front() == '.') cp437Name.remove_prefix(1);
  const std::size_t lastDot = cp437Name.rfind('.');
  const std::string_view namePart = cp437Name.substr(0, lastDot);
  const std::string_view extPart =
      lastDot == std::string_view::npos ? std::string_view() : cp437Name.substr(lastDot + 1);
  for (const char ch : namePart) {
    const unsigned char c = upperForNames(static_cast<unsigned char>(ch));
    if (isValidNameChar(c)) base += static_cast<char>(c);
  }
  for (const char ch : extPart) {
    const unsigned char c = upperForNames(static_cast<unsigned char>(ch));
    if (isValidNameChar(c) && ext.size() < 3) ext += static_cast<char>(c);
  }
}

// The host's directory records as getdents64 hands them over: inode (8),
// offset (8), record length (2), type (1), then the name, NUL-terminated
// within the record. Read by offsets, never past the record's own length.
constexpr std::size_t kRecordLengthAt = 16;
constexpr std::size_t kRecordTypeAt = 18;
constexpr std::size_t kRecordNameAt = 19;

// The first 8 bytes of `name` as one number that orders as the bytes do.
std::uint64_t prefixKey(const std::string& name) {
  std::uint64_t key = 0;
  for (std::size_t i = 0; i < 8; ++i) {
    key = key << 8 | (i < name.size() ? static_cast<unsigned char>(name[i]) : 0u);
  }
  return key;
}

// Puts the entries in the byte order of their host names. Sorted as keys of
// their first bytes and moved into place once each, which is several times
// cheaper than sorting the entries themselves: every listed name pays for it.
void sortByHostName(std::vector<NamedEntry>& entries) {
  thread_local std::vector<std::pair<std::uint64_t, std::uint32_t>> keys;
  keys.clear();
  keys.reserve(entries.size());
  for (std::uint32_t i = 0; i < entries.size(); ++i) keys.emplace_back(prefixKey(entries[i].hostName), i);
  std::sort(keys.begin(), keys.end(), [&entries](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first < b.first;
    return entries[a.second].hostName < entries[b.second].hostName;
  });
  // keys[k].second is the entry that belongs at k; each cycle of that
  // permutation is walked once, marking the places done.
  for (std::uint32_t start = 0; start < keys.size(); ++start) {
    if (keys[start].second == start) continue;
    NamedEntry held = std::move(entries[start]);
    std::uint32_t at = start;
    for (;;) {
      const std::uint32_t from = keys[at].second;
      keys[at].second = at;
      if (from == start) {
        entries[at] = std::move(held);
        break;
      }
      entries[at] = std::move(entries[from]);
      at = from;
    }
  }
}

// The indexes of `entries` in the byte order of their DOS names. A DOS name
// has at most 12 bytes and no NUL, so two numbers of its bytes order it exactly.
void orderByDosName(const std::vector<NamedEntry>& entries, std::vector<std::uint32_t>& order) {
  struct Key {
    std::uint64_t high, low;
    std::uint32_t index;
  };
  thread_local std::vector<Key> keys;
  keys.clear();
  keys.reserve(entries.size());
  for (std::uint32_t i = 0; i < entries.size(); ++i) {
    const std::string_view name = entries[i].dosName.view();
    Key key{0, 0, i};
    for (std::size_t k = 0; k < 16; ++k) {
      const std::uint64_t byte = k < name.size() ? static_cast<unsigned char>(name[k]) : 0u;
      std::uint64_t& half = k < 8 ? key.high : key.low;
      half = half << 8 | byte;
    }
    keys.push_back(key);
  }
  std::sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
    return a.high != b.high ? a.high < b.high : a.low < b.low;
  });
  order.resize(keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i) order[i] = keys[i].index;
}

// Lists through one buffer kept for the run: a directory that changes at every
// archive (the work directory) is listed again for each, without an allocation.
bool listDirectory(const std::string& hostDir, int dirFd, std::vector<NamedEntry>& entries) {
  const int fd = dirFd >= 0 ? openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                            : open(hostDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  alignas(8) thread_local char records[32768];
  std::size_t count = 0;
  for (;;) {
    const ssize_t got = getdents64(fd, records, sizeof records);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      // A listing cut short (EIO, ENOMEM) is no listing: the caller sees errno.
      const int saved = errno;
      close(fd);
      errno = saved;
      return false;
    }
    if (got == 0) break;
    for (std::size_t at = 0; at + kRecordNameAt <= static_cast<std::size_t>(got);) {
      const char* record = records + at;
      unsigned short length = 0;
      std::memcpy(&length, record + kRecordLengthAt, sizeof length);
      if (length <= kRecordNameAt || at + length > static_cast<std::size_t>(got)) break;
      at += length;
      const std::string_view name(record + kRecordNameAt,
                                  strnlen(record + kRecordNameAt, length - kRecordNameAt));
      if (name == "." || name == "..") continue;
      // The elements are reused in place, so that their names keep their room.
      if (count == entries.size()) entries.emplace_back();
      NamedEntry& entry = entries[count++];
      entry.hostName.assign(name);
      entry.dosName.clear();
      entry.type = static_cast<unsigned char>(record[kRecordTypeAt]);
    }
  }
  close(fd);
  entries.resize(count);
  sortByHostName(entries);
  return true;
}

// The DOS names handed out so far in one directory: open addressing over
// indexes into the entries, its table kept from one listing to the next.
class TakenNames {
 public:
  explicit TakenNames(const std::vector<NamedEntry>& entries) : entries_(entries) {
    std::size_t size = 16;
    while (size < entries.size() * 2) size *= 2;
    table().assign(size, kEmpty);
  }
  bool contains(std::string_view name) const {
    const std::vector<std::uint32_t>& slots = table();
    for (std::size_t i = hashOf(name) & (slots.size() - 1);; i = (i + 1) & (slots.size() - 1)) {
      if (slots[i] == kEmpty) return false;
      if (entries_[slots[i]].dosName.view() == name) return true;
    }
  }
  // The entry `index` has its DOS name now.
  void insert(std::uint32_t index) {
    std::vector<std::uint32_t>& slots = table();
    std::size_t i = hashOf(entries_[index].dosName.view()) & (slots.size() - 1);
    while (slots[i] != kEmpty) i = (i + 1) & (slots.size() - 1);
    slots[i] = index;
  }

 private:
  static constexpr std::uint32_t kEmpty = 0xFFFFFFFFu;
  static std::vector<std::uint32_t>& table() {
    thread_local std::vector<std::uint32_t> slots;
    return slots;
  }
  static std::size_t hashOf(std::string_view name) {
    std::uint32_t hash = 2166136261u;  // FNV-1a
    for (const char ch : name) hash = (hash ^ static_cast<unsigned char>(ch)) * 16777619u;
    return hash;
  }
  const std::vector<NamedEntry>& entries_;
};

}  // namespace

bool isValidNameChar(unsigned char c) {
  // A table: names are checked for every entry of every directory listed.
  static const auto valid = [] {
    std::array<bool, 256> table{};
    for (unsigned i = 0x21; i < 256; ++i) table[i] = i != 0x7F;
    for (const char* p = "\"*+,./:;<=>?[\\]|"; *p != '\0'; ++p)
      table[static_cast<unsigned char>(*p)] = false;
    return table;
  }();
  return valid[c];
}

bool isValidShortName(std::string_view name) {
  const std::size_t dot = name.find('.');
  const std::string_view base = name.substr(0, dot);
  const std::string_view ext =
      dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
  if (base.empty() || base.size() > 8 || ext.size() > 3) return false;
  if (dot != std::string_view::npos && ext.empty()) return false;
  for (const std::string_view part : {base, ext}) {
    for (const char ch : part) {
      const auto c = static_cast<unsigned char>(ch);
      if (!isValidNameChar(c) || upperForNames(c) != c) return false;
    }
  }
  return true;
}

void assignDosNames(std::vector<NamedEntry>& entries, PinnedNames* pins) {
  TakenNames taken(entries);
  thread_local std::vector<std::uint32_t> needAlias;
  needAlias.clear();
  thread_local std::string cp437;
  // Pinned names first: each goes back to its host file while that exists.
  thread_local std::vector<char> pinned;
  pinned.assign(entries.size(), 0);
  thread_local std::vector<PinnedNames::Pin*> vanished;
  vanished.clear();
  if (pins != nullptr) {
    for (PinnedNames::Pin& pin : *pins) {
      const std::string_view hostName = pins->hostOf(pin);
      const auto it = std::lower_bound(
          entries.begin(), entries.end(), hostName,
          [](const NamedEntry& entry, std::string_view key) { return entry.hostName < key; });
      const auto index = static_cast<std::uint32_t>(it - entries.begin());
      if (it != entries.end() && it->hostName == hostName && !pinned[index]) {
        it->dosName = pin.dosName;
        pinned[index] = 1;
        taken.insert(index);
      } else {
        vanished.push_back(&pin);
      }
    }
  }
  // First pass: names that are valid 8.3 names once upper-cased keep that form,
  // the earliest host name in byte order winning.
  for (std::uint32_t i = 0; i < entries.size(); ++i) {
    if (pinned[i]) continue;
    const std::string& hostName = entries[i].hostName;
    // More than 12 ASCII bytes cannot make an 8.3 name: straight to the aliases.
    if (hostName.size() > 12 &&
        std::none_of(hostName.begin(), hostName.end(),
                     [](char ch) { return static_cast<unsigned char>(ch) >= 0x80; })) {
      needAlias.push_back(i);
      continue;
    }
    cp437.clear();
    appendCp437OfUtf8(hostName, Unmappable::kMarkInvalid, cp437);
    for (char& ch : cp437) ch = static_cast<char>(upperForNames(static_cast<unsigned char>(ch)));
    if (isValidShortName(cp437) && !taken.contains(cp437)) {
      entries[i].dosName.assign(cp437);
      taken.insert(i);
    } else {
      needAlias.push_back(i);
    }
  }
  // A pinned name whose file is gone that an entry took as its own form now
  // names that entry, so that it keeps it when the old file comes back.
  for (PinnedNames::Pin* pin : vanished) {
    if (!taken.contains(pin->dosName.view())) continue;
    for (const NamedEntry& entry : entries) {
      if (entry.dosName == pin->dosName) {
        pins->setHost(*pin, entry.hostName);
        break;
      }
    }
  }
  // Second pass: numeric-tail aliases in host byte order, so the same directory
  // always gives the same aliases. The candidates depend only on the first six
  // characters and the extension, so `lastTail` remembers per such stem where
  // the count stopped: every smaller number was taken then and still is.
  // Pinned names are never handed out again, also when their file is gone.
  std::unordered_map<std::string, unsigned> lastTail;
  std::string base, ext, candidate, stem;
  for (const std::uint32_t i : needAlias) {
    cp437.clear();
    appendCp437OfUtf8(entries[i].hostName, Unmappable::kMarkInvalid, cp437);
    aliasParts(cp437, base, ext);
    stem.assign(base, 0, 6);
    stem += '.';
    stem += ext;
    unsigned& n = lastTail[stem];
    for (;;) {
      ++n;
      const std::string tail = "~" + std::to_string(n);
      candidate.assign(base, 0, 8 - std::min<std::size_t>(tail.size(), 8));
      candidate += tail;
      if (!ext.empty()) {
        candidate += '.';
        candidate += ext;
      }
      if (!taken.contains(candidate) && (pins == nullptr || !pins->contains(candidate))) break;
    }
    entries[i].dosName.assign(candidate);
    taken.insert(i);
  }
}

std::int64_t NameCache::realTime() {
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  return nanosOf(now);
}

NameCache::NameCache(Clock now) : now_(now) {
  // The pins a parent handed over for the paths of this program's command tail.
  const char* value = std::getenv(kPinnedVariable);
  if (value == nullptr) return;
  std::string_view rest(value);
  while (!rest.empty()) {
    const std::size_t end = std::min(rest.find('\n'), rest.size());
    const std::string_view line = rest.substr(0, end);
    rest.remove_prefix(std::min(end + 1, rest.size()));
    const std::size_t tab1 = line.find('\t');
    const std::size_t tab2 = tab1 == std::string_view::npos ? tab1 : line.find('\t', tab1 + 1);
    if (tab2 == std::string_view::npos) continue;
    const std::string dosName = unescaped(line.substr(tab1 + 1, tab2 - tab1 - 1));
    if (dosName.empty() || dosName.size() > 12) continue;
    addPin(unescaped(line.substr(0, tab1)), dosName, unescaped(line.substr(tab2 + 1)), nullptr,
           PinFor::kRun);
  }
}

void NameCache::addPin(const std::string& hostDir, std::string_view dosName,
                       const std::string& hostName, const struct stat* known, PinFor kept) {
  struct stat info;
  if (known != nullptr) {
    info = *known;
  } else if (stat(hostDir.c_str(), &info) != 0) {
    return;
  }
  const auto [table, made] = pins_.try_emplace(DirKey{info.st_dev, info.st_ino});
  if (made) table->second.birth = birthOf(hostDir, -1);
  table->second.names.insert(dosName, hostName, kept);
}

void NameCache::pinName(const std::string& hostDir, const DirNames& names,
                        const NamedEntry& entry, PinFor kept) {
  const std::string_view dosName = entry.dosName.view();
  if (entry.hostName == dosName) return;
  thread_local std::string utf8;
  utf8.clear();
  appendUtf8OfCp437(dosName, utf8);
  if (entry.hostName == utf8) return;
  struct stat known{};
  known.st_dev = names.dev;
  known.st_ino = names.ino;
  if (kept == PinFor::kListing) {
    const DirKey key{names.dev, names.ino};
    if (key != searched_) {
      // The walk has taken the files of the directory searched before: its
      // pins go now if its listing has left the cache already.
      const DirKey before = searched_;
      searched_ = key;
      if (slots_.find(before) == slots_.end()) releaseListed(before);
    }
  }
  addPin(hostDir, dosName, entry.hostName, &known, kept);
}

std::string NameCache::pinnedHostName(const std::string& hostDir,
                                      std::string_view dosName) const {
  if (pins_.empty()) return {};
  struct stat info;
  if (stat(hostDir.c_str(), &info) != 0) return {};
  const auto table = pins_.find(DirKey{info.st_dev, info.st_ino});
  if (table == pins_.end()) return {};
  const PinnedNames::Pin* pin = table->second.names.find(dosName);
  return pin == nullptr ? std::string() : std::string(table->second.names.hostOf(*pin));
}

void NameCache::claimPinnedName(const std::string& parent, std::string_view hostName) {
  if (pins_.empty()) return;
  struct stat info;
  if (stat(parent.c_str(), &info) != 0) return;
  const auto table = pins_.find(DirKey{info.st_dev, info.st_ino});
  if (table == pins_.end()) return;
  thread_local std::string dosName;
  dosName.clear();
  appendCp437OfUtf8(hostName, Unmappable::kMarkInvalid, dosName);
  for (char& ch : dosName) ch = static_cast<char>(upperForNames(static_cast<unsigned char>(ch)));
  PinnedNames& names = table->second.names;
  if (PinnedNames::Pin* pin = names.find(dosName)) names.setHost(*pin, hostName);
}

bool NameCache::pinnedIn(const struct stat& dirInfo, std::string_view dosName) const {
  if (pins_.empty()) return false;
  const auto table = pins_.find(DirKey{dirInfo.st_dev, dirInfo.st_ino});
  return table != pins_.end() && table->second.names.contains(dosName);
}

std::size_t NameCache::pinCount() const {
  std::size_t count = 0;
  for (const auto& [unused, table] : pins_) count += table.names.size();
  return count;
}

void NameCache::releaseListed(const DirKey& key) {
  if (const auto pinned = pins_.find(key); pinned != pins_.end()) {
    pinned->second.names.releaseListed();
    if (pinned->second.names.empty()) pins_.erase(pinned);
  }
}

void NameCache::evict(std::map<DirKey, CacheSlot>::iterator slot) {
  // The files of the directory searched last are the walk's still: their
  // pins stay until it searches another.
  if (slot->first != searched_) releaseListed(slot->first);
  slots_.erase(slot);
}

std::size_t PinnedNames::slotOf(std::string_view dosName) const {
  std::uint32_t hash = 2166136261u;  // FNV-1a
  for (const char ch : dosName) hash = (hash ^ static_cast<unsigned char>(ch)) * 16777619u;
  std::size_t i = hash & (slots_.size() - 1);
  while (slots_[i] != kFree && pins_[slots_[i]].dosName.view() != dosName) {
    i = (i + 1) & (slots_.size() - 1);
  }
  return i;
}

const PinnedNames::Pin* PinnedNames::find(std::string_view dosName) const {
  if (slots_.empty()) return nullptr;
  const std::uint32_t index = slots_[slotOf(dosName)];
  return index == kFree ? nullptr : &pins_[index];
}

PinnedNames::Pin* PinnedNames::find(std::string_view dosName) {
  return const_cast<Pin*>(std::as_const(*this).find(dosName));
}

void PinnedNames::insert(std::string_view dosName, std::string_view hostName, PinFor kept) {
  if (Pin* pin = find(dosName)) {
    if (kept == PinFor::kRun && pin->kept != PinFor::kRun) {
      pin->kept = PinFor::kRun;
      --listed_;
    }
    return;
  }
  if ((pins_.size() + 1) * 2 > slots_.size()) {
    // Twice the room, the index built anew: growth is geometric, so pinning
    // costs no allocation per name.
    slots_.assign(std::max<std::size_t>(16, slots_.size() * 2), kFree);
    for (std::uint32_t k = 0; k < pins_.size(); ++k) slots_[slotOf(pins_[k].dosName.view())] = k;
  }
  const std::size_t slot = slotOf(dosName);
  pins_.emplace_back();
  pins_.back().dosName.assign(dosName);
  pins_.back().kept = kept;
  if (kept == PinFor::kListing) ++listed_;
  setHost(pins_.back(), hostName);
  slots_[slot] = static_cast<std::uint32_t>(pins_.size() - 1);
}

void PinnedNames::releaseListed() {
  if (listed_ == 0) return;
  PinnedNames kept;
  for (const Pin& pin : pins_)
    if (pin.kept == PinFor::kRun) kept.insert(pin.dosName.view(), hostOf(pin), PinFor::kRun);
  *this = std::move(kept);
}

void PinnedNames::setHost(Pin& pin, std::string_view hostName) {
  if (hostName.empty()) {
    pin.hostAt = 0;
    pin.hostLength = 0;
    return;
  }
  // A host name replaced stays in the store: that happens only when a file
  // is created under a name whose file is gone.
  pin.hostAt = static_cast<std::uint32_t>(hosts_.size());
  pin.hostLength = static_cast<std::uint16_t>(hostName.size());
  hosts_.append(hostName);
}

const NamedEntry* DirNames::findDos(std::string_view dosName) const {
  const auto it = std::lower_bound(
      byDosName.begin(), byDosName.end(), dosName,
      [this](std::uint32_t index, std::string_view key) { return entries[index].dosName.view() < key; });
  if (it == byDosName.end() || entries[*it].dosName.view() != dosName) return nullptr;
  return &entries[*it];
}

const NamedEntry* DirNames::findHost(std::string_view hostName) const {
  const auto it = std::lower_bound(
      entries.begin(), entries.end(), hostName,
      [](const NamedEntry& entry, std::string_view key) { return entry.hostName < key; });
  if (it == entries.end() || it->hostName != hostName) return nullptr;
  return &*it;
}

const DirNames* NameCache::dirNamesOf(const std::string& hostDir, bool mayList,
                                      const struct stat* known, int dirFd) {
  struct stat info;
  if (known != nullptr) {
    info = *known;
  } else if (stat(hostDir.c_str(), &info) != 0) {
    return nullptr;
  }
  if (!S_ISDIR(info.st_mode)) return nullptr;
  auto& slots = slots_;
  const DirKey key{info.st_dev, info.st_ino};
  const std::int64_t mtime = nanosOf(info.st_mtim);
  const std::int64_t ctime = nanosOf(info.st_ctim);
  auto it = slots.find(key);
  if (it != slots.end() && it->second.trusted && it->second.mtime == mtime &&
      it->second.ctime == ctime) {
    it->second.lastUse = ++useClock_;
    return &it->second.names;
  }
  if (!mayList) return nullptr;
  if (it == slots.end()) {
    // Full: the directory used longest ago leaves, never one still in use (a
    // caller may hold the names of one it was given a few lookups back).
    if (slots.size() >= kCacheLimit) {
      auto oldest = slots.end();
      for (auto other = slots.begin(); other != slots.end(); ++other) {
        if (other->second.lastUse + kRecentUses > useClock_) continue;
        if (oldest == slots.end() || other->second.lastUse < oldest->second.lastUse) oldest = other;
      }
      if (oldest != slots.end()) evict(oldest);
    }
    it = slots.emplace(key, CacheSlot{}).first;
  }
  CacheSlot& slot = it->second;
  const std::int64_t now = now_();
  slot.names.stamps.clear();  // no search has seen the files of this listing
  if (!listDirectory(hostDir, dirFd, slot.names.entries)) {
    const int saved = errno;
    slots.erase(it);
    errno = saved;
    return nullptr;
  }
  PinnedNames* pins = nullptr;
  auto& tables = pins_;
  if (const auto pinned = tables.find(key); pinned != tables.end()) {
    // Pins of a removed directory do not pass to a new one with its inode.
    if (pinned->second.birth == birthOf(hostDir, dirFd)) {
      pins = &pinned->second.names;
    } else {
      tables.erase(pinned);
    }
  }
  assignDosNames(slot.names.entries, pins);
  orderByDosName(slot.names.entries, slot.names.byDosName);
  slot.names.dev = key.first;
  slot.names.ino = key.second;
  slot.mtime = mtime;
  slot.ctime = ctime;
  slot.trusted = now - std::max(mtime, ctime) > stampGrainOf(hostDir, dirFd);
  slot.lastUse = ++useClock_;
  std::size_t names = 0;
  for (const auto& [unused, other] : slots) names += other.names.entries.size();
  // A directory used in the last few lookups stays whatever its size: the
  // directory being walked and its ancestors are asked for at every file, and
  // listing a large one again for each file would make the walk quadratic.
  while (names > kNameBudget && slots.size() > 1) {
    auto oldest = slots.end();
    for (auto other = slots.begin(); other != slots.end(); ++other) {
      if (other == it || other->second.lastUse + kRecentUses > useClock_) continue;
      if (oldest == slots.end() || other->second.lastUse < oldest->second.lastUse) oldest = other;
    }
    if (oldest == slots.end()) break;
    names -= oldest->second.names.entries.size();
    evict(oldest);
  }
  return &slot.names;
}

}  // namespace korvo::host
