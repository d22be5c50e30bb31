// FILES.BBS, the file list most BBS packages read from each file directory:
// a line per archive with its name (the host name, or the DOS name where the
// host name has blanks), blanks to column 14 and its description's first
// line, every further line indented to that column; code page 437, CR LF.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "view/area.h"

namespace korvo::view {

inline constexpr std::size_t kFilesBbsColumn = 13;  // 0-based: column 14

struct FilesBbs {
  std::string hostDirectory;  // relative, "" or "Sub/"
  std::string bytes;
};

// One FILES.BBS per directory of the area, in the order the list names them.
std::vector<FilesBbs> filesBbsOf(const Area& area);

// The record korvo-view keeps in DIR of the FILES.BBS it wrote there, so that
// it replaces only its own, and only as it left them.
inline constexpr std::string_view kFilesBbsRecord = ".korvo-files-bbs";

// Writes `lists` under `dir`, each in its directory (made where missing),
// through a temporary file and a rename (never through a link, never outside
// `dir`). Nothing is written when one of them would replace a FILES.BBS that
// korvo-view did not write or that was changed since: `error` then names it.
// A FILES.BBS of the record whose directory has no list now is removed when
// it is still as written (kept when edited since) and leaves the record.
// False with `error` on a failure.
bool writeFilesBbs(const std::filesystem::path& dir, const std::vector<FilesBbs>& lists,
                   std::string& error);

}  // namespace korvo::view
