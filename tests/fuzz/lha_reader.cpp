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
  switch (mode % 10) {
    case 0:
    case 1: {
      // Mode 1 makes each level-0/1 header checksum right, so that the fuzzer
      // gets past it to the fields and the streams behind.
      std::string archive(rest);
      for (std::size_t at = 0; mode % 10 == 1 && at + 22 <= archive.size();) {
        const std::size_t total = static_cast<std::uint8_t>(archive[at]) + std::size_t{2};
        if (total < 24 || at + total > archive.size()) break;
        std::uint8_t sum = 0;
        for (std::size_t i = 2; i < total; ++i) sum = static_cast<std::uint8_t>(sum + archive[at + i]);
        archive[at + 1] = static_cast<char>(sum);
        std::uint32_t packed = 0;
        for (int i = 3; i >= 0; --i) packed = packed << 8 | static_cast<std::uint8_t>(archive[at + 7 + i]);
        at += total + packed;
      }
      archives::MemorySource source(archive);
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
    case 7: archives::decodeLh2(stream, length, length, out); break;
    case 8: archives::decodeLh3(stream, length, length, out); break;
    default: archives::decodeArjFastest(stream, length, length, out); break;
  }
  if (out.size() > archives::kDescriptionCap && mode % 10 < 2) std::abort();
  if (mode % 10 >= 2 && out.size() > length) std::abort();
  return 0;
}
