/*
 * Reads the newest run of a SQLite catalogue, with its archives in the order of a directory walk,
 * and turns a time limit given as text into UTC text. isSqliteFile tells from the first bytes
 * whether a file is a database at all. readCatalogue checks the application id, schema version and
 * tables before it builds a query to suit the schema, then sorts the rows itself. The limit it
 * takes is compared with first_seen inside SQL, so it must have the form stored there; sinceTime
 * produces such a limit.
 */
#include "view/catalogue_input.h"

#include <sqlite3.h>

#include <algorithm>
#include <charconv>
#include <utility>
#include <cstdio>
#include <fstream>

namespace korvo::view {
namespace {

constexpr std::int64_t kApplicationId = 0x4B4F5256;  // "KORV"

// The value is read as a blob with its length, so zero bytes inside it survive. SQLite returns a
// null pointer for NULL and for an empty blob; both become an empty string.
std::string columnBytes(sqlite3_stmt* statement, int column) {
  const void* data = sqlite3_column_blob(statement, column);
  const int size = sqlite3_column_bytes(statement, column);
  return data == nullptr ? std::string() : std::string(static_cast<const char*>(data), static_cast<std::size_t>(size));
}

// Owns the connection. sqlite3_close refuses while statements are still open, so a Database must
// be declared before its Statements, which are then destroyed first.
class Database {
 public:
  ~Database() { sqlite3_close(db_); }
  sqlite3* db_ = nullptr;
};

class Statement {
 public:
  ~Statement() { sqlite3_finalize(statement_); }
  sqlite3_stmt* statement_ = nullptr;
};

// Takes the first column of the first row. On failure `value` is left as it was, and the caller
// reads the reason from the connection.
bool integerOf(sqlite3* db, const char* sql, std::int64_t& value) {
  Statement query;
  if (sqlite3_prepare_v2(db, sql, -1, &query.statement_, nullptr) != SQLITE_OK) return false;
  if (sqlite3_step(query.statement_) != SQLITE_ROW) return false;
  value = sqlite3_column_int64(query.statement_, 0);
  return true;
}

// The switches as korvo takes them: /SUB (path lines unless :NO), /ANSI.
void readSwitches(CatalogueRun& run) {
  std::size_t start = 0;
  const std::string& text = run.switches;
  while (start < text.size()) {
    std::size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    std::string word = text.substr(start, end - start);
    for (char& c : word) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    // "/SUB" turns path lines on and "/SUB:NO" turns them off; of several such words the last one
    // counts. Without any, the value `run` came with stays. Doubled blanks produce empty words,
    // which match nothing.
    if (word.starts_with("/SUB")) run.pathLines = word.find(":NO") == std::string::npos;
    if (word == "/ANSI") run.ansi = true;
    start = end + 1;
  }
}

// The fields have fixed widths and run from year to second, so for four-digit years comparing two
// such texts bytewise compares the times.
std::string isoUtc(std::time_t when) {
  std::tm utc{};
  gmtime_r(&when, &utc);
  char text[32];
  (void)std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

// The whole text must be a number: "7x" is refused, though `value` is 7 by then, so callers must
// go by the result. Numbers too large for an int are refused as well.
bool number(std::string_view text, int& value) {
  if (text.empty()) return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

// The pieces are views into `directory`, whose text must outlive them. "SUB" and "SUB\" both give
// one piece, and an empty directory gives none, which sorts it before all others.
std::vector<std::string_view> components(std::string_view directory) {
  std::vector<std::string_view> parts;
  while (!directory.empty()) {
    const std::size_t end = directory.find('\\');
    parts.push_back(directory.substr(0, end));
    if (end == std::string_view::npos) break;
    directory.remove_prefix(end + 1);
  }
  return parts;
}

// The order of the walk: a directory's files by DOS name, then each of its
// subdirectories, by DOS name, depth first. Names compare bytewise, the
// shorter first, as the directory search orders them.
void inListOrder(std::vector<CatalogueArchive>& archives) {
  std::vector<std::pair<std::vector<std::string_view>, std::size_t>> keys;
  keys.reserve(archives.size());
  for (std::size_t i = 0; i < archives.size(); ++i) keys.emplace_back(components(archives[i].dosDirectory), i);
  std::sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) {
    // Comparing piece by piece keeps a directory together with its subdirectories. As whole
    // strings "A-B\" would come before "A\", because '-' is less than the backslash; as pieces "A"
    // is a prefix of "A-B" and comes first, followed by "A\X\".
    if (a.first != b.first) return a.first < b.first;
    return archives[a.second].dosName < archives[b.second].dosName;
  });
  std::vector<CatalogueArchive> ordered;
  ordered.reserve(archives.size());
  // The keys view strings inside `archives`, so nothing may be moved until the sort is done. From
  // here on only the indexes are used.
  for (const auto& key : keys) ordered.push_back(std::move(archives[key.second]));
  archives = std::move(ordered);
}

}  // namespace

bool isSqliteFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  char header[16] = {};
  if (!in.read(header, sizeof header)) return false;
  // The signature's 16th byte is a zero. The explicit length keeps it in the comparison; without
  // it the view would stop short of it. A file shorter than 16 bytes has already failed the read.
  return std::string_view(header, sizeof header) == std::string_view("SQLite format 3\0", 16);
}

bool readCatalogue(const std::string& path, const std::optional<std::string>& since,
                   CatalogueRun& run, std::string& error) {
  Database database;
  if (sqlite3_open_v2(path.c_str(), &database.db_, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    // A failed open normally still leaves a handle that carries the message and must be closed,
    // which Database does. It is null only when SQLite could not allocate one.
    error = database.db_ ? sqlite3_errmsg(database.db_) : "cannot open the database";
    return false;
  }
  sqlite3* db = database.db_;
  std::int64_t application = 0;
  std::int64_t version = 0;
  if (!integerOf(db, "PRAGMA application_id", application) ||
      !integerOf(db, "PRAGMA user_version", version)) {
    error = sqlite3_errmsg(db);
    return false;
  }
  if (application != kApplicationId || version < 1) {
    error = "not a Korvo catalogue (a SQLite database of another program)";
    return false;
  }
  // Schema 1 has no cause column; it reads as empty. From schema 3 on, the
  // run that last saw an archive is in sightings, no longer in its row; from
  // schema 4 on, sightings holds ranges of archive ids.
  const bool hasCause = version >= 2;
  const bool hasSightings = version >= 3;
  const bool hasRanges = version >= 4;
  std::int64_t tables = 0;
  if (!integerOf(db,
                 "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name IN "
                 "('runs', 'archives', 'sightings')",
                 tables)) {
    error = sqlite3_errmsg(db);
    return false;
  }
  // The count must be exact: a catalogue below schema 3 that has a sightings table is refused too.
  if (tables != (hasSightings ? 3 : 2)) {
    error = "not a Korvo catalogue (its tables are missing)";
    return false;
  }

  Statement newest;
  if (sqlite3_prepare_v2(db, "SELECT id, search_spec, switches FROM runs ORDER BY id DESC LIMIT 1",
                         -1, &newest.statement_, nullptr) != SQLITE_OK) {
    error = sqlite3_errmsg(db);
    return false;
  }
  const int step = sqlite3_step(newest.statement_);
  if (step != SQLITE_ROW) {
    // SQLITE_DONE means the query worked and the table is empty; any other result is a real error
    // with its own message.
    error = step == SQLITE_DONE
                ? "the catalogue holds no run yet (korvo writes one at the end of a run with "
                  "KORVO_CATALOG)"
                : sqlite3_errmsg(db);
    return false;
  }
  const std::int64_t runId = sqlite3_column_int64(newest.statement_, 0);
  // `run` is filled from here on, so it may hold part of a run when a later step returns false.
  run.searchSpec = columnBytes(newest.statement_, 1);
  run.switches = columnBytes(newest.statement_, 2);
  readSwitches(run);

  std::string sql =
      "SELECT relative_path, dos_directory, dos_name, size, modified_ns, archiver, status, ";
  // The empty literal keeps the column count the same for every schema, so description stays
  // column 8 and first_seen column 9 in the loop below.
  sql += hasCause ? "cause" : "''";
  sql += ", description, first_seen";
  // The ranges first, each reaching its archives by id: in the order of the ids.
  sql += hasRanges ? " FROM sightings CROSS JOIN archives ON archives.id BETWEEN"
                     " sightings.first_archive AND sightings.last_archive"
                     " WHERE sightings.last_run = ?1"
         : hasSightings ? " FROM archives JOIN sightings ON sightings.archive = archives.id"
                          " WHERE sightings.last_run = ?1"
                        : " FROM archives WHERE last_run = ?1";
  // An unbound parameter is NULL in SQLite, so without `since` the last test lets every row
  // through. With it, an archive first seen exactly at the limit is included.
  sql += " AND gone_run IS NULL AND (?2 IS NULL OR first_seen >= ?2)";
  Statement archives;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &archives.statement_, nullptr) != SQLITE_OK) {
    error = sqlite3_errmsg(db);
    return false;
  }
  sqlite3_bind_int64(archives.statement_, 1, runId);
  if (since) {
    sqlite3_bind_text(archives.statement_, 2, since->data(), static_cast<int>(since->size()),
                      SQLITE_TRANSIENT);
  }
  int row = 0;
  while ((row = sqlite3_step(archives.statement_)) == SQLITE_ROW) {
    sqlite3_stmt* s = archives.statement_;
    CatalogueArchive archive;
    archive.relativePath = columnBytes(s, 0);
    archive.dosDirectory = columnBytes(s, 1);
    archive.dosName = columnBytes(s, 2);
    archive.size = sqlite3_column_int64(s, 3);
    const std::int64_t nanos = sqlite3_column_int64(s, 4);
    // Rounds down for times before 1970 as well, where plain division would round towards zero:
    // -1500000000 ns gives -2 s, not -1, and 1999999999 ns gives 1 s.
    archive.modifiedSeconds = nanos >= 0 ? nanos / 1000000000 : -((-nanos + 999999999) / 1000000000);
    archive.archiver = columnBytes(s, 5);
    archive.status = columnBytes(s, 6);
    archive.cause = columnBytes(s, 7);
    archive.description = columnBytes(s, 8);
    archive.firstSeen = columnBytes(s, 9);
    run.archives.push_back(std::move(archive));
  }
  // The loop also ends when a step fails; only SQLITE_DONE means that all rows were read.
  if (row != SQLITE_DONE) {
    error = sqlite3_errmsg(db);
    return false;
  }
  // The query asks for no order, so the order of the walk is made here.
  inListOrder(run.archives);
  return true;
}

std::optional<std::string> sinceTime(std::string_view when, std::time_t now) {
  if (when.size() >= 2 && when.back() == 'd') {
    int days = 0;
    if (!number(when.substr(0, when.size() - 1), days) || days < 0 || days > 100000) return {};
    // Days are spans of 86400 seconds, not calendar days: "7d" is 604800 seconds before `now`. The
    // cast comes before the multiplication because 100000 days are 8640000000 seconds, more than a
    // 32-bit int holds.
    return isoUtc(now - static_cast<std::time_t>(days) * 86400);
  }
  // yyyy-mm-dd, then optionally Thh:mm and :ss, in local time.
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  // The length is tested first, as the positions 4 and 7 are read straight after it.
  if (when.size() < 10 || when[4] != '-' || when[7] != '-' || !number(when.substr(0, 4), year) ||
      !number(when.substr(5, 2), month) || !number(when.substr(8, 2), day)) {
    return {};
  }
  if (when.size() > 10) {
    if ((when.size() != 16 && when.size() != 19) || when[10] != 'T' || when[13] != ':' ||
        !number(when.substr(11, 2), hour) || !number(when.substr(14, 2), minute)) {
      return {};
    }
    if (when.size() == 19 && (when[16] != ':' || !number(when.substr(17, 2), second))) return {};
  }
  // Day 31 passes for every month here; the month's real length is settled by mktime below.
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 59) {
    return {};
  }
  std::tm local{};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = hour;
  local.tm_min = minute;
  local.tm_sec = second;
  // Lets mktime decide whether daylight saving time applies on that date.
  local.tm_isdst = -1;
  // mktime rewrites its argument, so the date asked for is kept to compare with: 2023-02-31 comes
  // back as 3 March and is refused.
  const std::tm asked = local;
  const std::time_t at = std::mktime(&local);
  // mktime carries 31 February into March: such a date is none.
  if (at == static_cast<std::time_t>(-1) || local.tm_mday != asked.tm_mday ||
      local.tm_mon != asked.tm_mon) {
    return {};
  }
  return isoUtc(at);
}

}  // namespace korvo::view
