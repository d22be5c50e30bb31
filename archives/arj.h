// ARJ archives (.ARJ and ARJ's self-extractors), ARJ 0.2 to 2.x and ARJ32:
// methods 0 (stored), 1 to 3 (LZ77 + static Huffman) and 4 ("fastest").
#pragma once

#include <string>

#include "archives/source.h"

namespace korvo::archives {

// The archive's first root-level member named FILE_ID.DIZ (any case) that is a
// regular file (binary or text type), decoded: at most kDescriptionCap bytes
// into `description`, its CRC-32 checked when all of it was decoded. Garbled,
// volume-split, directory and label entries of that name give kNoDescription.
ReadResult readArjDescription(ArchiveSource& archive, std::string& description);

}  // namespace korvo::archives
