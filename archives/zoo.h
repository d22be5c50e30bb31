// Zoo archives (1.x and 2.x): a text header and the FDC4A7DCh tag, then
// directory entries linked by file offsets, each pointing at its packed data.
// Type-2 entries may carry a long name and a directory in their variable fields.
#pragma once

#include <string>

#include "archives/source.h"

namespace korvo::archives {

// The archive's first root-level member named FILE_ID.DIZ (any case), decoded:
// at most kDescriptionCap bytes into `description`. Deleted entries are
// skipped; methods 0 (stored) and 1 (LZW) are read, method 2 (-lh5-) is not
// yet and gives kNoDescription. Reads the archive behind a self-extractor's
// stub too.
ReadResult readZooDescription(ArchiveSource& archive, std::string& description);

}  // namespace korvo::archives
