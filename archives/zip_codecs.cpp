#include "archives/zip_codecs.h"

#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <new>

namespace korvo::archives {

namespace {

// The libraries count their input in unsigned int; kPackedCap keeps far below.
unsigned inputLength(std::span<const std::uint8_t> packed) {
  // Clamped before the cast, since a plain narrowing would wrap: a size of 4 GiB + 1 would become
  // 1.
  return static_cast<unsigned>(std::min<std::size_t>(packed.size(), UINT_MAX));
}

// The libraries say so when their memory ran out: that is no damage of the
// member but the reader's failure, which the reader's entry takes.
void throwIfOutOfMemory(bool outOfMemory) {
  if (outOfMemory) throw std::bad_alloc();
}

}  // namespace

bool decodeDeflate(std::span<const std::uint8_t> packed, std::size_t originalSize,
                   std::size_t limit, std::string& out) {
  const std::size_t want = std::min(originalSize, limit);
  if (want == 0) return true;
  z_stream stream{};
  const int init = inflateInit2(&stream, -MAX_WBITS);
  throwIfOutOfMemory(init == Z_MEM_ERROR);
  if (init != Z_OK) return false;
  const std::size_t base = out.size();
  out.resize(base + want);
  stream.next_in = const_cast<Bytef*>(packed.data());
  stream.avail_in = inputLength(packed);
  stream.next_out = reinterpret_cast<Bytef*>(out.data() + base);
  stream.avail_out = static_cast<uInt>(want);
  // All input and all room at once: one call does it, or the stream is short.
  const int result = inflate(&stream, Z_FINISH);
  const std::size_t done = want - stream.avail_out;
  inflateEnd(&stream);
  throwIfOutOfMemory(result == Z_MEM_ERROR);
  if (done < want || (result != Z_STREAM_END && result != Z_OK && result != Z_BUF_ERROR)) {
    out.resize(base);
    return false;
  }
  return true;
}

bool decodeBzip2(std::span<const std::uint8_t> packed, std::size_t originalSize, std::size_t limit,
                 std::string& out) {
  const std::size_t want = std::min(originalSize, limit);
  if (want == 0) return true;
  bz_stream stream{};
  const int init = BZ2_bzDecompressInit(&stream, 0, 0);
  throwIfOutOfMemory(init == BZ_MEM_ERROR);
  if (init != BZ_OK) return false;
  const std::size_t base = out.size();
  out.resize(base + want);
  stream.next_in = const_cast<char*>(reinterpret_cast<const char*>(packed.data()));
  stream.avail_in = inputLength(packed);
  stream.next_out = out.data() + base;
  stream.avail_out = static_cast<unsigned>(want);
  // Each call takes what it can; no progress with input left means damage.
  int result = BZ_OK;
  while (result == BZ_OK && stream.avail_out != 0) {
    const unsigned before = stream.avail_in + stream.avail_out;
    result = BZ2_bzDecompress(&stream);
    if (result == BZ_OK && stream.avail_in + stream.avail_out == before) break;
  }
  const std::size_t done = want - stream.avail_out;
  BZ2_bzDecompressEnd(&stream);
  throwIfOutOfMemory(result == BZ_MEM_ERROR);
  if (done < want || (result != BZ_OK && result != BZ_STREAM_END)) {
    out.resize(base);
    return false;
  }
  return true;
}

bool decodeZipLzma(std::span<const std::uint8_t> packed, std::size_t originalSize,
                   std::size_t limit, std::string& out) {
  const std::size_t want = std::min(originalSize, limit);
  if (want == 0) return true;
  if (packed.size() < 9 || packed[2] != 5 || packed[3] != 0) return false;
  lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
  const lzma_ret properties = lzma_properties_decode(&filters[0], nullptr, packed.data() + 4, 5);
  throwIfOutOfMemory(properties == LZMA_MEM_ERROR);
  if (properties != LZMA_OK) return false;
  // A valid stream reaches back no further than what it has produced, and no
  // more than `want` bytes are taken: a larger dictionary would only cost memory.
  auto* options = static_cast<lzma_options_lzma*>(filters[0].options);
  options->dict_size = static_cast<std::uint32_t>(
      std::max<std::size_t>(LZMA_DICT_SIZE_MIN, std::min<std::size_t>(options->dict_size, want)));
  lzma_stream stream = LZMA_STREAM_INIT;
  const lzma_ret init = lzma_raw_decoder(&stream, filters);
  free(filters[0].options);
  throwIfOutOfMemory(init == LZMA_MEM_ERROR);
  if (init != LZMA_OK) return false;
  const std::size_t base = out.size();
  out.resize(base + want);
  stream.next_in = packed.data() + 9;
  stream.avail_in = packed.size() - 9;
  stream.next_out = reinterpret_cast<std::uint8_t*>(out.data() + base);
  stream.avail_out = want;
  lzma_ret result = LZMA_OK;
  while (result == LZMA_OK && stream.avail_out != 0) {
    const std::size_t before = stream.avail_in + stream.avail_out;
    result = lzma_code(&stream, LZMA_RUN);
    if (result == LZMA_OK && stream.avail_in + stream.avail_out == before) break;
  }
  const std::size_t done = want - stream.avail_out;
  lzma_end(&stream);
  throwIfOutOfMemory(result == LZMA_MEM_ERROR);
  if (done < want || (result != LZMA_OK && result != LZMA_STREAM_END)) {
    out.resize(base);
    return false;
  }
  return true;
}

}  // namespace korvo::archives
