// The catalogue database (KORVO_CATALOG): every archive a run listed, kept in
// SQLite across runs with the run that first saw it, last saw it and missed
// it. The writer takes plain records; the schema is in korvo-catalog(5).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace korvo::store {

// The schema this code writes (PRAGMA user_version); older ones are upgraded
// when a run opens them.
inline constexpr int kSchemaVersion = 4;
// PRAGMA application_id of a Korvo catalogue: "KORV".
inline constexpr std::int32_t kApplicationId = 0x4B4F5256;

// One listed archive.
struct ArchiveRecord {
  std::string hostPath;      // absolute
  std::string relativePath;  // below the searched directory
  std::string_view dosDirectory;
  std::string_view dosName;
  std::int64_t size = 0;
  std::int64_t modifiedSeconds = 0;  // the host's modification time, seconds and
  std::int64_t modifiedNanos = 0;    // nanoseconds since 1970 (UTC)
  std::string_view archiver;         // the program's DOS name; empty: none ran
  std::string_view status;           // "described", "empty", "unreadable"
  std::string_view cause;            // for "unreadable": why (see the man page)
  std::string_view description;      // the bytes as listed (code page 437)
};

// The run itself.
struct RunRecord {
  std::string started;  // ISO 8601, UTC
  std::string searchSpec;
  std::string searchRoot;  // the searched directory on the host, with its final "/"
  std::string switches;
  std::string version;
};

struct RunCounts {
  std::int64_t listed = 0;
  std::int64_t described = 0;
  std::int64_t empty = 0;
  std::int64_t unreadable = 0;
  std::int64_t leftOut = 0;
};

enum class OpenFailure {
  kNone,
  kNotACatalogue,  // a file that is not a Korvo catalogue (or a newer one)
  kBusy,           // another writer held it for longer than the wait
  kReadOnly,       // the file or its directory may not be written
  kOther,          // any other SQLite failure
};

// The run's write: opened before the list is touched, committed at the
// normal end only. While the walk goes on, a thread of the writer's own
// compares each listed archive with its row and keeps what changed in
// SQLite's temporary tables; the catalogue's file is first written by the
// commit. Destroyed without commit, nothing of the run reaches the file.
//
// A new catalogue (no file at the path) is built straight into a file beside
// the path, `path` + ".korvo-new", held by a lock of its own while the run
// goes on and renamed onto the path by the commit; a second run waits for
// that lock as it would for the catalogue's. Destroyed without commit, the
// writer removes it; the caller registers temporaryPath() for removal at a
// break or exit, where no destructor runs.
class CatalogueWriter {
 public:
  ~CatalogueWriter();
  CatalogueWriter(const CatalogueWriter&) = delete;
  CatalogueWriter& operator=(const CatalogueWriter&) = delete;

  // Opens or creates the catalogue at `path`, waits up to `waitMillis` for
  // another writer, checks it is a catalogue of a schema this code knows and
  // begins the run's transaction (the write lock; nothing is written yet).
  // nullptr on failure, with `failure` and `message` (SQLite's words) set.
  static std::unique_ptr<CatalogueWriter> open(const std::string& path, const RunRecord& run,
                                               int waitMillis, OpenFailure& failure,
                                               std::string& message);

  // One listed archive, handed to the writer's thread; false (with
  // message()) once that thread failed.
  bool add(const ArchiveRecord& archive);
  // Creates or upgrades the schema, writes the run, writes the archives that
  // are new or changed, marks every archive listed as seen by this run (the
  // ranges of sightings) and the archives below the searched directory it
  // did not see as gone, and commits; a new catalogue is then put in place.
  bool commit(const RunCounts& counts, const std::string& ended);

  const std::string& message() const { return message_; }
  std::int64_t runId() const { return runId_; }
  // The absolute path of the new catalogue while it is built beside its
  // path; empty for a catalogue that exists.
  const std::string& temporaryPath() const { return temporary_; }

 private:
  enum class Claim { kOwned, kAgain, kFailed };

  CatalogueWriter() = default;
  bool fail();

  // Takes the new catalogue's file beside `path` (absolute), waiting until
  // `deadline` (steady clock, milliseconds) for a run that builds it: kAgain
  // when that run put it in place or gave it up meanwhile.
  Claim claimTemporary(const std::string& path, std::int64_t deadline, OpenFailure& failure,
                       std::string& message);
  // Begins the new catalogue in the claimed file: its schema, the run's row.
  bool beginBuilding(std::string& message);
  // The new catalogue's commit: closed, synced and renamed onto target_.
  bool placeBuilt();
  // Commits the thread's rows of a new catalogue when enough came (or, with
  // `last`, the rest), beginning the next transaction but after the last.
  bool commitBuilt(bool last);
  // Starts the writer's thread, with every signal blocked.
  bool startSorter(std::string& message);

  // One statement of the commit, its numbers bound first (?1 on), then its texts.
  bool step(const char* sql, std::initializer_list<std::string_view> texts,
            std::initializer_list<std::int64_t> numbers);

  // The writer's thread: takes the batches add() hands over and notes each
  // archive's id among the ranges seen; a new or changed one's whole row
  // goes to the temporary table (or, for a new catalogue, into its file).
  void sortBatches();
  bool sortBatch(const std::string& batch, sqlite3_stmt* lookUp, sqlite3_stmt* keepNew);
  // The thread's note of an archive the run listed, by its id.
  void seen(std::int64_t id);
  // The commit's sightings: the ranges kept, with what this run saw made its.
  bool writeSightings();
  // Hands `filling_` to the thread once fewer than a few batches wait for
  // it; false when the thread failed.
  bool handOver();
  // Waits for the thread to sort what it was handed, and ends it.
  bool finishSorting();

  sqlite3* db_ = nullptr;
  std::int64_t runId_ = 0;
  int version_ = 0;          // the schema found; 0 for a new catalogue
  std::int64_t lastId_ = 0;  // the largest archive id, the thread's after open()
  RunRecord run_;
  std::string message_;

  // Shared with the thread, under mutex_.
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::string> handed_;  // batches of serialized archives the thread has yet to take
  bool ending_ = false;             // no more batches come
  bool abandon_ = false;            // the run ends without commit: the thread stops at once
  bool failed_ = false;             // the thread failed, with threadMessage_
  std::string threadMessage_;

  // Ranges of archive ids the run listed (run unused), the thread's until
  // it ends: an unchanged area is one range however many archives it holds.
  struct SeenRange {
    std::int64_t first = 0, last = 0, run = 0;
  };
  std::vector<SeenRange> seen_;

  std::string filling_;  // the batch add() fills
  std::thread sorter_;

  // A new catalogue: built in temporary_, under the lock of buildFd_.
  std::string target_;  // the catalogue's path, absolute
  std::string temporary_;
  int buildFd_ = -1;
  bool placed_ = false;
  std::int64_t committedId_ = 0;  // the last archive of the thread's last commit
};

// The schema as this code creates it, and the upgrade of an open database
// from `from` to kSchemaVersion (inside the caller's transaction).
bool createSchema(sqlite3* db, std::string& message);
bool upgradeSchema(sqlite3* db, int from, std::string& message);

}  // namespace korvo::store
