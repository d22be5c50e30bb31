// The AMGC reader on any bytes: it finds a description or none, and never
// more than kDescriptionCap of it.
#include <cstdlib>
#include <string>

#include "archives/amgc.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  korvo::archives::MemorySource source(data, size);
  std::string description;
  korvo::archives::readAmgcDescription(source, description);
  if (description.size() > korvo::archives::kDescriptionCap) std::abort();
  return 0;
}
