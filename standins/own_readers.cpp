#include <string>

#include "archives/amgc.h"
#include "archives/hyper.h"
#include "archives/source.h"
#include "archives/zip.h"
#include "standins/archive_reading.h"

namespace korvo::packers {

bool readWithOwnReader(ArchiveReader reader, int archiveFd, std::string& description) {
  archives::FileSource source(archiveFd);
  archives::ReadResult result = archives::ReadResult::kNotThisFormat;
  switch (reader) {
    case ArchiveReader::kZip:
      result = archives::readZipDescription(source, description);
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
