#include <string>

#include "archives/amgc.h"
#include "archives/arc.h"
#include "archives/hyper.h"
#include "archives/rar_old.h"
#include "archives/source.h"
#include "archives/zip.h"
#include "archives/zoo.h"
#include "standins/archive_reading.h"

namespace korvo::packers {

bool readOldRar(int archiveFd, std::string& description, bool& found) {
  archives::FileSource source(archiveFd);
  const archives::ReadResult result = archives::readOldRarDescription(source, description);
  if (result == archives::ReadResult::kNotThisFormat) return false;
  found = result == archives::ReadResult::kFound;
  return true;
}

bool readWithOwnReader(ArchiveReader reader, int archiveFd, std::string& description) {
  archives::FileSource source(archiveFd);
  archives::ReadResult result = archives::ReadResult::kNotThisFormat;
  switch (reader) {
    case ArchiveReader::kZip:
      result = archives::readZipDescription(source, description);
      break;
    case ArchiveReader::kArc:
      // PAK keeps ARC's container; its methods 10 and 11 are read as well.
      result = archives::readArcDescription(source, description);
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
    default:
      break;
  }
  return result == archives::ReadResult::kFound;
}

}  // namespace korvo::packers
