// BSArc archives (.BSN, BSA 2.0 by PhysTechSoft): stored members, method 7
// (the -lh7- stream) and PPM (archives/bsarc_ppm.h), in normal and in block
// (solid) mode.
#pragma once

#include <string>

#include "archives/source.h"

namespace korvo::archives {

// The archive's first root-level member named FILE_ID.DIZ (any case) that is a
// regular file, decoded: at most kDescriptionCap bytes into `description`, its
// CRC-32 checked when all of it was decoded. In block mode the members before
// it are decoded first (at most kSolidBudget bytes of them), as its window
// begins where theirs ends; PPM members likewise decode through the PPM
// members before them (at most kSolidPpmBudget bytes), whose model they go on
// with.
ReadResult readBsarcDescription(ArchiveSource& archive, std::string& description);

// The most bytes of earlier members a block-mode archive may make the reader
// decode before its description.
inline constexpr std::uint64_t kSolidBudget = 64ull * 1024 * 1024;
// Of those, the most bytes of PPM members: PPM decodes at 1 to 5 MB/s (binary
// data slowest), far slower than the LZ method.
inline constexpr std::uint64_t kSolidPpmBudget = 1ull * 1024 * 1024;

}  // namespace korvo::archives
