// Taking FILE_ID.DIZ out of an archive: in process through libarchive for ZIP,
// LHA and RAR, or through a host tool for the formats libarchive lacks.
#pragma once

#include <string>

#include "standins/standins.h"

namespace korvo::packers {

// True when the archive open as `archiveFd` (a regular file) holds a root-level,
// unencrypted regular file named FILE_ID.DIZ in any case that could be read;
// `description` then holds its first kDescriptionCap bytes at most.
bool readWithLibarchive(ArchiveReader reader, int archiveFd, std::string& description);

// The same through the host tool of the reader, started on `archiveHostPath`
// (open as `archiveFd`) without a shell, under a memory limit; it is killed
// after `timeoutSeconds` or once it has written kDescriptionCap bytes.
bool readWithHostTool(ArchiveReader reader, int archiveFd, const std::string& archiveHostPath,
                      double timeoutSeconds, std::string& description);

// RAR 1.3 to 2.x through Korvo's own reader: false when the archive is for
// libarchive (RAR 2.9 and later, RAR5); else `found` tells whether it held one.
bool readOldRar(int archiveFd, std::string& description, bool& found);

// The same through Korvo's own in-process readers (archives/).
bool readWithOwnReader(ArchiveReader reader, int archiveFd, std::string& description);

}  // namespace korvo::packers
