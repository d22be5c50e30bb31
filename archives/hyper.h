// Hyper archives (.HYP, HYPER.EXE 2.5/2.6 by Peter Sawatzki): members one
// after another from the first byte, each "\x1AHP" (packed) or "\x1AST"
// (stored), with no archive header and no end mark.
#pragma once

#include <string>

#include "archives/source.h"

namespace korvo::archives {

// The archive's first root-level member named FILE_ID.DIZ (any case) that is a
// regular file, decoded: at most kDescriptionCap bytes into `description`.
// A member stored with its path ("SUB\FILE_ID.DIZ") is not root-level. The
// checksum of the packed bytes is checked whenever they were read whole.
ReadResult readHyperDescription(ArchiveSource& archive, std::string& description);

}  // namespace korvo::archives
