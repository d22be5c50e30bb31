// ZIP's own decoders straight on any bytes: the first byte picks Shrink,
// Reduce (factor 1-4), Implode (dictionary and trees) or Inflate, the next
// two the size asked for. Inflate in plain Deflate form must agree with zlib:
// the same streams accepted, the same bytes.
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <span>
#include <string>

#include "archives/implode.h"
#include "archives/inflate64.h"
#include "archives/reduce.h"
#include "archives/shrink.h"
#include "archives/source.h"

namespace {

// zlib's raw inflate of `packed` to `want` bytes: how many it produced.
// zlib may read on to the next code before it sees the output full, so it
// can report an error after producing all `want` bytes.
std::size_t zlibInflate(std::span<const std::uint8_t> packed, std::size_t want, std::string& out) {
  z_stream stream{};
  if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) std::abort();
  out.resize(want);
  stream.next_in = const_cast<Bytef*>(packed.data());
  stream.avail_in = static_cast<uInt>(packed.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(want);
  inflate(&stream, Z_FINISH);
  const std::size_t produced = want - stream.avail_out;
  out.resize(produced);
  inflateEnd(&stream);
  return produced;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace archives = korvo::archives;
  if (size < 3) return 0;
  const std::uint8_t pick = data[0];
  const std::size_t want = static_cast<std::size_t>(data[1] | data[2] << 8) + 1;
  const std::span<const std::uint8_t> packed(data + 3, size - 3);
  const std::size_t limit = (pick & 0x80) != 0 ? want / 3 + 1 : archives::kDescriptionCap;
  std::string out = "kept";
  bool ok = false;
  switch (pick & 7) {
    case 0:
      ok = archives::decodeShrink(packed, want, limit, out);
      break;
    case 1:
      ok = archives::decodeReduce(packed, want, limit, (pick >> 3 & 3) + 1, out);
      break;
    case 2:
      ok = archives::decodeImplode(packed, want, limit, (pick & 8) != 0, (pick & 16) != 0, out);
      break;
    case 3:
      ok = archives::decodeInflate(packed, want, limit, true, out);
      break;
    default: {
      ok = archives::decodeInflate(packed, want, limit, false, out);
      std::string reference;
      const std::size_t taken = std::min(want, limit);
      const bool zlibWhole = zlibInflate(packed, taken, reference) == taken;
      // Both yield the bytes asked for or neither does; a zlib error after it
      // has produced them all concerns bytes not asked for.
      if (zlibWhole != ok) std::abort();
      if (ok && out.substr(4) != reference) std::abort();
      break;
    }
  }
  const std::size_t expected = 4 + std::min(want, limit);
  if (ok ? out.size() != expected : out != "kept") std::abort();
  return 0;
}
