#include "standins/standins.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <new>
#include <strings.h>
#include <vector>

#include "standins/archive_reading.h"
#include "standins/description.h"
#include "host/host_path.h"

namespace korvo::standins {

namespace {

// One row per DOS archiver; the command tails are the archiver table's.
constexpr StandIn kStandIns[] = {
    {dos::Packer::pkunzip, ArchiveReader::kZip}, {dos::Packer::lha, ArchiveReader::kLha},
    {dos::Packer::arj, ArchiveReader::kArj},     {dos::Packer::arce, ArchiveReader::kArc},
    {dos::Packer::rar, ArchiveReader::kRar},     {dos::Packer::zoo, ArchiveReader::kZoo},
    {dos::Packer::pak, ArchiveReader::kArc},     {dos::Packer::hyper, ArchiveReader::kHyper},
    {dos::Packer::amgc, ArchiveReader::kAmgc},   {dos::Packer::bsa, ArchiveReader::kBsarc},
};

// The name is a string_view, which need not end in a null, so its length goes along as the
// precision, an int.
void printHelp(const StandIn& standIn) {
  std::printf(
      "%.*s: Korvo's stand-in for the DOS archiver of that name.\n"
      "Takes FILE_ID.DIZ out of the archive named in the command tail that Korvo\n"
      "hands the DOS program, and writes it (at most 64 KiB, only the root-level\n"
      "regular file) into the directory the tail names, or the current directory.\n"
      "It prints nothing; the exit code is 0 when FILE_ID.DIZ was written, 64 plus\n"
      "the DOS error when the archive could not be read (68 too many open files,\n"
      "69 access denied, 72 not enough memory, 95 a read error of the disk).\n",
      static_cast<int>(standIn.name().size()), standIn.name().data());
}

// The host path of a DOS path from the tail; an empty directory is ".". Korvo
// hands the tail over in UTF-8, so it goes back to code page 437 first.
// The host path of a path of the tail. False when it has none; `failure` is
// set when that is for want of descriptors or memory, not a path not there.
bool hostPathFor(std::string_view argument, std::string& hostPath, ReadFailure& failure) {
  // An empty archive word becomes "." as well; readArchiveAt then finds a directory, not a regular
  // file, and the run ends with 3.
  if (argument.empty()) {
    hostPath = ".";
    return true;
  }
  const ShortString dosPath = host::dosTextOf(argument);
  const Error error = host::hostPathOf(dosPath.view(), hostPath);
  // The errno is chosen so that dosError() gives the same DOS error back: kGeneralFailure becomes
  // EIO, then 31 again, and the exit code is 64 + 31 = 95. Other errors leave `failure` alone, and
  // the callers answer 3.
  if (error == kTooManyOpenFiles || error == kNotEnoughMemory || error == kGeneralFailure) {
    failure.cause = ReadFailure::Cause::kHostError;
    failure.hostError = error == kTooManyOpenFiles  ? EMFILE
                        : error == kNotEnoughMemory ? ENOMEM
                                                    : EIO;
  }
  return error == kOk && !hostPath.empty();
}

// A write of the description that failed for want of descriptors, memory or
// a working disk (errno as the write left it) is the run's failure; a full
// disk, a read-only file or a link at the name is an archiver's failed write.
void noteWriteFailure(int error, ReadFailure& failure) {
  // Other errors, ENOSPC or EACCES for example, leave `failure` as it is, and the caller picks the
  // ordinary exit code.
  if (error == EMFILE || error == ENFILE || error == ENOMEM || error == EIO) {
    failure.cause = ReadFailure::Cause::kHostError;
    failure.hostError = error;
  }
}

}  // namespace

// Goes by way of the archiver table, which knows the names; an archiver there without a row here
// gives nullptr. The result points into the static table, so nobody frees it.
const StandIn* findStandIn(std::string_view name) {
  const dos::ArchiverRow* row = dos::archiverNamed(name);
  if (row == nullptr) return nullptr;
  for (const StandIn& standIn : kStandIns)
    if (standIn.packer == row->packer) return &standIn;
  return nullptr;
}

// The words are views into argv, while `request` gets strings of its own. It is written only when
// the tail is accepted.
bool parseTail(const StandIn& standIn, int argc, const char* const* argv, Request& request) {
  std::vector<std::string_view> words;
  for (int i = 1; i < argc; ++i) words.emplace_back(argv[i]);
  dos::TailRequest asked;
  if (!dos::parseTail(dos::archiverOf(standIn.packer).tail, words, asked)) return false;
  request.archive = asked.archive;
  request.directory = asked.directory;
  return true;
}

// Refuses an empty archive word too, which parseTail alone lets through. `dosPath` is in code page
// 437 and is left untouched on false.
bool archiveOfTail(const StandIn& standIn, int argc, const char* const* argv,
                   ShortString& dosPath) {
  Request request;
  if (!parseTail(standIn, argc, argv, request) || request.archive.empty()) return false;
  dosPath = host::dosTextOf(request.archive);
  return true;
}

// A stop gives kOk just as no failure does, so this value alone cannot tell whether the read
// failed; failed() can.
Error ReadFailure::dosError() const {
  switch (cause) {
    case Cause::kNone:
    case Cause::kStopped:
      return kOk;
    case Cause::kOutOfMemory:
      return kNotEnoughMemory;
    case Cause::kHostError:
      break;
  }
  switch (hostError) {
    case EMFILE:
    case ENFILE:
      return kTooManyOpenFiles;
    case ENOMEM:
      return kNotEnoughMemory;
    case EACCES:
    case EPERM:
      return kAccessDenied;
    default:
      return kGeneralFailure;
  }
}

// A read stopped by this ends with cause kStopped, whose DOS error is 0, so the run's exit code is
// 64.
void requestReadStop() noexcept { archives::requestStop(); }

// To be called only after failed(): with no failure it would give 64, the code of a stop.
int exitCodeOf(const ReadFailure& failure) {
  return kExitReadFailed + static_cast<int>(failure.dosError());
}

int exitCodeOf(ReadFailure::Absence absence) {
  using Absence = ReadFailure::Absence;
  switch (absence) {
    case Absence::kNone: return kExitNoDescription;
    case Absence::kDamaged: return kExitDamaged;
    case Absence::kUnsupportedMethod: return kExitUnsupportedMethod;
    case Absence::kEncrypted: return kExitEncrypted;
    case Absence::kNotThisFormat: return kExitNotThisFormat;
    case Absence::kNoPermission: return kExitNoPermission;
  }
  return kExitNoDescription;
}

// The range is 64 to 95, both included: 72 gives 72 - 64 = 8, not enough memory. `error` keeps its
// value on false.
bool failureOfExitCode(int exitCode, Error& error) {
  if (exitCode < kExitReadFailed || exitCode > kExitReadFailed + kGeneralFailure) return false;
  error = static_cast<Error>(exitCode - kExitReadFailed);
  return true;
}

// Returns whether the path is a regular file, not whether a description was found. On false,
// `found` and `description` are left as the caller had them.
bool readArchiveAt(ArchiveReader reader, const std::string& hostPath, struct stat& info,
                   bool& found, std::string& description, ReadFailure& failure) {
  failure = ReadFailure{};
  // O_NONBLOCK keeps the open from hanging on a FIFO without a writer, and O_NOCTTY keeps a
  // terminal from becoming the controlling one. The type is checked on the descriptor afterwards,
  // so the file checked is the file read.
  const int fd = open(hostPath.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    // Out of descriptors or memory: the archive is there but cannot be read.
    // Any other error (gone, no access, a loop) is an archive not there.
    if (errno == EMFILE || errno == ENFILE || errno == ENOMEM) {
      failure.cause = ReadFailure::Cause::kHostError;
      failure.hostError = errno;
    } else if (errno == EACCES || errno == EPERM) {
      // An absence, not a cause: failed() stays false, and deliverDescription ends the run with
      // kExitNoPermission rather than 3.
      failure.absence = ReadFailure::Absence::kNoPermission;
    }
    return false;
  }
  const bool regular = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  if (regular)
    found = readDescription(reader, fd, static_cast<std::uint64_t>(info.st_size), description,
                            failure);
  close(fd);
  return regular;
}

// Throws only after the other overload has returned, and so with the descriptor closed.
bool readArchiveAt(ArchiveReader reader, const std::string& hostPath, struct stat& info,
                   bool& found, std::string& description) {
  ReadFailure failure;
  const bool regular = readArchiveAt(reader, hostPath, info, found, description, failure);
  if (failure.cause == ReadFailure::Cause::kOutOfMemory) throw std::bad_alloc();
  return regular;
}

int runStandIn(const StandIn& standIn, int argc, const char* const* argv, Output output,
               EarlyReads* early, ReadFailure* failure) {
  ReadFailure ownFailure;
  ReadFailure& readFailure = failure != nullptr ? *failure : ownFailure;
  readFailure = ReadFailure{};
  // Looked for before the tail is parsed, so --help wins at any place, even among words that
  // parseTail would refuse.
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--help") {
      printHelp(standIn);
      return 0;
    }
  }
  Request request;
  if (!parseTail(standIn, argc, argv, request)) return 2;
  std::string archivePath;
  if (!hostPathFor(request.archive, archivePath, readFailure))
    return readFailure.failed() ? exitCodeOf(readFailure) : 3;

  std::string description;
  bool found = false;
  struct stat archiveStat;
  // The order counts: the stat fills `archiveStat`, by which takeRead can tell whether its read
  // was of this very file. If the stat fails, readArchiveAt opens the path and finds the reason.
  const bool readBefore = early != nullptr && stat(archivePath.c_str(), &archiveStat) == 0 &&
                          early->takeRead(archivePath, standIn.reader, archiveStat, found,
                                          description, readFailure);
  const bool regular =
      readBefore ||
      readArchiveAt(standIn.reader, archivePath, archiveStat, found, description, readFailure);
  if (readFailure.failed()) {
    // A caller that takes no failure gets an allocation failure as before.
    if (failure == nullptr && readFailure.cause == ReadFailure::Cause::kOutOfMemory)
      throw std::bad_alloc();
    return exitCodeOf(readFailure);
  }
  return deliverDescription(request.directory, regular, found, description, output, readFailure);
}

// The checks go from the strongest answer to the weakest: a failed read, an archive that is no
// regular file, a destination not there, then the absence of a description.
int deliverDescription(std::string_view directory, bool regular, bool found,
                       const std::string& description, Output output, ReadFailure& readFailure) {
  if (readFailure.failed()) return exitCodeOf(readFailure);
  if (!regular)
    return readFailure.absence == ReadFailure::Absence::kNoPermission ? kExitNoPermission : 3;
  // When holdExtractedFile declines, the run falls through and writes the file itself.
  if (found && output == Output::kHandOver) {
    // The name is appended with no separator between, so a directory word that is not empty has to
    // end in its own.
    ShortString path = host::dosTextOf(directory);
    path.append(kDescriptionName);
    if (host::holdExtractedFile(path.view(), description)) return 0;
  }
  // The destination is looked for only when the file is written here.
  std::string directoryPath;
  // Done even when nothing was found: a destination that is not there gives 3 before the absence
  // gets its code.
  if (!hostPathFor(directory, directoryPath, readFailure))
    return readFailure.failed() ? exitCodeOf(readFailure) : 3;

  const int directoryFd = open(directoryPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directoryFd < 0) {
    noteWriteFailure(errno, readFailure);
    return readFailure.failed() ? exitCodeOf(readFailure) : 3;
  }
  // Cleared so that a write failing without setting errno is not judged by a leftover: an old
  // EMFILE would turn exit code 1 into 68.
  errno = 0;
  const bool written = found && writeDescription(directoryFd, description);
  // Has to come before close(), which may change errno.
  if (found && !written) noteWriteFailure(errno, readFailure);
  close(directoryFd);
  if (readFailure.failed()) return exitCodeOf(readFailure);
  if (!found) return exitCodeOf(readFailure.absence);
  return written ? 0 : kExitNoDescription;
}

// Mirrors the parsing of runStandIn without touching a file. `directory` is written only when
// every check has passed.
bool tailAsksFor(const StandIn& standIn, std::string_view tail, std::string_view dosArchive,
                 std::string& directory) {
  const std::vector<std::string> arguments = host::argumentsOfTail(tail);
  std::vector<std::string_view> words;
  words.reserve(arguments.size());
  for (const std::string& argument : arguments) {
    // runStandIn would print the help and extract nothing for such a tail.
    if (argument == "--help") return false;
    // The words are views into `arguments`, which has to outlive them and stay unchanged.
    words.emplace_back(argument);
  }
  dos::TailRequest asked;
  if (!dos::parseTail(dos::archiverOf(standIn.packer).tail, words, asked) || asked.archive.empty())
    return false;
  // Compared as text in code page 437: another spelling of the same path does not match here.
  if (host::dosTextOf(asked.archive).view() != dosArchive) return false;
  directory = asked.directory;
  return true;
}

}  // namespace korvo::standins
