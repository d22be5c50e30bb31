/*
 * Reads the description out of an open archive and tells a read that broke down from one that
 * found nothing. readDescription runs the format's reader through guardedRead over a FileSource,
 * whose budget keeps how the read ended and what the reader noted. failureOf turns the budget's
 * end into a cause, and absenceOf turns the note and the result into an absence. An unrecognised
 * RAR goes on to readWithLibarchive with the same descriptor.
 */
#include <cerrno>
#include <new>
#include <string>

#include "archives/amgc.h"
#include "archives/arc.h"
#include "archives/arj.h"
#include "archives/bsarc.h"
#include "archives/hyper.h"
#include "archives/lha.h"
#include "archives/rar_old.h"
#include "archives/source.h"
#include "archives/zip.h"
#include "archives/zoo.h"
#include "standins/archive_reading.h"

namespace korvo::standins {

namespace {

archives::ReadResult readWith(ArchiveReader reader, archives::ArchiveSource& source,
                              std::string& description) {
  switch (reader) {
    case ArchiveReader::kZip:
      return archives::readZipDescription(source, description);
    case ArchiveReader::kLha:
      return archives::readLhaDescription(source, description);
    case ArchiveReader::kArj:
      return archives::readArjDescription(source, description);
    case ArchiveReader::kArc:
      // PAK keeps ARC's container; its methods 10 and 11 are read as well.
      return archives::readArcDescription(source, description);
    case ArchiveReader::kRar:
      // RAR 1.3 to 2.x are Korvo's own to read; from RAR 2.9 on libarchive's.
      return archives::readOldRarDescription(source, description);
    case ArchiveReader::kZoo:
      return archives::readZooDescription(source, description);
    case ArchiveReader::kHyper:
      return archives::readHyperDescription(source, description);
    case ArchiveReader::kAmgc:
      return archives::readAmgcDescription(source, description);
    case ArchiveReader::kBsarc:
      return archives::readBsarcDescription(source, description);
  }
  // Each enumerator returns above, so only a value outside the enum comes here.
  return archives::ReadResult::kNotThisFormat;
}

// Why the read found nothing, as the reader noted it; an archive of another
// format is that before anything else.
ReadFailure::Absence absenceOf(archives::ReadBudget::Absence noted, archives::ReadResult result) {
  using Noted = archives::ReadBudget::Absence;
  // A note outranks the result: with kDamaged noted, a result of kNotThisFormat still gives
  // kDamaged. The result is asked only when nothing was noted.
  switch (noted) {
    case Noted::kDamaged: return ReadFailure::Absence::kDamaged;
    case Noted::kUnsupportedMethod: return ReadFailure::Absence::kUnsupportedMethod;
    case Noted::kEncrypted: return ReadFailure::Absence::kEncrypted;
    case Noted::kNone: break;
  }
  return result == archives::ReadResult::kNotThisFormat ? ReadFailure::Absence::kNotThisFormat
                                                        : ReadFailure::Absence::kNone;
}

}  // namespace

ReadFailure failureOf(const archives::ReadBudget& budget) {
  ReadFailure failure;
  switch (budget.end()) {
    // A spent budget is no failure: the read counts as done, and the archive is reported by its
    // absence.
    case archives::ReadBudget::End::kNone:
    case archives::ReadBudget::End::kSpent:
      break;
    case archives::ReadBudget::End::kStopped:
      failure.cause = ReadFailure::Cause::kStopped;
      break;
    case archives::ReadBudget::End::kReadError:
      failure.cause = ReadFailure::Cause::kHostError;
      failure.hostError = budget.hostError();
      break;
    case archives::ReadBudget::End::kOutOfMemory:
      failure.cause = ReadFailure::Cause::kOutOfMemory;
      break;
  }
  return failure;
}

// True only for kFound. `failure` is reset first, so nothing of an earlier read stays in it.
bool readDescription(ArchiveReader reader, int archiveFd, std::uint64_t archiveSize,
                     std::string& description, ReadFailure& failure) {
  failure = ReadFailure{};
  archives::FileSource source(archiveFd, archiveSize);
  archives::ReadResult result = archives::ReadResult::kFailed;
  try {
    // Every reader answers through guardedRead; the catch is for the readers'
    // callers here (and a reader that may one day not).
    result = archives::guardedRead(source, [&] { return readWith(reader, source, description); });
    // A description found stands, however the budget ended: `failure` is still the fresh one here.
    if (result == archives::ReadResult::kFound) return true;
    failure = failureOf(source.budget());
    // A stopped or failed read does not go on to libarchive, as its result says nothing about the
    // format. On this path the absence is left to readWithLibarchive.
    if (reader == ArchiveReader::kRar && result == archives::ReadResult::kNotThisFormat &&
        !failure.failed())
      return readWithLibarchive(archiveFd, description, failure);
    // The absence is set beside a cause too, so callers ask failed() before they look at it.
    failure.absence = absenceOf(source.budget().absence(), result);
  } catch (const std::bad_alloc&) {
    failure.cause = ReadFailure::Cause::kOutOfMemory;
    return false;
  }
  return result == archives::ReadResult::kFound;
}

// Only the allocation failure is thrown. A stop or a host error comes back as plain false; a
// caller that must tell them apart takes the overload with `failure`.
bool readDescription(ArchiveReader reader, int archiveFd, std::uint64_t archiveSize,
                     std::string& description) {
  ReadFailure failure;
  const bool found = readDescription(reader, archiveFd, archiveSize, description, failure);
  if (failure.cause == ReadFailure::Cause::kOutOfMemory) throw std::bad_alloc();
  return found;
}

}  // namespace korvo::standins
