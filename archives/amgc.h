// AMGC archives (.AMG, AMGC.EXE 2.2, 1993): a header with the archive's
// comment, then members back to back, each a fixed header, its path and its
// data as blocks of up to 32000 bytes, stored (method 0) or compressed
// (methods 1 and 3, archives/amgc_method.h) in every mode.
#pragma once

#include <string>

#include "archives/source.h"

namespace korvo::archives {

// The archive's first root-level member named FILE_ID.DIZ (any case) that is a
// regular file, at most kDescriptionCap bytes into `description`. A member
// with a path, garbled with a password, or with a damaged block gives
// kNoDescription; so does a read whole whose XOR check does not match.
ReadResult readAmgcDescription(ArchiveSource& archive, std::string& description);

}  // namespace korvo::archives
