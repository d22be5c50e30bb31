// The LHA reader on any bytes, and each LZH-family decoder on any stream: the
// description found is at most kDescriptionCap bytes, and no input may crash,
// hang or read out of bounds.
#include <cstdlib>
#include <span>
#include <string>

#include "archives/lha.h"
#include "archives/lzh_decoder.h"
#include "fuzz_input.h"

namespace archives = korvo::archives;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  korvo::fuzz::Input input(data, size);
  const std::uint8_t mode = input.byte();
  std::size_t length = input.byte();
  length = (length << 8 | input.byte()) * 4;
  const std::string_view rest = input.rest(size);
  const std::span<const std::uint8_t> stream(reinterpret_cast<const std::uint8_t*>(rest.data()),
                                             rest.size());
  std::string out;
  switch (mode % 8) {
    case 0:
    case 1: {
      archives::MemorySource source(rest);
      archives::readLhaDescription(source, out);
      if (out.size() > archives::kDescriptionCap) std::abort();
      archives::readLhaMember(
          source, [](const archives::LhaMember& member) { return member.regular; }, out);
      break;
    }
    case 2: archives::decodeLh1(stream, length, length, out); break;
    case 3: archives::decodeLzs(stream, length, length, out); break;
    case 4: archives::decodeLz5(stream, length, length, out); break;
    case 5: archives::decodeLzh(stream, length, length, out, archives::kLh5Parameters); break;
    case 6: archives::decodeLzh(stream, length, length, out, archives::kLh7Parameters); break;
    default: archives::decodeArjFastest(stream, length, length, out); break;
  }
  if (out.size() > archives::kDescriptionCap && mode % 8 < 2) std::abort();
  if (mode % 8 >= 2 && out.size() > length) std::abort();
  return 0;
}
