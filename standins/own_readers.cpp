/*
 * Turns a reader kind into a call of the matching archive parser. The parsers share one source
 * built over the caller's open descriptor, and their results shrink to one answer: description
 * found or not. Old RAR is the one format with a second try.
 */
#include <string>

#include "archives/amgc.h"
#include "archives/arc.h"
#include "archives/arj.h"
#include "archives/bsarc.h"
#include "archives/hyper.h"
#include "archives/lha.h"
#include "archives/rar_old.h"
#include "archives/source.h"
#include "archives/zip.h"
#include "archives/zoo.h"
#include "standins/archive_reading.h"

namespace korvo::packers {

// False covers a foreign format as well as an archive without a description; callers can't tell
// them apart. The descriptor stays the caller's: readArchiveAt closes it afterwards.
bool readDescription(ArchiveReader reader, int archiveFd, std::uint64_t archiveSize,
                     std::string& description) {
  archives::FileSource source(archiveFd, archiveSize);
  archives::ReadResult result = archives::ReadResult::kNotThisFormat;
  switch (reader) {
    case ArchiveReader::kZip:
      result = archives::readZipDescription(source, description);
      break;
    case ArchiveReader::kLha:
      result = archives::readLhaDescription(source, description);
      break;
    case ArchiveReader::kArj:
      result = archives::readArjDescription(source, description);
      break;
    case ArchiveReader::kArc:
      // PAK keeps ARC's container; its methods 10 and 11 are read as well.
      result = archives::readArcDescription(source, description);
      break;
    case ArchiveReader::kRar:
      // RAR 1.3 to 2.x are Korvo's own to read; from RAR 2.9 on libarchive's.
      result = archives::readOldRarDescription(source, description);
      // Only an unrecognised format goes on to libarchive, which works from the descriptor instead
      // of `source`. An old RAR that merely lacks a description ends here with false.
      if (result == archives::ReadResult::kNotThisFormat)
        return readWithLibarchive(archiveFd, description);
      break;
    case ArchiveReader::kZoo:
      result = archives::readZooDescription(source, description);
      break;
    case ArchiveReader::kHyper:
      result = archives::readHyperDescription(source, description);
      break;
    case ArchiveReader::kAmgc:
      result = archives::readAmgcDescription(source, description);
      break;
    case ArchiveReader::kBsarc:
      result = archives::readBsarcDescription(source, description);
      break;
  }
  return result == archives::ReadResult::kFound;
}

}  // namespace korvo::packers
