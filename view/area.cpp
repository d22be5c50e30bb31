/*
 * Turns a parsed list into an area of entries and then ties their DOS names to files on the host.
 * areaOf comes first: it splits the search specification and gives each entry its directory
 * relative to the searched one. searchedHostDirectory walks the searched directory on disk, and
 * findHostNames takes such a host directory as its root and fills in host names and directories.
 * Both look names up through DosListing, which holds one directory under its DOS names and settles
 * aliases by size, date and time. Names are compared in code page 437 and upper case, so host
 * names are converted before any comparison.
 */
#include "view/area.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <map>
#include <memory>
#include <system_error>

#include "base/path_parts.h"
#include "dos/codepage.h"
#include "view/cp437.h"

namespace korvo::view {
namespace {

namespace fs = std::filesystem;

// Code page 437's letters in upper case, as DOS upper-cases a name: ASCII and
// the accented letters that have a capital in the code page.
char upper(char c) {
  static constexpr std::pair<unsigned char, unsigned char> kCapitals[] = {
      {0x81, 0x9A}, {0x82, 0x90}, {0x84, 0x8E}, {0x86, 0x8F}, {0x87, 0x80},
      {0x91, 0x92}, {0x94, 0x99}, {0xA4, 0xA5},
  };
  if (c >= 'a' && c <= 'z') return static_cast<char>(c - 'a' + 'A');
  for (const auto& [small, capital] : kCapitals) {
    // The cast matters where char is signed: a byte such as 0x81 would be negative there and equal
    // no table entry.
    if (static_cast<unsigned char>(c) == small) return static_cast<char>(capital);
  }
  return c;
}

std::string upperText(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = upper(c);
  return out;
}

bool validNameChar(char c) {
  const auto b = static_cast<unsigned char>(c);
  if (b <= 0x20) return false;
  // The dot is among the refused characters, so a name with a dot left over in its stem or
  // extension is no short name.
  return std::string_view("\"*+,./:;<=>?[\\]|").find(c) == std::string_view::npos;
}

// A host name (UTF-8) in code page 437 and upper case, as DOS would see it.
std::string dosFormOf(const std::string& hostName) {
  std::string cp437;
  dos::appendCp437OfUtf8(hostName, dos::Unmappable::kMarkInvalid, cp437);
  // Upper-casing comes after the conversion because upper() works on single code page 437 bytes,
  // not on UTF-8 sequences.
  return upperText(cp437);
}

bool isShortName(std::string_view name) {
  const NameParts parts = splitName(name);
  const std::string_view base = parts.stem;
  std::string_view ext = parts.extension;
  // The extension comes with its dot, which must go before the length limit of 3 and the character
  // test are applied.
  if (!ext.empty()) ext.remove_prefix(1);
  if (base.empty() || base.size() > 8 || ext.size() > 3) return false;
  return std::all_of(base.begin(), base.end(), validNameChar) &&
         std::all_of(ext.begin(), ext.end(), validNameChar);
}

// What an alias keeps of a host name: the valid characters of the name part
// (blanks and extra dots dropped) and the first three of the extension.
struct AliasParts {
  std::string base, extension;
};

// The base is kept at full length, since an alias is matched as a prefix of it: "COMMANDER KEEN
// 4.ZIP" gives "COMMANDERKEEN4" and "ZIP". A name whose last dot is its first character has no
// extension; the dot itself is dropped as an invalid character.
AliasParts aliasPartsOf(const std::string& dosForm) {
  const std::size_t dot = dosForm.rfind('.');
  const std::string name = dot == std::string::npos || dot == 0 ? dosForm : dosForm.substr(0, dot);
  AliasParts parts;
  for (const char c : name) {
    if (validNameChar(c)) parts.base += c;
  }
  if (dot != std::string::npos && dot != 0) {
    for (const char c : dosForm.substr(dot + 1)) {
      if (validNameChar(c) && parts.extension.size() < 3) parts.extension += c;
    }
  }
  return parts;
}

// NAME~N.EXT: the parts an alias was made of; none for another name.
std::optional<AliasParts> aliasOf(std::string_view dosName) {
  const std::size_t tilde = dosName.find('~');
  if (tilde == std::string_view::npos || tilde == 0) return std::nullopt;
  const std::size_t dot = dosName.find('.', tilde);
  // Without a dot after the tilde, `dot` is npos and the count is far larger than the rest of the
  // name; substr then stops at the end. "COMMAN~1.ZIP" gives the number "1", base "COMMAN" and
  // extension "ZIP".
  const std::string_view number = dosName.substr(tilde + 1, dot - tilde - 1);
  if (number.empty() || !std::all_of(number.begin(), number.end(),
                                     [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  return AliasParts{std::string(dosName.substr(0, tilde)),
                    dot == std::string_view::npos ? "" : std::string(dosName.substr(dot + 1))};
}

// What an alias is told apart by: the kind of file, its size, its
// modification time as a list shows it (dd.mm.yy and hh:mm, local time).
struct FileFacts {
  bool directory = false, regular = false;
  std::int64_t size = -1;
  std::string date, time;
};

// Anything but a regular file returns early with size -1 and no date or time; only its kind can
// tell it apart.
FileFacts factsOf(const fs::directory_entry& entry) {
  FileFacts facts;
  std::error_code error;
  const fs::file_status status = entry.status(error);
  facts.directory = fs::is_directory(status);
  facts.regular = fs::is_regular_file(status);
  if (!facts.regular) return facts;
  facts.size = static_cast<std::int64_t>(entry.file_size(error));
  const auto written = entry.last_write_time(error);
  if (error) return facts;
  // The file clock's epoch depends on the library, so the time goes through to_sys before it
  // becomes a time_t.
  const std::time_t seconds = std::chrono::system_clock::to_time_t(
      std::chrono::time_point_cast<std::chrono::system_clock::duration>(
          std::chrono::file_clock::to_sys(written)));
  std::tm local{};
  // The broken-down time is local and the text made from it ends at the minute, so files written
  // within the same minute look alike here.
  localtime_r(&seconds, &local);
  char date[16], time[8];
  (void)std::strftime(date, sizeof date, "%d.%m.%y", &local);
  (void)std::strftime(time, sizeof time, "%H:%M", &local);
  facts.date = date;
  facts.time = time;
  return facts;
}

// One host directory as DOS names see it.
class DosListing {
 public:
  explicit DosListing(const fs::path& directory) {
    std::error_code error;
    std::vector<fs::directory_entry> all;
    // With the error code, a directory that cannot be opened yields no entries: the listing is
    // empty and every find fails.
    for (const fs::directory_entry& entry : fs::directory_iterator(directory, error)) {
      all.push_back(entry);
    }
    // Host names in byte order: of two that give one DOS name the first keeps it.
    std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) {
      return a.path().filename().string() < b.path().filename().string();
    });
    for (const fs::directory_entry& entry : all) {
      const std::string name = entry.path().filename().string();
      const std::string dos = dosFormOf(name);
      // "README.TXT" sorts before "readme.txt" in byte order and takes the direct name. The second
      // one goes to the aliased files, where a name like README~1.TXT can still reach it.
      if (isShortName(dos) && !direct_.contains(dos)) {
        direct_.emplace(dos, entry);
      } else {
        aliased_.push_back({entry, aliasPartsOf(dos), std::nullopt, false});
      }
    }
  }

  // The host entry behind `dosName`; `fits` tells an alias's candidates apart
  // by their FileFacts, each read from the disk once.
  template <typename Fits>
  std::optional<fs::directory_entry> find(const std::string& dosName, Fits fits) {
    // `dosName` must be in upper case already, as the keys are. A host file really named like an
    // alias is found here, before the name is read as one. `fits` is not asked for a direct hit,
    // so a caller that needs a certain kind must check it.
    if (const auto found = direct_.find(dosName); found != direct_.end()) return found->second;
    const std::optional<AliasParts> alias = aliasOf(dosName);
    if (!alias) return std::nullopt;
    Aliased* match = nullptr;
    for (Aliased& candidate : aliased_) {
      // The alias's base need only begin the candidate's, as COMMAN begins COMMANDERKEEN4, but the
      // extensions must be equal. These tests come before the facts are read, which spares the
      // disk for files whose names rule them out.
      if (candidate.claimed || !candidate.parts.base.starts_with(alias->base) ||
          candidate.parts.extension != alias->extension) {
        continue;
      }
      if (!candidate.facts) candidate.facts = factsOf(candidate.entry);
      if (!fits(*candidate.facts)) continue;
      if (match) return std::nullopt;  // two files would do: the DOS name stays
      match = &candidate;
    }
    if (!match) return std::nullopt;
    // A listing hands out each aliased file at most once, so two entries of a list cannot end up
    // with the same one.
    match->claimed = true;
    return match->entry;
  }

 private:
  struct Aliased {
    fs::directory_entry entry;
    AliasParts parts;
    std::optional<FileFacts> facts;
    bool claimed;  // an entry of the list has it
  };
  std::map<std::string, fs::directory_entry> direct_;
  std::vector<Aliased> aliased_;
};

// Empty pieces are skipped, so leading, doubled and trailing backslashes add nothing:
// "\SRV\\FILES\" gives "SRV" and "FILES".
std::vector<std::string> components(std::string_view dosPath) {
  std::vector<std::string> parts;
  std::size_t at = 0;
  while (at < dosPath.size()) {
    const std::size_t end = std::min(dosPath.find('\\', at), dosPath.size());
    if (end > at) parts.emplace_back(dosPath.substr(at, end - at));
    at = end + 1;
  }
  return parts;
}

bool isDirectory(const fs::directory_entry& entry) {
  std::error_code error;
  return entry.is_directory(error);
}

// The `fits` test for a path component. A path tells no size or date of its directories, so two
// directories that suit one alias leave it unresolved.
bool isDirectoryFact(const FileFacts& facts) { return facts.directory; }

}  // namespace

// "C:\FILES\Sub\" without "C:\Files\" is "Sub\": case is ignored only in the comparison, and the
// rest keeps its spelling. An empty prefix returns the whole path.
std::string withoutPrefix(const std::string& dosPath, const std::string& prefix) {
  if (dosPath.size() >= prefix.size() &&
      upperText(dosPath.substr(0, prefix.size())) == upperText(prefix)) {
    return dosPath.substr(prefix.size());
  }
  return dosPath;
}

Area areaOf(const ParsedList& list) {
  Area area;
  const std::string& searched = list.header.searchSpec;
  const std::size_t slash = searched.rfind('\\');
  // The backslash stays with the directory so that withoutPrefix takes it off too:
  // "C:\SRV\FILES\*.*" splits into "C:\SRV\FILES\" and "*.*".
  area.searchedDirectory = slash == std::string::npos ? "" : searched.substr(0, slash + 1);
  area.pattern = slash == std::string::npos ? searched : searched.substr(slash + 1);
  // A drive without a backslash, as in "C:*.ZIP", would otherwise end up in the pattern; it gives
  // "C:" and "*.ZIP".
  if (area.searchedDirectory.empty() && searched.size() >= 2 && searched[1] == ':') {
    area.searchedDirectory = searched.substr(0, 2);
    area.pattern = searched.substr(2);
  }
  area.entries.reserve(list.entries.size());
  for (const ListEntry& entry : list.entries) {
    AreaEntry shown;
    shown.listDirectory = entry.path ? *entry.path : area.searchedDirectory;
    shown.directory = withoutPrefix(shown.listDirectory, area.searchedDirectory);
    // These are the DOS names in host form, "SUB\" becoming "SUB/". They stand until a catalogue
    // or findHostNames supplies the real ones.
    for (const std::string& part : components(shown.directory)) {
      shown.hostDirectory += cp437ToUtf8(part) + "/";
    }
    shown.dosName = entry.name;
    shown.size = entry.size;
    shown.date = entry.date;
    shown.time = entry.time;
    shown.description = shownDescription(entry.description);
    shown.hasDescription = entry.hasDescription;
    if (entry.catalogue) {
      // The catalogue knows the host path: its directory and name replace the DOS forms.
      const std::string& path = entry.catalogue->hostPath;
      const PathParts parts = splitPath(path, PathForm::kHost);
      shown.hostDirectory = parts.directory;
      shown.hostName = parts.name;
      shown.format = entry.catalogue->format;
      shown.status = entry.catalogue->status;
      shown.cause = entry.catalogue->cause;
    }
    area.entries.push_back(std::move(shown));
  }
  return area;
}

std::optional<fs::path> searchedHostDirectory(const Area& area, const fs::path& base) {
  std::string dos = area.searchedDirectory;
  fs::path at = base;
  if (dos.size() >= 2 && dos[1] == ':') {
    if (upper(dos[0]) != 'C') return std::nullopt;
    dos = dos.substr(2);
    // "C:\SRV" starts at the root, while "C:SRV" is relative and starts at `base`.
    if (dos.starts_with('\\')) at = "/";
  } else if (dos.starts_with('\\')) {
    at = "/";
  }
  for (const std::string& part : components(dos)) {
    // A directory iterator does not report "." and "..", so a listing could not find them and they
    // are handled here.
    if (part == ".") continue;
    if (part == "..") {
      at = at.parent_path();
      continue;
    }
    DosListing listing(at);
    const auto found = listing.find(part, isDirectoryFact);
    // find returns a direct name whatever its kind, so a plain file of that name has to be refused
    // here.
    if (!found || !isDirectory(*found)) return std::nullopt;
    at = found->path();
  }
  std::error_code error;
  // A path without components never enters the loop's checks; this is then the only test that `at`
  // exists.
  if (!fs::is_directory(at, error)) return std::nullopt;
  return at;
}

void findHostNames(Area& area, const fs::path& root) {
  // Each directory of the area is listed once, its host path found once.
  struct Directory {
    std::optional<fs::path> host;
    std::string hostRelative;
    std::unique_ptr<DosListing> listing;
  };
  // Entries of one directory share one DosListing, which is what makes its claims hold across
  // them. A directory that was not found stays in the map without a host path, so it is not
  // searched for again.
  std::map<std::string, Directory> directories;
  for (AreaEntry& entry : area.entries) {
    auto [place, added] = directories.try_emplace(entry.directory);
    Directory& directory = place->second;
    if (added) {
      fs::path at = root;
      bool found = true;
      for (const std::string& part : components(entry.directory)) {
        // Each step of the walk uses a listing of its own. A claim on an aliased directory ends
        // with it, so "LONGDI~1\A\" and "LONGDI~1\B\" can both pass through the same directory.
        DosListing listing(at);
        const auto sub = listing.find(part, isDirectoryFact);
        if (!sub || !isDirectory(*sub)) {
          found = false;
          break;
        }
        at = sub->path();
        directory.hostRelative += sub->path().filename().string() + "/";
      }
      if (found) {
        directory.host = at;
        directory.listing = std::make_unique<DosListing>(at);
      }
    }
    if (!directory.host) continue;
    // The directory is known even when the file is not, so it is set before the lookup.
    entry.hostDirectory = directory.hostRelative;
    // Size, date and time decide only between aliases; a direct name is accepted without them. The
    // date and time are compared as text and must have the form factsOf writes.
    const auto file = directory.listing->find(entry.dosName, [&](const FileFacts& facts) {
      return facts.regular && facts.size == entry.size && facts.date == entry.date &&
             facts.time == entry.time;
    });
    if (file) entry.hostName = file->path().filename().string();
  }
}

}  // namespace korvo::view
