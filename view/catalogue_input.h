// Reads korvo's catalogue database (KORVO_CATALOG, korvo-catalog(5)) for
// showing: the archives the newest run listed that are still there, with the
// host names, archivers and outcomes the list itself does not carry.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvo::view {

struct CatalogueArchive {
  std::string relativePath;  // host path below the searched directory, "Sub/Keen 4.zip"
  std::string dosDirectory;  // "C:\FILES\SUB\" (code page 437)
  std::string dosName;       // "KEEN4~1.ZIP"
  std::int64_t size = 0;
  std::int64_t modifiedSeconds = 0;  // since 1970, UTC
  std::string archiver;              // "PKUNZIP.EXE"; empty when none ran
  std::string status;                // "described", "empty", "unreadable"
  std::string cause;                 // why an archive is unreadable
  std::string description;           // the bytes as listed (code page 437)
  std::string firstSeen;             // ISO 8601, UTC
};

struct CatalogueRun {
  std::string searchSpec;  // as korvo completed it
  std::string switches;    // blank-separated, as typed
  bool ansi = false;       // /ANSI
  bool pathLines = false;  // /SUB without :NO
  std::vector<CatalogueArchive> archives;  // by DOS directory, then DOS name
};

// True when the file at `path` starts with SQLite's 16-byte header.
bool isSqliteFile(const std::string& path);

// The newest run of the catalogue at `path` (opened read-only) and its
// archives that are not gone, first seen at or after `since` (ISO 8601 UTC,
// "2026-12-24T18:00:00Z") when given. False with `error` for a file that is no
// Korvo catalogue, one without a run, or a failure of SQLite.
bool readCatalogue(const std::string& path, const std::optional<std::string>& since,
                   CatalogueRun& run, std::string& error);

// WHEN of --since as the ISO 8601 UTC time it names: a local date
// (2026-12-24), date and time (2026-12-24T18:00, with or without seconds), or
// "Nd", N days before `now`. None when it is none of these.
std::optional<std::string> sinceTime(std::string_view when, std::time_t now);

}  // namespace korvo::view
