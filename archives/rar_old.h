// RAR archives as DOS RAR wrote them: RAR 1.3 and 1.4 ("RE~^", their own
// headers) and RAR 1.5 to 2.x ("Rar!" 1Ah 07h 00h), stored members and the
// compressions of unpack versions 13/15 and 20/26, solid or not. Members of
// RAR 2.9 and later (unpack version 29 and up) and RAR 5 archives are left to
// the reader that knows them: for those this one says kNotThisFormat.
#pragma once

#include <string>

#include "archives/source.h"

namespace korvo::archives {

// The archive's first root-level member named FILE_ID.DIZ (any case) that is
// a regular file, decoded: at most kDescriptionCap bytes into `description`.
// kNotThisFormat also when that member (or a solid member before it) needs
// the RAR 2.9 compression, and for RAR 5 archives. An "MZ" self-extractor is
// read from the first signature in its first 2 MiB that starts an archive.
ReadResult readOldRarDescription(ArchiveSource& archive, std::string& description);

}  // namespace korvo::archives
