#include "store/catalogue_db.h"

#include <sqlite3.h>

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "dos/codepage.h"

namespace korvo::store {
namespace {

// Version 1 had neither the cause of an unreadable archive nor the
// description as text; version 2 adds them (upgradeSchema).
constexpr const char* kSchema = R"(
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
CREATE TABLE archives (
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
  last_seen TEXT NOT NULL,
  last_run INTEGER NOT NULL REFERENCES runs(id),
  gone_run INTEGER REFERENCES runs(id)
);
CREATE INDEX archives_first_seen ON archives(first_seen);
)";

// The run's rows wait in a spool file of their own (unlinked at once, gone
// however the process ends) until the commit: nothing reaches the
// catalogue's file before it, so a run that is broken off leaves neither
// changed pages nor a journal behind, and memory stays flat however many
// archives the run lists.
constexpr const char* kUpsert = R"(
INSERT INTO archives (host_path, relative_path, dos_directory, dos_name, size, modified,
  modified_ns, archiver, status, cause, description, description_text, first_seen, first_run,
  last_seen, last_run, gone_run)
VALUES (?3, ?4, ?5, ?6, ?1, ?7, ?2, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?13, ?14, NULL)
ON CONFLICT (host_path) DO UPDATE SET
  relative_path = excluded.relative_path, dos_directory = excluded.dos_directory,
  dos_name = excluded.dos_name, size = excluded.size, modified = excluded.modified,
  modified_ns = excluded.modified_ns, archiver = excluded.archiver, status = excluded.status,
  cause = excluded.cause, description = excluded.description,
  description_text = excluded.description_text, last_seen = excluded.last_seen,
  last_run = excluded.last_run, gone_run = NULL
)";

// A spooled row: its two numbers, then its ten texts, each as its length and
// its bytes (the order of the upsert's parameters ?1 to ?12).
constexpr int kSpoolTexts = 10;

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
  sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()),
                    SQLITE_STATIC);
}

}  // namespace

bool createSchema(sqlite3* db, std::string& message) {
  if (!execute(db, kSchema, message)) return false;
  const std::string pragmas = "PRAGMA application_id = " + std::to_string(kApplicationId) +
                              "; PRAGMA user_version = " + std::to_string(kSchemaVersion) + ";";
  return execute(db, pragmas.c_str(), message);
}

bool upgradeSchema(sqlite3* db, int from, std::string& message) {
  if (from < 2) {
    if (!execute(db,
                 "ALTER TABLE archives ADD COLUMN cause TEXT NOT NULL DEFAULT '';"
                 "ALTER TABLE archives ADD COLUMN description_text TEXT NOT NULL DEFAULT '';"
                 "ALTER TABLE runs ADD COLUMN unreadable INTEGER;",
                 message))
      return false;
    // The text of the rows kept from before is filled in by their next run.
  }
  const std::string pragma = "PRAGMA user_version = " + std::to_string(kSchemaVersion) + ";";
  return execute(db, pragma.c_str(), message);
}

CatalogueWriter::~CatalogueWriter() {
  // The spool was only read back: nothing of it is lost at its close.
  if (spool_ != nullptr) static_cast<void>(std::fclose(spool_));
  // Not committed: closing rolls the transaction back.
  sqlite3_close_v2(db_);
}

bool CatalogueWriter::fail() {
  message_ = sqlite3_errmsg(db_);
  return false;
}

std::unique_ptr<CatalogueWriter> CatalogueWriter::open(const std::string& path,
                                                       const RunRecord& run, int waitMillis,
                                                       OpenFailure& failure,
                                                       std::string& message) {
  std::unique_ptr<CatalogueWriter> writer(new CatalogueWriter);
  failure = OpenFailure::kNone;
  auto fails = [&](OpenFailure why, std::string text) {
    failure = why;
    message = std::move(text);
    return nullptr;
  };
  int code = sqlite3_open_v2(path.c_str(), &writer->db_,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW,
                             nullptr);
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
  writer->spool_ = std::tmpfile();
  if (writer->spool_ == nullptr) return fails(OpenFailure::kOther, std::strerror(errno));
  writer->run_ = run;
  return writer;
}

bool CatalogueWriter::add(const ArchiveRecord& archive) {
  text_.clear();
  dos::appendUtf8OfCp437(archive.description, text_);
  row_.clear();
  putNumber(row_, archive.size);
  putNumber(row_, archive.modifiedSeconds * 1000000000 + archive.modifiedNanos);
  putText(row_, archive.hostPath);
  putText(row_, archive.relativePath);
  putText(row_, archive.dosDirectory);
  putText(row_, archive.dosName);
  putText(row_, isoTime(archive.modifiedSeconds, archive.modifiedNanos));
  putText(row_, archive.archiver);
  putText(row_, archive.status);
  putText(row_, archive.cause);
  putText(row_, archive.description);
  putText(row_, text_);
  if (std::fwrite(row_.data(), 1, row_.size(), spool_) != row_.size()) {
    message_ = std::string("the spool file: ") + std::strerror(errno);
    return false;
  }
  return true;
}

bool CatalogueWriter::mergeSpool() {
  if (std::fflush(spool_) != 0 || std::fseek(spool_, 0, SEEK_SET) != 0) {
    message_ = std::string("the spool file: ") + std::strerror(errno);
    return false;
  }
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(db_, kUpsert, -1, &s, nullptr) != SQLITE_OK) return fail();
  bool ok = true;
  std::string texts[kSpoolTexts];
  for (;;) {
    std::int64_t numbers[2];
    const std::size_t got = std::fread(numbers, sizeof numbers[0], 2, spool_);
    if (got == 0 && std::feof(spool_)) break;
    bool whole = got == 2;
    for (std::string& text : texts) {
      std::uint32_t length = 0;
      whole = whole && std::fread(&length, sizeof length, 1, spool_) == 1;
      if (!whole) break;
      text.resize(length);
      whole = length == 0 || std::fread(text.data(), 1, length, spool_) == length;
    }
    if (!whole) {
      message_ = "the spool file was read short";
      ok = false;
      break;
    }
    sqlite3_reset(s);
    sqlite3_bind_int64(s, 1, numbers[0]);
    sqlite3_bind_int64(s, 2, numbers[1]);
    for (int i = 0; i < kSpoolTexts; ++i) {
      // The description's own bytes (?11) are a blob; the rest is text.
      if (i == 8)
        sqlite3_bind_blob(s, 11, texts[i].data(), static_cast<int>(texts[i].size()),
                          SQLITE_STATIC);
      else
        bindText(s, i + 3, texts[i]);
    }
    bindText(s, 13, run_.started);
    sqlite3_bind_int64(s, 14, runId_);
    if (sqlite3_step(s) != SQLITE_DONE) {
      ok = fail();
      break;
    }
  }
  sqlite3_finalize(s);
  return ok;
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
  if (!mergeSpool()) return false;
  // Only what this run could have seen is missed by it: the archives below
  // the directory it searched.
  if (!step("UPDATE archives SET gone_run = ?1 WHERE last_run <> ?1 AND gone_run IS NULL "
            "AND substr(host_path, 1, length(?2)) = ?2",
            {run_.searchRoot}, {runId_}))
    return false;
  return execute(db_, "COMMIT", message_);
}

}  // namespace korvo::store
