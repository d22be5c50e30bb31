// The entries of a list as a file area: each archive with its directory
// relative to the searched directory, and the host name of the archive where
// one is known (from the disk, or from a catalogue that carries host names).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "view/list_reader.h"

namespace korvo::view {

struct AreaEntry {
  std::string directory;       // DOS form, relative to the searched directory: "" or "SUB\"
  std::string listDirectory;   // the path line's directory as the list has it ("C:\FILES\SUB\")
  std::string hostDirectory;   // host form, relative: "" or "Sub/"; the DOS names where unknown
  std::string dosName;         // "COMMAN~1.ZIP"
  std::optional<std::string> hostName;  // "Commander Keen 4.zip" (UTF-8), when known
  std::int64_t size = 0;
  std::string date, time;      // dd.mm.yy, hh:mm
  std::string description;     // as its author wrote it (shownDescription), code page 437
  bool hasDescription = true;
  // From a catalogue: the archiver that read it and the outcome; empty from a list.
  std::string format, status, cause;

  const std::string& shownName() const { return hostName ? *hostName : dosName; }
  // The archive's host path relative to the searched directory, "Sub/Commander Keen 4.zip".
  std::string hostPath() const { return hostDirectory + shownName(); }
};

struct Area {
  std::string searchedDirectory;  // DOS form as the header names it: "C:\SRV\FILES\"
  std::string pattern;            // the search specification's file part: "*.*"
  std::vector<AreaEntry> entries;  // in the list's order
};

// The area of `list`. Without path lines every entry is in the searched
// directory itself.
Area areaOf(const ParsedList& list);

// `dosPath` (a DOS directory, code page 437) with `prefix` taken off its start,
// compared as DOS compares names (ASCII letters in either case); the path as it
// is when it does not start with the prefix.
std::string withoutPrefix(const std::string& dosPath, const std::string& prefix);

// The host directory the searched directory names: `hint` when given, else the
// header's DOS path read on this host (C: is /, relative paths from `base`),
// each component found by its DOS name. None when it is not there.
std::optional<std::filesystem::path> searchedHostDirectory(const Area& area,
                                                           const std::filesystem::path& base);

// Fills in the host names and host directories of the entries from the
// searched directory `root` on disk: a DOS name that is a host name in other
// case is that name; an alias (NAME~N.EXT) is the one host file of its
// directory that would get such an alias and has the entry's size, date and
// time. An entry whose name cannot be told keeps its DOS name.
void findHostNames(Area& area, const std::filesystem::path& root);

}  // namespace korvo::view
