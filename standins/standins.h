// The archiver stand-ins: host programs under the DOS names Korvo starts
// (PKUNZIP.EXE, LHA.EXE, ...). Each accepts exactly the command tail Korvo hands
// its DOS namesake and leaves the archive's FILE_ID.DIZ where that program would
// have left it. One table row per program; one shared run for all of them.
#pragma once

#include <sys/stat.h>

#include <string>
#include <string_view>

#include "dos/archivers.h"

namespace korvo::standins {

// The reader of the stand-in's format (archives/, and libarchive for RAR 2.9
// and later); all of them read in process, none starts another program.
enum class ArchiveReader { kZip, kLha, kArj, kArc, kRar, kZoo, kHyper, kAmgc, kBsarc };

struct StandIn {
  dos::Packer packer;  // its row of the archiver table: name and command tail
  ArchiveReader reader;
  std::string_view name() const { return dos::archiverOf(packer).stem; }
};

// Why an archive could not be read at all; none for a read that was done,
// whatever it found. A failed read says nothing about the archive's
// description: the run ends with dosError() rather than list the archive as
// one without.
struct ReadFailure {
  enum class Cause {
    kNone,
    kStopped,      // the run asked for a stop (archives::requestStop)
    kHostError,    // an open or a read failed with `hostError`
    kOutOfMemory,  // an allocation failed within the reader
  };
  Cause cause = Cause::kNone;
  int hostError = 0;  // the errno of kHostError

  // For a read that was done and found no description: why, where known.
  enum class Absence : std::uint8_t {
    kNone,               // none there (or the reader cannot tell)
    kDamaged,            // damaged or cut short
    kUnsupportedMethod,  // packed with a method no reader knows
    kEncrypted,          // encrypted (garbled)
    kNotThisFormat,      // not an archive of the stand-in's format
    kNoPermission,       // the archive may not be opened for reading
  };
  Absence absence = Absence::kNone;

  bool failed() const { return cause != Cause::kNone; }
  // The DOS error for it: 4 too many open files (EMFILE, ENFILE), 8 not
  // enough memory (ENOMEM, an allocation failure), 5 access denied (EACCES,
  // EPERM), 31 general failure (EIO and any other error); 0 for a stop,
  // which the run's own break handling ends.
  Error dosError() const;
};

// DOS error 31, general failure: what a disk error (EIO) is to DOS.
inline constexpr Error kGeneralFailure = 31;

// The exit codes of a stand-in run as a program: 0 FILE_ID.DIZ written; 1 the
// archive holds none (or it could not be written); 2 a command tail not
// Korvo's; 3 the archive or the destination not found or not a regular file
// or directory; 4 to 8 no description for a reason (kExitDamaged ...
// kExitNoPermission); kExitReadFailed + the DOS error (64 for a stop, 68 too many
// open files, 69 access denied, 72 not enough memory, 95 general failure) when
// the archive could not be read.
inline constexpr int kExitNoDescription = 1;
inline constexpr int kExitDamaged = 4;
inline constexpr int kExitUnsupportedMethod = 5;
inline constexpr int kExitEncrypted = 6;
inline constexpr int kExitNotThisFormat = 7;
inline constexpr int kExitNoPermission = 8;
inline constexpr int kExitReadFailed = 64;
// The exit code for an archive without a description: 1, or 4 to 8 by `absence`.
int exitCodeOf(ReadFailure::Absence absence);
// Asks every read in progress, on any thread, to stop at once (they end with
// ReadFailure::Cause::kStopped). Async-signal-safe: for the break handler.
void requestReadStop() noexcept;
int exitCodeOf(const ReadFailure& failure);
// The DOS error of an exit code from kExitReadFailed on (0 for a stop);
// false for any other code.
bool failureOfExitCode(int exitCode, Error& error);

// The row for a program name ("PKUNZIP", any case), or nullptr.
const StandIn* findStandIn(std::string_view name);

// What a tail asks for: the archive and the destination directory, both DOS paths
// as Korvo wrote them; an empty directory is the current directory.
struct Request {
  std::string archive;
  std::string directory;
};

// Reads argv[1..] back by the row's command tail. False when the tail is not
// the one Korvo sends: other command words, a member other than FILE_ID.DIZ,
// too many arguments.
bool parseTail(const StandIn& standIn, int argc, const char* const* argv, Request& request);

// How the description leaves the stand-in: written into the directory as a
// file (a stand-in run as a program), or handed over to korvo's file services
// in memory (one run inside korvo; see host::holdExtractedFile), which write the
// file themselves whenever another program could look for it.
enum class Output { kWriteFile, kHandOver };

// Descriptions read before the stand-in comes to the archive (korvo's
// read-ahead): true when the archive at `hostPath`, whose stat is `info`, was
// read with `reader` from that very file, with what readDescription gave.
class EarlyReads {
 public:
  virtual bool take(const std::string& /*hostPath*/, ArchiveReader /*reader*/,
                    const struct stat& /*info*/, bool& /*found*/, std::string& /*description*/) {
    return false;
  }
  // The same with how that read ended: a read that failed is handed over as
  // it failed (true, with `failure` set), not as an archive without a
  // description. What the stand-in calls; by default take() with no failure.
  virtual bool takeRead(const std::string& hostPath, ArchiveReader reader, const struct stat& info,
                        bool& found, std::string& description, ReadFailure& failure) {
    failure = ReadFailure{};
    return take(hostPath, reader, info, found, description);
  }

 protected:
  ~EarlyReads() = default;
};

// The whole run of a stand-in: its exit code (0 when FILE_ID.DIZ was written).
// With `early`, an archive read before from the same file is not read again.
// When the archive could not be read, `failure` (if given) tells why and the
// exit code is exitCodeOf(it); otherwise it is left with no failure. Without
// `failure`, an allocation failure leaves as std::bad_alloc, as before there
// was one; the other failures are the exit code all the same.
int runStandIn(const StandIn& standIn, int argc, const char* const* argv,
               Output output = Output::kWriteFile, EarlyReads* early = nullptr,
               ReadFailure* failure = nullptr);

// The end of a run whose archive has been read (`regular`: it was a regular
// file; `found`, `description`: what the reader gave, `failure` how it
// ended): the description handed over or written into `directory` (the
// tail's word; empty for the current directory), and the exit code.
int deliverDescription(std::string_view directory, bool regular, bool found,
                       const std::string& description, Output output, ReadFailure& failure);

// True when the command `tail` (code page 437, as korvo starts the program
// with it) is one `standIn` takes and names the archive `dosArchive`:
// `directory` is then its destination word, as runStandIn would get it. Pure,
// for a worker checking a start ahead of the run.
bool tailAsksFor(const StandIn& standIn, std::string_view tail, std::string_view dosArchive,
                 std::string& directory);

// The archive a tail asks `standIn` for, as a DOS path; false when the tail is
// not one it takes.
bool archiveOfTail(const StandIn& standIn, int argc, const char* const* argv, ShortString& dosPath);

}  // namespace korvo::standins
