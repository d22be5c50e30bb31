// LHarc / LHA / LArc archives (.LZH, .LHA, .LZS and their self-extractors):
// header levels 0 to 3, methods -lh0- to -lh7- -lz4- -lzs- -lz5-.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "archives/source.h"

namespace korvo::archives {

// One member's header, as far as reading it needs.
struct LhaMember {
  std::string method;  // "-lh5-"
  // The directory part and the name joined with "/" (level 0/1 "\" and the
  // FFh of the directory header turned into "/").
  std::string name;
  std::uint64_t dataOffset = 0;
  std::uint64_t packedSize = 0;
  std::uint64_t originalSize = 0;
  std::uint16_t crc = 0;
  int level = 0;
  // False for a directory, a symbolic link, a volume label.
  bool regular = true;
};

// The first member of the archive (behind a self-extractor's stub too) that
// `select` picks, decoded: at most kDescriptionCap bytes into `out`, its CRC-16
// checked when all of it was decoded. kNoDescription when none is picked or the
// picked one is no regular file, has an unknown method, or fails to decode.
ReadResult readLhaMember(ArchiveSource& archive,
                         const std::function<bool(const LhaMember&)>& select, std::string& out);

// The archive's first root-level member named FILE_ID.DIZ (any case) that is a
// regular file, decoded: at most kDescriptionCap bytes into `description`.
ReadResult readLhaDescription(ArchiveSource& archive, std::string& description);

}  // namespace korvo::archives
