#include "store/catalogue_db.h"

#include <sqlite3.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <system_error>

#include "base/signals_blocked.h"
#include "dos/codepage.h"

namespace korvo::store {
namespace {

// The archives table, named `name`. Version 1 had neither the cause of an
// unreadable archive nor the description as text; version 2 kept the last
// run that saw an archive in its row, so that every run rewrote every row;
// version 3 kept it in the narrow table sightings, a row per archive;
// version 4 keeps ranges of archives there (upgradeSchema).
std::string archivesTable(std::string_view name) {
  std::string sql = "CREATE TABLE ";
  sql += name;
  sql += R"( (
  id INTEGER PRIMARY KEY,
  host_path TEXT NOT NULL UNIQUE,
  relative_path TEXT NOT NULL,
  dos_directory TEXT NOT NULL,
  dos_name TEXT NOT NULL,
  size INTEGER NOT NULL,
  modified TEXT NOT NULL,
  modified_ns INTEGER NOT NULL,
  archiver TEXT NOT NULL,
  status TEXT NOT NULL,
  cause TEXT NOT NULL DEFAULT '',
  description BLOB NOT NULL,
  description_text TEXT NOT NULL DEFAULT '',
  first_seen TEXT NOT NULL,
  first_run INTEGER NOT NULL REFERENCES runs(id),
  gone_run INTEGER REFERENCES runs(id)
);
)";
  return sql;
}

constexpr const char* kRunsTable = R"(
CREATE TABLE runs (
  id INTEGER PRIMARY KEY,
  started TEXT NOT NULL,
  ended TEXT,
  search_spec TEXT NOT NULL,
  search_root TEXT NOT NULL,
  switches TEXT NOT NULL,
  version TEXT NOT NULL,
  listed INTEGER,
  described INTEGER,
  empty INTEGER,
  unreadable INTEGER,
  left_out INTEGER
);
)";

// Version 3's sightings: the last run that saw each archive, a row each.
// Only an upgrade makes it now, on the way to version 4.
constexpr const char* kSightingsV3 = R"(
CREATE TABLE sightings (
  archive INTEGER PRIMARY KEY REFERENCES archives(id),
  last_run INTEGER NOT NULL REFERENCES runs(id)
);
CREATE INDEX archives_first_seen ON archives(first_seen);
CREATE VIEW archives_seen AS
  SELECT archives.*, sightings.last_run AS last_run, runs.started AS last_seen
  FROM archives JOIN sightings ON sightings.archive = archives.id
  JOIN runs ON runs.id = sightings.last_run;
)";

constexpr const char* kFirstSeenIndex = "CREATE INDEX archives_first_seen ON archives(first_seen);";

// The last run that saw each archive, as ranges of archive ids that one run
// saw last, none overlapping: a run over an unchanged area leaves one row.
// The view gives each archive its last run and the time that run started.
constexpr const char* kSightings = R"(
CREATE TABLE sightings (
  first_archive INTEGER PRIMARY KEY,
  last_archive INTEGER NOT NULL,
  last_run INTEGER NOT NULL REFERENCES runs(id)
);
CREATE VIEW archives_seen AS
  SELECT archives.*, sightings.last_run AS last_run, runs.started AS last_seen
  FROM sightings CROSS JOIN archives
    ON archives.id BETWEEN sightings.first_archive AND sightings.last_archive
  JOIN runs ON runs.id = sightings.last_run;
)";

// Version 3's sightings made ranges: runs of consecutive ids with one last run.
constexpr const char* kSightingsToRanges = R"(
DROP VIEW archives_seen;
ALTER TABLE sightings RENAME TO sightings_v3;
)";
constexpr const char* kRangesOfSightings = R"(
INSERT INTO sightings
SELECT min(archive), max(archive), last_run FROM (
  SELECT archive, last_run, archive - row_number() OVER (PARTITION BY last_run ORDER BY archive)
    AS island FROM sightings_v3)
GROUP BY last_run, island;
DROP TABLE sightings_v3;
)";

// The run's own table, in SQLite's temporary database (a file of its own,
// unlinked at once, and never the catalogue's): the whole rows of the new
// or changed archives, in the walk's order, each with its id (a new one
// numbered on from the largest in the catalogue, as SQLite would). Nothing
// reaches the catalogue's file before the commit, so a run that is broken
// off leaves neither changed pages nor a journal behind, and memory stays
// flat however many archives the run lists: the rows are written in order
// and read back once, so a small cache does.
constexpr const char* kRunTables = R"(
PRAGMA temp.cache_size = -256;
CREATE TEMP TABLE new_rows (id INTEGER PRIMARY KEY, host_path TEXT, relative_path TEXT, dos_directory TEXT,
  dos_name TEXT, size INTEGER, modified TEXT, modified_ns INTEGER, archiver TEXT, status TEXT,
  cause TEXT, description BLOB, description_text TEXT);
)";

// An archive's row, found by its host path, and whether it holds what the
// run found (?2 to ?10; a row of version 1 has its description text yet to
// be filled in, and a gone archive found again is changed).
constexpr const char* kLookUp = R"(
SELECT id, relative_path IS ?2 AND dos_directory IS ?3 AND dos_name IS ?4 AND size IS ?5
  AND modified_ns IS ?6 AND archiver IS ?7 AND status IS ?8 AND cause IS ?9
  AND description IS ?10 AND (description_text <> '' OR length(description) = 0)
  AND gone_run IS NULL
FROM archives WHERE host_path = ?1
)";

// The same for a catalogue of an older schema, whose rows are all rewritten.
constexpr const char* kFindId = "SELECT id, 0 FROM archives WHERE host_path = ?1";

// A new catalogue's archive, written straight into its file (?14 the run's
// start, ?15 the run).
constexpr const char* kInsertArchive =
    "INSERT INTO archives (id, host_path, relative_path, dos_directory, dos_name, size, "
    "modified, modified_ns, archiver, status, cause, description, description_text, first_seen, "
    "first_run) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15)";
// The thread commits a new catalogue's rows this many at a time, so that its
// cache stays small, and syncs them.
constexpr std::int64_t kRowsPerCommit = 1024;
// The connection is the run's thread's before the writer's thread starts
// and after it ended, that thread's in between, never both at once: no
// mutex of SQLite's is needed.
constexpr int kOpenFlags =
    SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_NOMUTEX;
// The name a new catalogue is built under, beside its path.
constexpr const char* kBuildSuffix = ".korvo-new";

constexpr const char* kKeepNew =
    "INSERT INTO temp.new_rows VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)";

// The commit: the new and changed rows (?1 the run, ?2 its start).
constexpr const char* kMergeRows = R"(
INSERT INTO archives (id, host_path, relative_path, dos_directory, dos_name, size, modified,
  modified_ns, archiver, status, cause, description, description_text, first_seen, first_run,
  gone_run)
SELECT id, host_path, relative_path, dos_directory, dos_name, size, modified, modified_ns,
  archiver, status, cause, description, description_text, ?2, ?1, NULL
FROM temp.new_rows WHERE true ORDER BY id
ON CONFLICT (id) DO UPDATE SET
  relative_path = excluded.relative_path, dos_directory = excluded.dos_directory,
  dos_name = excluded.dos_name, size = excluded.size, modified = excluded.modified,
  modified_ns = excluded.modified_ns, archiver = excluded.archiver, status = excluded.status,
  cause = excluded.cause, description = excluded.description,
  description_text = excluded.description_text, gone_run = NULL
)";
// Only what this run could have seen is missed by it: the archives below
// the directory it searched (?2).
constexpr const char* kMarkGone = R"(
UPDATE archives SET gone_run = ?1 FROM sightings
WHERE sightings.last_run <> ?1
  AND archives.id BETWEEN sightings.first_archive AND sightings.last_archive
  AND archives.gone_run IS NULL AND substr(archives.host_path, 1, length(?2)) = ?2
)";

// A batch holds archives one after another: three numbers (size, the
// modification time's seconds and nanoseconds), then eight texts, each as
// its length and its bytes (BatchArchive). The thread takes a batch once it
// is this large.
constexpr std::size_t kBatchBytes = 64 * 1024;
// The batches add() may hand over before it waits for the thread: room for
// the thread's syncs of a new catalogue (a few milliseconds each) without
// holding up the walk, and a bound on the memory.
constexpr std::size_t kQueuedBatches = 16;

void putNumber(std::string& out, std::int64_t value) {
  out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

void putText(std::string& out, std::string_view text) {
  const std::uint32_t length = static_cast<std::uint32_t>(text.size());
  out.append(reinterpret_cast<const char*>(&length), sizeof length);
  out.append(text);
}

bool execute(sqlite3* db, const char* sql, std::string& message) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &error) == SQLITE_OK) return true;
  message = error != nullptr ? error : sqlite3_errmsg(db);
  sqlite3_free(error);
  return false;
}

// The first column of the first row of `sql`, or -1.
std::int64_t integerOf(sqlite3* db, const char* sql, int& code) {
  sqlite3_stmt* statement = nullptr;
  code = sqlite3_prepare_v2(db, sql, -1, &statement, nullptr);
  std::int64_t value = -1;
  if (code == SQLITE_OK) {
    code = sqlite3_step(statement);
    if (code == SQLITE_ROW) {
      value = sqlite3_column_int64(statement, 0);
      code = SQLITE_OK;
    } else if (code == SQLITE_DONE) {
      code = SQLITE_OK;
    }
  }
  sqlite3_finalize(statement);
  return value;
}

std::string isoTime(std::int64_t seconds, std::int64_t nanos) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm parts{};
  gmtime_r(&t, &parts);
  char text[48];
  // The buffer holds the longest time (a year of up to 11 digits).
  static_cast<void>(std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%09lldZ",
                                  parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday,
                                  parts.tm_hour, parts.tm_min, parts.tm_sec,
                                  static_cast<long long>(nanos)));
  return text;
}

std::int64_t steadyMillis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// A host error while the catalogue is made: the file or its directory may
// not be written, or something else.
OpenFailure failureOfErrno(int error) {
  switch (error) {
    case EACCES:
    case EPERM:
    case EROFS:
    case ENOENT:
    case ENOTDIR:
      return OpenFailure::kReadOnly;
    default:
      return OpenFailure::kOther;
  }
}

std::string absolutePath(const std::string& path) {
  if (path.starts_with('/')) return path;
  char directory[PATH_MAX];
  if (getcwd(directory, sizeof directory) == nullptr) return path;
  return std::string(directory) + "/" + path;
}

bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

OpenFailure failureOfCode(int code) {
  switch (code & 0xFF) {
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
      return OpenFailure::kNotACatalogue;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return OpenFailure::kBusy;
    case SQLITE_READONLY:
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
      return OpenFailure::kReadOnly;
    default:
      return OpenFailure::kOther;
  }
}

void bindText(sqlite3_stmt* statement, int index, std::string_view text) {
  sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
}

// Reads the batch back, in the order it was written.
class BatchReader {
 public:
  explicit BatchReader(const std::string& batch) : rest_(batch) {}
  bool atEnd() const { return rest_.empty(); }
  bool number(std::int64_t& value) { return take(&value, sizeof value); }
  bool text(std::string_view& value) {
    std::uint32_t length = 0;
    if (!take(&length, sizeof length) || rest_.size() < length) return false;
    value = rest_.substr(0, length);
    rest_.remove_prefix(length);
    return true;
  }

 private:
  bool take(void* out, std::size_t size) {
    if (rest_.size() < size) return false;
    std::memcpy(out, rest_.data(), size);
    rest_.remove_prefix(size);
    return true;
  }
  std::string_view rest_;
};

void bindBlob(sqlite3_stmt* statement, int index, std::string_view bytes) {
  sqlite3_bind_blob(statement, index, bytes.data(), static_cast<int>(bytes.size()), SQLITE_STATIC);
}

// One archive of a batch, as add() wrote it.
struct BatchArchive {
  std::int64_t size = 0;
  std::int64_t seconds = 0;
  std::int64_t nanos = 0;
  std::string_view hostPath, relativePath, dosDirectory, dosName, archiver, status, cause,
      description;

  std::int64_t modifiedNs() const { return seconds * 1000000000 + nanos; }
  bool read(BatchReader& reader) {
    bool whole = reader.number(size) && reader.number(seconds) && reader.number(nanos);
    for (std::string_view* text : {&hostPath, &relativePath, &dosDirectory, &dosName, &archiver,
                                   &status, &cause, &description})
      whole = whole && reader.text(*text);
    return whole;
  }
};

// The id of the archive's row (0: none yet) and whether the row holds what
// the run found, by kLookUp (or kFindId, which tells only the id).
bool findRow(sqlite3_stmt* s, const BatchArchive& archive, std::int64_t& id, bool& same) {
  sqlite3_reset(s);
  bindText(s, 1, archive.hostPath);
  if (sqlite3_bind_parameter_count(s) > 1) {
    bindText(s, 2, archive.relativePath);
    bindText(s, 3, archive.dosDirectory);
    bindText(s, 4, archive.dosName);
    sqlite3_bind_int64(s, 5, archive.size);
    sqlite3_bind_int64(s, 6, archive.modifiedNs());
    bindText(s, 7, archive.archiver);
    bindText(s, 8, archive.status);
    bindText(s, 9, archive.cause);
    bindBlob(s, 10, archive.description);
  }
  const int found = sqlite3_step(s);
  if (found != SQLITE_ROW && found != SQLITE_DONE) return false;
  id = found == SQLITE_ROW ? sqlite3_column_int64(s, 0) : 0;
  same = found == SQLITE_ROW && sqlite3_column_int(s, 1) == 1;
  sqlite3_reset(s);
  return true;
}

// A prepared statement, finalized with its owner.
class Statement {
 public:
  Statement() = default;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement() { sqlite3_finalize(statement_); }
  bool prepare(sqlite3* db, const char* sql) {
    return sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement_, nullptr) ==
           SQLITE_OK;
  }
  sqlite3_stmt* get() const { return statement_; }

 private:
  sqlite3_stmt* statement_ = nullptr;
};

}  // namespace

bool createSchema(sqlite3* db, std::string& message) {
  const std::string sql =
      std::string(kRunsTable) + archivesTable("archives") + kFirstSeenIndex + kSightings;
  if (!execute(db, sql.c_str(), message)) return false;
  const std::string pragmas = "PRAGMA application_id = " + std::to_string(kApplicationId) +
                              "; PRAGMA user_version = " + std::to_string(kSchemaVersion) + ";";
  return execute(db, pragmas.c_str(), message);
}

bool upgradeSchema(sqlite3* db, int from, std::string& message) {
  // Version 1 had no unreadable count; its archives get an empty cause and
  // text, and their text is filled in by the next run that lists them.
  if (from < 2 && !execute(db, "ALTER TABLE runs ADD COLUMN unreadable INTEGER;", message))
    return false;
  if (from < 3) {
    // The archives table without its last run, built anew (SQLite drops no
    // column that is a reference): the same ids, the last run in sightings.
    const char* const cause = from < 2 ? "''" : "cause";
    const char* const text = from < 2 ? "''" : "description_text";
    const std::string sql =
        archivesTable("archives_v3") +
        "INSERT INTO archives_v3 SELECT id, host_path, relative_path, dos_directory, dos_name, "
        "size, modified, modified_ns, archiver, status, " +
        cause + ", description, " + text +
        ", first_seen, first_run, gone_run FROM archives;"
        "CREATE TABLE sightings_v3 AS SELECT id AS archive, last_run FROM archives;"
        "DROP TABLE archives;"
        "ALTER TABLE archives_v3 RENAME TO archives;" +
        kSightingsV3 +
        "INSERT INTO sightings SELECT archive, last_run FROM sightings_v3;"
        "DROP TABLE sightings_v3;";
    if (!execute(db, sql.c_str(), message)) return false;
  }
  if (from < 4) {
    const std::string sql = std::string(kSightingsToRanges) + kSightings + kRangesOfSightings;
    if (!execute(db, sql.c_str(), message)) return false;
  }
  const std::string pragma = "PRAGMA user_version = " + std::to_string(kSchemaVersion) + ";";
  return execute(db, pragma.c_str(), message);
}

CatalogueWriter::~CatalogueWriter() {
  if (sorter_.joinable()) {
    {
      const std::lock_guard lock(mutex_);
      abandon_ = true;
    }
    changed_.notify_all();
    sorter_.join();
  }
  // Not committed: closing rolls the transaction back, and a new catalogue's
  // file goes (before its lock, so that a run waiting for it starts again).
  sqlite3_close_v2(db_);
  if (buildFd_ >= 0) {
    if (!placed_) unlink(temporary_.c_str());
    close(buildFd_);
  }
}

CatalogueWriter::Claim CatalogueWriter::claimTemporary(const std::string& path,
                                                       std::int64_t deadline, OpenFailure& failure,
                                                       std::string& message) {
  const std::string temporary = path + kBuildSuffix;
  const int fd = ::open(temporary.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) {
    failure = failureOfErrno(errno);
    message = std::strerror(errno);
    return Claim::kFailed;
  }
  // The lock is flock's, not SQLite's: it is free of SQLite's own locks on
  // the file and goes with this one descriptor, at any end of the process.
  while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK && errno != EINTR) {
      failure = OpenFailure::kOther;
      message = std::strerror(errno);
      close(fd);
      return Claim::kFailed;
    }
    if (steadyMillis() >= deadline) {
      failure = OpenFailure::kBusy;
      message = "database is locked";
      close(fd);
      return Claim::kFailed;
    }
    usleep(10000);
  }
  // The run that held it may have renamed it onto the path or removed it:
  // then the name holds another file, or none.
  struct stat held, named;
  if (fstat(fd, &held) != 0 || stat(temporary.c_str(), &named) != 0 || !sameFile(held, named)) {
    close(fd);
    return Claim::kAgain;
  }
  // Made just after such a rename: the catalogue is there now.
  if (lstat(path.c_str(), &named) == 0 || errno != ENOENT) {
    unlink(temporary.c_str());
    close(fd);
    return Claim::kAgain;
  }
  // Ours: whatever it holds was left by a run that was killed.
  if (ftruncate(fd, 0) != 0) {
    failure = failureOfErrno(errno);
    message = std::strerror(errno);
    unlink(temporary.c_str());
    close(fd);
    return Claim::kFailed;
  }
  buildFd_ = fd;
  target_ = path;
  temporary_ = temporary;
  return Claim::kOwned;
}

bool CatalogueWriter::beginBuilding(std::string& message) {
  if (sqlite3_open_v2(temporary_.c_str(), &db_, kOpenFlags, nullptr) != SQLITE_OK) {
    message = db_ != nullptr ? sqlite3_errmsg(db_) : "out of memory";
    return false;
  }
  sqlite3_extended_result_codes(db_, 1);
  // Nothing depends on the file until it is renamed into place, synced
  // first: no journal, no syncs of SQLite's own.
  if (!execute(db_, "PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF;", message) ||
      !createSchema(db_, message))
    return false;
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(db_,
                         "INSERT INTO runs (started, search_spec, search_root, switches, "
                         "version) VALUES (?1, ?2, ?3, ?4, ?5)",
                         -1, &s, nullptr) != SQLITE_OK) {
    message = sqlite3_errmsg(db_);
    return false;
  }
  int index = 1;
  for (const std::string* text :
       {&run_.started, &run_.searchSpec, &run_.searchRoot, &run_.switches, &run_.version})
    bindText(s, index++, *text);
  const int code = sqlite3_step(s);
  sqlite3_finalize(s);
  if (code != SQLITE_DONE) {
    message = sqlite3_errmsg(db_);
    return false;
  }
  runId_ = sqlite3_last_insert_rowid(db_);
  return execute(db_, "BEGIN", message);
}

bool CatalogueWriter::placeBuilt() {
  if (sqlite3_close(db_) != SQLITE_OK) return fail();
  db_ = nullptr;
  auto failed = [this](const char* what) {
    message_ = std::string(what) + ": " + std::strerror(errno);
    return false;
  };
  if (fsync(buildFd_) != 0) return failed("the new catalogue could not be synced");
  // Never over a file that came to the path meanwhile (not from a run: each
  // would have waited for this one).
  if (renameat2(AT_FDCWD, temporary_.c_str(), AT_FDCWD, target_.c_str(), RENAME_NOREPLACE) != 0) {
    if (errno != EINVAL) return failed("the new catalogue could not be put in place");
    // A file system without the flag: a link, then the name aside goes.
    if (link(temporary_.c_str(), target_.c_str()) != 0)
      return failed("the new catalogue could not be put in place");
    unlink(temporary_.c_str());
  }
  placed_ = true;
  const std::string directory = target_.substr(0, target_.rfind('/') + 1);
  const int dirFd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const bool synced = dirFd >= 0 && fsync(dirFd) == 0;
  if (dirFd >= 0) close(dirFd);
  // The lock goes last: a run waiting for it finds the catalogue in place.
  close(buildFd_);
  buildFd_ = -1;
  return synced || failed("the catalogue's directory could not be synced");
}

bool CatalogueWriter::fail() {
  message_ = sqlite3_errmsg(db_);
  return false;
}

std::unique_ptr<CatalogueWriter> CatalogueWriter::open(const std::string& path,
                                                       const RunRecord& run, int waitMillis,
                                                       OpenFailure& failure, std::string& message) {
  std::unique_ptr<CatalogueWriter> writer(new CatalogueWriter);
  failure = OpenFailure::kNone;
  auto fails = [&](OpenFailure why, std::string text) {
    failure = why;
    message = std::move(text);
    return nullptr;
  };
  writer->run_ = run;
  // No file at the path: a new catalogue, built beside it. Another run that
  // builds it first is waited for; once it put it in place, it is opened as
  // any catalogue.
  const std::string absolute = absolutePath(path);
  const std::int64_t deadline = steadyMillis() + waitMillis;
  for (;;) {
    struct stat info;
    if (lstat(absolute.c_str(), &info) == 0 || errno != ENOENT) break;
    const Claim claim = writer->claimTemporary(absolute, deadline, failure, message);
    if (claim == Claim::kFailed) return nullptr;
    if (claim == Claim::kAgain) continue;
    std::string error;
    if (!writer->beginBuilding(error)) return fails(OpenFailure::kOther, error);
    if (!writer->startSorter(error)) return fails(OpenFailure::kOther, error);
    return writer;
  }
  int code = sqlite3_open_v2(path.c_str(), &writer->db_, kOpenFlags, nullptr);
  sqlite3* db = writer->db_;
  if (code != SQLITE_OK)
    return fails(failureOfCode(code), db != nullptr ? sqlite3_errmsg(db) : "out of memory");
  sqlite3_extended_result_codes(db, 1);
  if (sqlite3_db_readonly(db, "main") == 1)
    return fails(OpenFailure::kReadOnly, "the catalogue may not be written");
  sqlite3_busy_timeout(db, waitMillis);

  // The write lock first: the schema is read under it, and a second run
  // waits here, before either has touched its list. Taking it writes nothing.
  std::string error;
  if (!execute(db, "BEGIN IMMEDIATE", error))
    return fails(failureOfCode(sqlite3_extended_errcode(db)), error);
  const std::int64_t application = integerOf(db, "PRAGMA application_id", code);
  if (code != SQLITE_OK) return fails(failureOfCode(code), sqlite3_errmsg(db));
  const std::int64_t version = integerOf(db, "PRAGMA user_version", code);
  const std::int64_t tables = integerOf(db, "SELECT count(*) FROM sqlite_schema", code);
  if (code != SQLITE_OK) return fails(failureOfCode(code), sqlite3_errmsg(db));
  if (!(tables == 0 && application == 0)) {
    if (application != kApplicationId)
      return fails(OpenFailure::kNotACatalogue, "a database that is not a Korvo catalogue");
    if (version > kSchemaVersion || version < 1)
      return fails(OpenFailure::kNotACatalogue,
                   "a catalogue of schema version " + std::to_string(version) +
                       ", this Korvo knows 1 to " + std::to_string(kSchemaVersion));
  }
  // A file the run may not write fails here, not at the commit: the journal
  // is made beside it then.
  if (access(path.c_str(), W_OK) != 0 && errno != ENOENT)
    return fails(OpenFailure::kReadOnly, std::strerror(errno));
  writer->version_ = tables == 0 && application == 0 ? 0 : static_cast<int>(version);
  if (writer->version_ > 0) {
    writer->lastId_ = integerOf(db, "SELECT coalesce(max(id), 0) FROM archives", code);
    if (code != SQLITE_OK) return fails(failureOfCode(code), sqlite3_errmsg(db));
  }
  if (!execute(db, kRunTables, error)) return fails(failureOfCode(sqlite3_errcode(db)), error);
  if (!writer->startSorter(error)) return fails(OpenFailure::kOther, error);
  return writer;
}

bool CatalogueWriter::startSorter(std::string& message) {
  filling_.reserve(kBatchBytes + 4096);
  const AllSignalsBlocked blocked;  // for the thread, from its start
  try {
    sorter_ = std::thread(&CatalogueWriter::sortBatches, this);
  } catch (const std::system_error& e) {
    message = e.what();
    return false;
  }
  return true;
}

bool CatalogueWriter::add(const ArchiveRecord& archive) {
  putNumber(filling_, archive.size);
  putNumber(filling_, archive.modifiedSeconds);
  putNumber(filling_, archive.modifiedNanos);
  for (const std::string_view text :
       {std::string_view(archive.hostPath), std::string_view(archive.relativePath),
        archive.dosDirectory, archive.dosName, archive.archiver, archive.status, archive.cause,
        archive.description})
    putText(filling_, text);
  return filling_.size() < kBatchBytes || handOver();
}

bool CatalogueWriter::handOver() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return handed_.size() < kQueuedBatches || failed_; });
  if (failed_) {
    message_ = threadMessage_;
    return false;
  }
  handed_.push_back(std::move(filling_));
  filling_ = std::string();
  filling_.reserve(kBatchBytes + 4096);
  lock.unlock();
  changed_.notify_all();
  return true;
}

bool CatalogueWriter::finishSorting() {
  if (!filling_.empty() && !handOver()) return false;
  {
    const std::lock_guard lock(mutex_);
    ending_ = true;
  }
  changed_.notify_all();
  sorter_.join();
  if (!failed_) return true;
  message_ = threadMessage_;
  return false;
}

void CatalogueWriter::sortBatches() {
  // A catalogue of this version is compared row by row; a new or older one
  // gets every row from the run.
  // A new catalogue gets its rows straight away.
  Statement lookUp, keepNew;
  const bool building = buildFd_ >= 0;
  bool ok = building ? keepNew.prepare(db_, kInsertArchive)
                     : keepNew.prepare(db_, kKeepNew) &&
                           (version_ == 0 ||
                            lookUp.prepare(db_, version_ == kSchemaVersion ? kLookUp : kFindId));
  if (ok && building) {
    bindText(keepNew.get(), 14, run_.started);
    sqlite3_bind_int64(keepNew.get(), 15, runId_);
  }
  std::string batch;
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [this] { return !handed_.empty() || ending_ || abandon_; });
      if (abandon_ || handed_.empty()) break;
      batch = std::move(handed_.front());
      handed_.pop_front();
    }
    changed_.notify_all();
    // After a failure the batches are only taken, so that add() never waits
    // for good; the run ends at its next add() or at the commit.
    if (ok &&
        !(sortBatch(batch, lookUp.get(), keepNew.get()) && (!building || commitBuilt(false)))) {
      ok = false;
      const std::lock_guard lock(mutex_);
      failed_ = true;
      threadMessage_ = sqlite3_errmsg(db_);
      if (threadMessage_.empty() || threadMessage_ == "not an error")
        threadMessage_ = "the run's archives could not be kept aside";
    }
    batch.clear();
  }
}

bool CatalogueWriter::sortBatch(const std::string& batch, sqlite3_stmt* lookUp,
                                sqlite3_stmt* keepNew) {
  BatchReader reader(batch);
  BatchArchive archive;
  std::string text;
  while (!reader.atEnd()) {
    if (!archive.read(reader)) return false;
    std::int64_t id = 0;
    if (lookUp != nullptr) {
      bool same = false;
      if (!findRow(lookUp, archive, id, same)) return false;
      if (same) {
        seen(id);
        continue;
      }
    }
    if (id == 0) id = ++lastId_;
    seen(id);
    text.clear();
    dos::appendUtf8OfCp437(archive.description, text);
    const std::string modified = isoTime(archive.seconds, archive.nanos);
    sqlite3_stmt* s = keepNew;
    sqlite3_reset(s);
    sqlite3_bind_int64(s, 1, id);
    bindText(s, 2, archive.hostPath);
    bindText(s, 3, archive.relativePath);
    bindText(s, 4, archive.dosDirectory);
    bindText(s, 5, archive.dosName);
    sqlite3_bind_int64(s, 6, archive.size);
    bindText(s, 7, modified);
    sqlite3_bind_int64(s, 8, archive.modifiedNs());
    bindText(s, 9, archive.archiver);
    bindText(s, 10, archive.status);
    bindText(s, 11, archive.cause);
    bindBlob(s, 12, archive.description);
    bindText(s, 13, text);
    if (sqlite3_step(s) != SQLITE_DONE) return false;
  }
  return true;
}

void CatalogueWriter::seen(std::int64_t id) {
  if (!seen_.empty() && seen_.back().last + 1 == id)
    ++seen_.back().last;
  else
    seen_.push_back({id, id, 0});
}

bool CatalogueWriter::writeSightings() {
  // The ranges the run saw, in order: the walk lists an unchanged area in
  // the order of its ids, new archives come after them.
  std::sort(seen_.begin(), seen_.end(),
            [](const SeenRange& a, const SeenRange& b) { return a.first < b.first; });
  // An archive listed twice would make ranges that overlap: one range.
  std::size_t kept = 0;
  for (const SeenRange& range : seen_) {
    if (kept > 0 && range.first <= seen_[kept - 1].last + 1)
      seen_[kept - 1].last = std::max(seen_[kept - 1].last, range.last);
    else
      seen_[kept++] = range;
  }
  seen_.resize(kept);
  std::vector<SeenRange> pieces;
  // Each range kept so far, without what the run saw; then what it saw.
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(db_,
                         "SELECT first_archive, last_archive, last_run FROM sightings "
                         "ORDER BY first_archive",
                         -1, &s, nullptr) != SQLITE_OK)
    return fail();
  std::size_t from = 0;
  int code = SQLITE_ROW;
  while ((code = sqlite3_step(s)) == SQLITE_ROW) {
    const SeenRange old{sqlite3_column_int64(s, 0), sqlite3_column_int64(s, 1),
                        sqlite3_column_int64(s, 2)};
    while (from < seen_.size() && seen_[from].last < old.first) ++from;
    std::int64_t at = old.first;
    for (std::size_t k = from; k < seen_.size() && seen_[k].first <= old.last && at <= old.last;
         ++k) {
      if (seen_[k].first > at) pieces.push_back({at, seen_[k].first - 1, old.run});
      at = std::max(at, seen_[k].last + 1);
    }
    if (at <= old.last) pieces.push_back({at, old.last, old.run});
  }
  sqlite3_finalize(s);
  if (code != SQLITE_DONE) return fail();
  for (const SeenRange& range : seen_) pieces.push_back({range.first, range.last, runId_});
  std::sort(pieces.begin(), pieces.end(),
            [](const SeenRange& a, const SeenRange& b) { return a.first < b.first; });
  if (!execute(db_, "DELETE FROM sightings", message_)) return false;
  Statement insert;
  if (!insert.prepare(db_, "INSERT INTO sightings VALUES (?1, ?2, ?3)")) return fail();
  for (std::size_t i = 0; i < pieces.size();) {
    SeenRange range = pieces[i];
    // Neighbours of one run are one range.
    for (++i; i < pieces.size() && pieces[i].first == range.last + 1 && pieces[i].run == range.run;
         ++i)
      range.last = pieces[i].last;
    sqlite3_reset(insert.get());
    sqlite3_bind_int64(insert.get(), 1, range.first);
    sqlite3_bind_int64(insert.get(), 2, range.last);
    sqlite3_bind_int64(insert.get(), 3, range.run);
    if (sqlite3_step(insert.get()) != SQLITE_DONE) return fail();
  }
  return true;
}

bool CatalogueWriter::commitBuilt(bool last) {
  if (!last && lastId_ - committedId_ < kRowsPerCommit) return true;
  committedId_ = lastId_;
  std::string error;
  if (!execute(db_, last ? "COMMIT" : "COMMIT; BEGIN", error)) return false;
  // The pages written so far go to the disk now, in this thread, so that
  // the sync before the rename has only the last of them to wait for. (A
  // failure is the run's: the kernel may tell it only once.)
  return last || fdatasync(buildFd_) == 0;
}

bool CatalogueWriter::step(const char* sql, std::initializer_list<std::string_view> texts,
                           std::initializer_list<std::int64_t> numbers) {
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(db_, sql, -1, &s, nullptr) != SQLITE_OK) return fail();
  int index = 1;
  for (const std::int64_t number : numbers) sqlite3_bind_int64(s, index++, number);
  for (const std::string_view text : texts) bindText(s, index++, text);
  const int code = sqlite3_step(s);
  sqlite3_finalize(s);
  return code == SQLITE_DONE || fail();
}

bool CatalogueWriter::commit(const RunCounts& counts, const std::string& ended) {
  if (!finishSorting()) return false;
  if (buildFd_ >= 0) {
    // A new catalogue: its rows are all there; the run's end, its sightings.
    if (!step("UPDATE runs SET ended = ?7, listed = ?2, described = ?3, empty = ?4, "
              "unreadable = ?5, left_out = ?6 WHERE id = ?1",
              {ended},
              {runId_, counts.listed, counts.described, counts.empty, counts.unreadable,
               counts.leftOut}) ||
        !writeSightings())
      return false;
    return (commitBuilt(true) || fail()) && placeBuilt();
  }
  // Everything the run writes to the file, in its one transaction.
  if (version_ == 0 ? !createSchema(db_, message_)
                    : version_ < kSchemaVersion && !upgradeSchema(db_, version_, message_))
    return false;
  if (!step("INSERT INTO runs (started, ended, search_spec, search_root, switches, version, "
            "listed, described, empty, unreadable, left_out) "
            "VALUES (?6, ?7, ?8, ?9, ?10, ?11, ?1, ?2, ?3, ?4, ?5)",
            {run_.started, ended, run_.searchSpec, run_.searchRoot, run_.switches, run_.version},
            {counts.listed, counts.described, counts.empty, counts.unreadable, counts.leftOut}))
    return false;
  runId_ = sqlite3_last_insert_rowid(db_);
  if (!step(kMergeRows, {run_.started}, {runId_}) || !writeSightings() ||
      !step(kMarkGone, {run_.searchRoot}, {runId_}))
    return false;
  return execute(db_, "COMMIT", message_);
}

}  // namespace korvo::store
