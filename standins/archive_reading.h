// Taking FILE_ID.DIZ out of an archive, in process: Korvo's own readers
// (archives/) for every format, libarchive for RAR 2.9 and later.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>

#include "archives/source.h"
#include "standins/standins.h"

namespace korvo::standins {

// True when the archive open as `archiveFd` (a regular file) holds a root-level,
// unencrypted regular file named FILE_ID.DIZ in any case that could be read;
// `description` then holds its first kDescriptionCap bytes at most.
// The read stops within a few milliseconds of archives::requestStop(), and
// costs no more than the archive's ReadBudget allows (a hostile archive then
// counts as one without a description). False too when the read failed:
// `failure` then tells why, and the description is not to be taken for absent.
bool readDescription(ArchiveReader reader, int archiveFd, std::uint64_t archiveSize,
                     std::string& description, ReadFailure& failure);
// The same without the failure, as before there was one: a read that failed
// is false, and an allocation failure leaves as std::bad_alloc.
bool readDescription(ArchiveReader reader, int archiveFd, std::uint64_t archiveSize,
                     std::string& description);

// Opens the archive at `hostPath` and reads its description, as the stand-in
// does. False when it cannot be opened or is no regular file (O_NONBLOCK: a
// FIFO under an archive's name holds nobody at the open); else `info` is its
// fstat and `found` what readDescription gave. Whatever it answers, a set
// `failure` means the archive could not be read: an open that failed for
// want of descriptors or memory (EMFILE, ENFILE, ENOMEM; any other open
// error is an archive not there), or a read that failed.
bool readArchiveAt(ArchiveReader reader, const std::string& hostPath, struct stat& info,
                   bool& found, std::string& description, ReadFailure& failure);
// The same without the failure, as before there was one: an allocation
// failure leaves as std::bad_alloc.
bool readArchiveAt(ArchiveReader reader, const std::string& hostPath, struct stat& info,
                   bool& found, std::string& description);

// RAR 2.9 and later (and RAR5) through libarchive; a read error or a stop
// requested is set in `failure`.
bool readWithLibarchive(int archiveFd, std::string& description, ReadFailure& failure);

// The failure a reader's budget ended with (none for a spent allowance: the
// archive then has no description).
ReadFailure failureOf(const archives::ReadBudget& budget);

}  // namespace korvo::standins
