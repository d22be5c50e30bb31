// ARC and PAK archives (SEA ARC, PKARC/PKPAK, NoGate PAK): members back to
// back, each a 1Ah mark, a method byte, a 13-byte name, the packed size, DOS
// date and time, a CRC-16 of the contents and the original size; method 0
// ends the archive. PAK may follow the end with records naming members' paths.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "archives/source.h"

namespace korvo::archives {

// The archive's first root-level member named FILE_ID.DIZ (any case), decoded:
// at most kDescriptionCap bytes into `description`. Reads the archive behind a
// self-extractor's stub too.
ReadResult readArcDescription(ArchiveSource& archive, std::string& description);

// One member's packed bytes by its ARC method (1 to 11), the way the reader
// decodes them: at most min(originalSize, limit) bytes appended to `out`;
// false for a damaged stream or a method it does not know.
bool decodeArcMethod(int method, std::span<const std::uint8_t> packed, std::size_t originalSize,
                     std::size_t limit, std::string& out);

}  // namespace korvo::archives
