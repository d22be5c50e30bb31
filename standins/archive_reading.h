// Taking FILE_ID.DIZ out of an archive, in process: Korvo's own readers
// (archives/) for every format, libarchive for RAR 2.9 and later.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>

#include "standins/standins.h"

namespace korvo::packers {

// True when the archive open as `archiveFd` (a regular file) holds a root-level,
// unencrypted regular file named FILE_ID.DIZ in any case that could be read;
// `description` then holds its first kDescriptionCap bytes at most.
bool readDescription(ArchiveReader reader, int archiveFd, std::uint64_t archiveSize,
                     std::string& description);

// Opens the archive at `hostPath` and reads its description, as the stand-in
// does. False when it cannot be opened or is no regular file (O_NONBLOCK: a
// FIFO under an archive's name holds nobody at the open); else `info` is its
// fstat and `found` what readDescription gave.
bool readArchiveAt(ArchiveReader reader, const std::string& hostPath, struct stat& info,
                   bool& found, std::string& description);

// RAR 2.9 and later (and RAR5) through libarchive.
bool readWithLibarchive(int archiveFd, std::string& description);

}  // namespace korvo::packers
