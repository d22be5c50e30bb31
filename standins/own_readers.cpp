#include <string>

#include "archives/source.h"
#include "standins/archive_reading.h"

namespace korvo::packers {

bool readWithOwnReader(ArchiveReader reader, int archiveFd, std::string& description) {
  archives::FileSource source(archiveFd);
  archives::ReadResult result = archives::ReadResult::kNotThisFormat;
  switch (reader) {
    default:
      break;
  }
  return result == archives::ReadResult::kFound;
  (void)description;
}

}  // namespace korvo::packers
