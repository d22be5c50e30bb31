// The split of a path into its directory and its name, and of a name into its
// stem and extension: one rule for DOS paths ("C:\FILES\GAME.ZIP", "C:GAME.ZIP")
// and host paths ("/srv/files/game.zip"). The parts are views into the path;
// nothing is cut, cased or checked.
#pragma once

#include <cstdint>
#include <string_view>

namespace korvo {

// Which separators a path has: DOS's "\" and the ":" after a drive letter,
// or the host's "/".
enum class PathForm : std::uint8_t { kDos, kHost };

struct PathParts {
  std::string_view directory;  // up to and with the last separator; empty without one
  std::string_view name;       // what follows it: the name with its extension
};

PathParts splitPath(std::string_view path, PathForm form);

// Where the last of `separators` (a few characters) stands in `path`, npos
// for none: find_last_of without a library call per character, for paths
// split at every file of a walk.
inline std::size_t lastSeparator(std::string_view path, std::string_view separators) {
  for (std::size_t i = path.size(); i-- > 0;) {
    for (const char separator : separators)
      if (path[i] == separator) return i;
  }
  return std::string_view::npos;
}

// The name part of `path` (splitPath's name).
inline std::string_view nameOfPath(std::string_view path, PathForm form) {
  return splitPath(path, form).name;
}

struct NameParts {
  std::string_view stem;       // up to the first "."
  std::string_view extension;  // from that "." on, the dot included; empty without one
};

// A name split at its first dot, as DOS splits an 8.3 name ("GAME.TAR.Z" is
// "GAME" and ".TAR.Z").
NameParts splitName(std::string_view name);

}  // namespace korvo
