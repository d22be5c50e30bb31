// The shortest way to a ZIP's FILE_ID.DIZ, the floor Korvo's own reading is
// measured against: a minimal reader of the central directory with zlib.
#pragma once

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace korvo::bench {

namespace minimal {
// Built byte by byte, so neither the host's byte order nor the alignment of p matters: the bytes
// 34 12 (hex) give 0x1234.
inline std::uint16_t le16(const unsigned char* p) {
  return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}
inline std::uint32_t le32(const unsigned char* p) {
  return le16(p) | static_cast<std::uint32_t>(le16(p + 2)) << 16;
}
}  // namespace minimal

// The shortest way to a ZIP's FILE_ID.DIZ: the end record in the last 64 KiB
// + 22 bytes, the central directory, the member's local header, then zlib's
// raw inflate. No self-extractor stubs, no ZIP64, no method but 0 and 8.
class MinimalZipReader {
  // (one per thread: it keeps its buffers and its zlib stream)
 public:
  // Negative window bits select raw deflate, since a ZIP member carries no zlib header. The stream
  // is set up once; member() only resets it.
  MinimalZipReader() { inflateInit2(&stream_, -MAX_WBITS); }
  ~MinimalZipReader() { inflateEnd(&stream_); }
  MinimalZipReader(const MinimalZipReader&) = delete;
  MinimalZipReader& operator=(const MinimalZipReader&) = delete;

  // On false, `description` is usually empty, but a member whose inflating failed partway leaves
  // what came out before the error.
  bool read(const char* path, std::string& description) {
    description.clear();
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool found = readOpen(fd, description);
    close(fd);
    return found;
  }

 private:
  bool readOpen(int fd, std::string& description) {
    struct stat st;
    if (fstat(fd, &st) != 0 || st.st_size < 22) return false;
    const auto size = static_cast<std::uint64_t>(st.st_size);
    // The end record has 22 fixed bytes and a comment whose 16-bit length allows at most 65535
    // more.
    const std::uint64_t tailSize = std::min<std::uint64_t>(size, 65535 + 22);
    tail_.resize(tailSize);
    if (pread(fd, tail_.data(), tailSize, static_cast<off_t>(size - tailSize)) !=
        static_cast<ssize_t>(tailSize))
      return false;
    // Starts one past the last place a whole record fits, since the loop steps down before it
    // compares. A 22-byte file gives 1 here, so only offset 0 is tried. Without a match the last
    // decrement wraps to the value tested below.
    std::size_t end = tailSize - 22 + 1;
    while (end-- > 0)
      if (std::memcmp(&tail_[end], "PK\5\6", 4) == 0) break;
    if (end == static_cast<std::size_t>(-1)) return false;
    const std::uint32_t cdSize = minimal::le32(&tail_[end + 12]),
                        cdOffset = minimal::le32(&tail_[end + 16]);
    // Added in 64 bits so that the sum cannot wrap; this bound also keeps a directory that starts
    // inside the tail wholly within it.
    if (std::uint64_t{cdOffset} + cdSize > size) return false;
    const unsigned char* cd;
    const std::uint64_t tailStart = size - tailSize;
    if (cdOffset >= tailStart) {
      cd = &tail_[cdOffset - tailStart];  // usually read already
    } else {
      directory_.resize(cdSize);
      if (pread(fd, directory_.data(), cdSize, cdOffset) != static_cast<ssize_t>(cdSize))
        return false;
      cd = directory_.data();
    }
    for (std::uint32_t at = 0; at + 46 <= cdSize;) {
      const unsigned char* h = cd + at;
      if (minimal::le32(h) != 0x02014b50) return false;
      const std::uint16_t nameLength = minimal::le16(h + 28);
      const std::size_t next =
          at + 46u + nameLength + minimal::le16(h + 30) + minimal::le16(h + 32);
      // Checked before the name is compared, so that the name lies inside the directory.
      if (next > cdSize) return false;
      if (nameLength == 11 &&
          strncasecmp(reinterpret_cast<const char*>(h + 46), "FILE_ID.DIZ", 11) == 0)
        return member(fd, minimal::le16(h + 10), minimal::le32(h + 20), minimal::le32(h + 24),
                      minimal::le32(h + 42), description);
      at = static_cast<std::uint32_t>(next);
    }
    return false;
  }

  bool member(int fd, unsigned method, std::uint32_t packed, std::uint32_t unpacked,
              std::uint32_t local, std::string& description) {
    unsigned char header[30];
    if (pread(fd, header, 30, local) != 30 || minimal::le32(header) != 0x04034b50) return false;
    // The name and extra lengths come from the local header, as its extra field may differ from
    // the directory's. With local 100, name 11 and extra 0 the data starts at 141.
    const std::uint64_t data =
        std::uint64_t{local} + 30 + minimal::le16(header + 26) + minimal::le16(header + 28);
    packed = std::min<std::uint32_t>(packed, 8u << 20);
    packed_.resize(packed);
    if (pread(fd, packed_.data(), packed, static_cast<off_t>(data)) != static_cast<ssize_t>(packed))
      return false;
    const std::size_t wanted = std::min<std::size_t>(unpacked, 65536);
    if (method == 0) {
      description.assign(reinterpret_cast<const char*>(packed_.data()),
                         std::min<std::size_t>(wanted, packed));
      return true;
    }
    if (method != 8) return false;
    description.resize(wanted);
    inflateReset(&stream_);
    stream_.next_in = packed_.data();
    stream_.avail_in = packed;
    stream_.next_out = reinterpret_cast<Bytef*>(description.data());
    stream_.avail_out = static_cast<uInt>(wanted);
    const int status = inflate(&stream_, Z_FINISH);
    description.resize(wanted - stream_.avail_out);
    // Z_BUF_ERROR means that room or input ran out first: a description over 64 KiB is cut there
    // and still counts as found.
    return status == Z_STREAM_END || status == Z_BUF_ERROR || status == Z_OK;
  }

  z_stream stream_{};
  // Kept apart because readOpen() walks the directory inside tail_ or directory_ while member()
  // fills packed_.
  std::vector<unsigned char> tail_, directory_, packed_;
};

}  // namespace korvo::bench
