// The BSArc reader on any bytes, block mode included: the description found is
// at most kDescriptionCap bytes, and no input may crash, hang or read out of
// bounds.
#include <cstdlib>
#include <string>

#include "archives/bsarc.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  korvo::archives::MemorySource source(data, size);
  std::string description;
  korvo::archives::readBsarcDescription(source, description);
  if (description.size() > korvo::archives::kDescriptionCap) std::abort();
  return 0;
}
