// The whole ZIP reader over any bytes: the end record search, the central
// directory walk, the local header and every method's decoder. A result of
// kFound must be a description within the cap; the member reader that takes
// any name reaches the decoders more often than FILE_ID.DIZ alone would.
#include <cstdlib>
#include <string>

#include "archives/zip.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace archives = korvo::archives;
  archives::MemorySource source(data, size);
  std::string description;
  if (archives::readZipDescription(source, description) != archives::ReadResult::kFound &&
      !description.empty())
    std::abort();
  if (description.size() > archives::kDescriptionCap) std::abort();
  std::string contents;
  archives::readZipMember(
      source, [](std::string_view) { return true; }, contents);
  if (contents.size() > archives::kDescriptionCap) std::abort();
  return 0;
}
