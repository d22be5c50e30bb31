// What a run tells beyond its list: the notes on the standard error device
// (unknown switches, archives that could not be read and why, the closing
// summary) and, with KORVO_CATALOG, the catalogue database.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/short_string.h"
#include "catalog/capture.h"
#include "catalog/dispatch.h"
#include "dos/dos.h"
#include "store/catalogue_db.h"

namespace korvo {

// Why an archive gave no description, from its archiver's exit code: Korvo's
// stand-ins tell the cause by their code; any other archiver's code is only
// its number.
enum class ArchiveCause : std::uint8_t {
  kNone,               // read, or nothing known (no archiver ran, a probe)
  kDamaged,            // damaged or cut short
  kUnsupportedMethod,  // packed with a method the archiver does not know
  kEncrypted,
  kNoPermission,       // the archive may not be read
  kNotThisFormat,      // no archive of the format its name says
  kNotFound,           // gone, or not a regular file, when the archiver came to it
  kReadFailed,         // a read error (the DOS error in `code`)
  kExitCode,           // another archiver's exit code, in `code`
};
inline constexpr std::size_t kCauseCount = 9;

struct ArchiveOutcome {
  ArchiveCause cause = ArchiveCause::kNone;
  int code = 0;
};

// The cause an extraction's exit code tells. `ownArchiver`: the program was
// one of Korvo's stand-ins.
ArchiveOutcome outcomeOf(int exitCode, bool ownArchiver);
// The cause in Korvo's words for the notes (code page 437), and as the
// catalogue keeps it ("damaged", "exit-code-3", ...).
std::string causeText(const ArchiveOutcome& outcome);
std::string causeKey(const ArchiveOutcome& outcome);

// The notes and the counts of one run.
class RunReport {
 public:
  // At most this many unreadable archives are named; the rest are counted.
  static constexpr std::size_t kNamedMost = 20;

  // Notes every parameter from the third on that is none of the switches.
  static void noteUnknownSwitches(dos::Machine& machine, std::span<const ShortString> switches);

  // One archive of the walk: listed or not, with a description or not.
  void archive(std::string_view dosPath, bool listed, bool described,
               const ArchiveOutcome& outcome);
  // The unreadable archives (named, then counted) and the summary line.
  void writeNotes(dos::Machine& machine, std::size_t directoriesLeftOut) const;

  std::int64_t listed() const { return listed_; }
  std::int64_t described() const { return described_; }
  std::int64_t unreadable() const { return unreadable_; }

 private:
  // An archive named in the notes, by the host path its DOS path had when it
  // was noted: the walk is in its directory then, and holds no DOS path into
  // it after it has left.
  struct Named {
    std::string hostPath;
    ArchiveOutcome outcome;
  };
  std::vector<Named> named_;
  std::int64_t listed_ = 0;
  std::int64_t described_ = 0;
  std::int64_t unreadable_ = 0;
  std::int64_t byCause_[kCauseCount] = {};
};

// The catalogue a run keeps with KORVO_CATALOG=FILE.
class CatalogueRun {
 public:
  // Opens the catalogue and begins the run's transaction; a catalogue that
  // cannot be written ends the run with a note and a DOS error (32 locked
  // by another run, 5 read-only, 80 not a Korvo catalogue, 31 anything
  // else) before the list is touched. nullptr without KORVO_CATALOG.
  static std::unique_ptr<CatalogueRun> openIfAsked(dos::Machine& machine,
                                                   std::string_view searchSpec,
                                                   std::string_view searchDirectory,
                                                   std::span<const ShortString> switches);

  // The files of `directory` the walk is about to visit, in that order: their
  // host paths are resolved a chunk at a time, the directory listed once for
  // each chunk rather than resolved for every archive.
  void entering(std::string_view directory, std::span<const dos::DirEntry> files);
  // One listed archive.
  void add(std::string_view dosPath, const dos::DirEntry& entry, const Extraction& extraction,
           const CaptureResult& capture, const ArchiveOutcome& outcome);
  // The run's end: its counts, and the commit. A failed commit ends the run
  // (DOS error 31) with the old list and the old catalogue.
  void commit(const RunReport& report, std::size_t directoriesLeftOut);

 private:
  CatalogueRun(dos::Machine& machine, std::unique_ptr<store::CatalogueWriter> writer,
               std::string root)
      : machine_(machine), writer_(std::move(writer)), root_(std::move(root)) {}
  [[noreturn]] void failWith(std::string_view message);
  // The host path of the archive `name` at `dosPath` in the directory entered.
  const std::string& hostPathOf(std::string_view dosPath, std::string_view name);

  static constexpr std::size_t kChunk = 256;

  dos::Machine& machine_;
  std::unique_ptr<store::CatalogueWriter> writer_;
  std::string root_;  // the searched directory on the host, with its final "/"
  std::string hostPath_;
  ShortString directory_;
  std::span<const dos::DirEntry> files_;
  std::size_t nextFile_ = 0;             // the first file of files_ not in the chunk
  std::vector<CappedString<12>> chunkNames_;
  std::vector<std::string> chunkPaths_;  // "" where the chunk could not tell
  std::size_t chunkAt_ = 0;
};

// The current time in ISO 8601 (UTC, seconds).
std::string isoNow();

}  // namespace korvo
