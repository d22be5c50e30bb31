/*
 * Reads archive bytes for the format readers and charges the work to a shared budget. Callers
 * enter through readAt, or through readExact and readSome on top of it; readAt spends from the
 * budget first and then calls the virtual readBytes of the memory, file or window source. A failed
 * read is noted in the budget, after which further reads are refused. The name test and the two
 * checksums at the end keep no state.
 */
#include "archives/source.h"

#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

namespace korvo::archives {

std::int64_t ArchiveSource::readAt(std::uint64_t offset, void* buffer, std::size_t length) {
  // A view's reads of its inner source are charged there; what it serves
  // itself costs its bytes, so that no walk goes on for nothing.
  if (!charges_) return budget_->spend(1 + length) ? readBytes(offset, buffer, length) : -1;
  // The charge is clipped to what the file still holds: 4096 bytes asked at offset 900 of 1000
  // cost 256 + 100 units.
  const std::uint64_t total = size();
  const std::uint64_t left = offset < total ? total - offset : 0;
  if (!budget_->spend(ReadBudget::kReadCost + (left < length ? left : length))) return -1;
  budget_->countRead();
  const std::int64_t got = readBytes(offset, buffer, length);
  if (got < 0) budget_->failRead(errno != 0 ? errno : EIO);
  return got;
}

// Requests of 64 KiB or more go straight to the inner source and leave the held block in place.
std::int64_t WindowSource::readBytes(std::uint64_t offset, void* buffer, std::size_t length) {
  if (length >= kLargestBlock) return inner_.readAt(offset, buffer, length);
  const std::uint64_t held = start_ + bytes_.size();
  // Held whole, or as far as the file goes.
  const bool hit = offset >= start_ && offset <= held &&
                   (length <= held - offset || held == inner_.size());
  if (!hit) {
    // Near means from the block's start to at most one block length past its end; a step backwards
    // out of the block counts as far. Near misses grow the block 256, 512, 1024 and so on up to 64
    // KiB. block_ begins at half of kFirstBlock, so a first read near offset 0 doubles it to 256.
    const bool near = offset >= start_ && offset <= held + block_;
    block_ = near ? std::min(block_ * 2, kLargestBlock) : kFirstBlock;
    if (!inner_.readSome(offset, std::max(length, block_), bytes_)) {
      // After a failure the buffer holds no valid bytes, and left filled it would answer later
      // reads as a hit.
      bytes_.clear();
      return -1;
    }
    start_ = offset;
  }
  const std::uint64_t end = start_ + bytes_.size();
  const std::size_t count =
      offset >= end ? 0 : static_cast<std::size_t>(std::min<std::uint64_t>(length, end - offset));
  if (count > 0) std::memcpy(buffer, bytes_.data() + (offset - start_), count);
  return static_cast<std::int64_t>(count);
}

bool ArchiveSource::readExact(std::uint64_t offset, void* buffer, std::size_t length) {
  return readAt(offset, buffer, length) == static_cast<std::int64_t>(length);
}

// Clips the length to the file before resizing, so a huge claimed length allocates no more than
// the file could fill. An offset at or past the end gives empty bytes and true.
bool ArchiveSource::readSome(std::uint64_t offset, std::size_t length,
                             std::vector<std::uint8_t>& bytes) {
  const std::uint64_t total = size();
  const std::uint64_t left = offset < total ? total - offset : 0;
  bytes.resize(static_cast<std::size_t>(left < length ? left : length));
  const std::int64_t got = readAt(offset, bytes.data(), bytes.size());
  if (got < 0) return false;
  bytes.resize(static_cast<std::size_t>(got));
  return true;
}

std::int64_t MemorySource::readBytes(std::uint64_t offset, void* buffer, std::size_t length) {
  if (offset >= size_ || length == 0) return 0;
  const std::size_t count = static_cast<std::size_t>(
      size_ - offset < length ? size_ - offset : length);
  std::memcpy(buffer, data_ + offset, count);
  return static_cast<std::int64_t>(count);
}

// If fstat fails, size_ stays 0: reads then return no bytes, and the budget gets its floor
// allowance.
FileSource::FileSource(int fd) : fd_(fd) {
  struct stat st;
  if (fstat(fd, &st) == 0 && st.st_size > 0) size_ = static_cast<std::uint64_t>(st.st_size);
  sizeBudget(size_);
}

std::int64_t FileSource::readBytes(std::uint64_t offset, void* buffer, std::size_t length) {
  if (offset >= size_) return 0;
  std::size_t done = 0;
  auto* bytes = static_cast<std::uint8_t*>(buffer);
  // pread may return less than asked, so it is repeated until the request is filled. An
  // interrupted call is retried; 0 means the file ends earlier than size_ says, and the short
  // count is returned.
  while (done < length) {
    const ssize_t got = pread(fd_, bytes + done, length - done,
                              static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return -1;
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return static_cast<std::int64_t>(done);
}

namespace {

// cachestat(2) (Linux 6.5), which the C library here does not declare: the
// page cache's share of a range of a file, asked without reading it.
constexpr long kCachestatCall = 451;
// Passed to the kernel as it is, so the order and width of the fields are part of the call.
struct CachestatRange {
  std::uint64_t offset;
  std::uint64_t length;
};
struct Cachestat {
  std::uint64_t cached, dirty, writeback, evicted, recentlyEvicted;
};

}  // namespace

bool FileSource::atHand() const {
  const CachestatRange range{0, size_};
  Cachestat counts{};
  if (syscall(kCachestatCall, fd_, &range, &counts, 0) != 0) return true;  // not known
  const std::uint64_t page = static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
  // Rounds the size up to whole pages: 10000 bytes in pages of 4096 need 3.
  return counts.cached >= (size_ + page - 1) / page;
}

// The lengths must match before the loop, which keeps the index inside both names and turns down a
// name with a directory in front. Only ASCII letters are folded, whatever the locale.
bool isRootDescriptionName(std::string_view storedName) {
  if (storedName.size() != kDescriptionName.size()) return false;
  for (std::size_t i = 0; i < storedName.size(); ++i) {
    char c = storedName[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != kDescriptionName[i]) return false;
  }
  return true;
}

namespace {

// Entry n is the register after eight shifts of n, low bit first, so that crc16Of can take a whole
// byte per step. Entry 1 comes to 0xC0C1.
constexpr std::array<std::uint16_t, 256> makeCrc16Table() {
  std::array<std::uint16_t, 256> table{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xA001u ^ (c >> 1) : c >> 1;
    table[n] = static_cast<std::uint16_t>(c);
  }
  return table;
}

constexpr auto kCrc16Table = makeCrc16Table();

}  // namespace

std::uint32_t crc32Of(const void* data, std::size_t length, std::uint32_t crc) {
  // zlib's CRC-32 is this one, and takes several bytes a step (a third of
  // the instructions of a table lookup per byte).
  const auto* bytes = static_cast<const Bytef*>(data);
  uLong sum = crc;
  while (length > 0) {
    // zlib takes the length as a uInt, which a size_t may exceed, so the data goes in steps of at
    // most 1 GiB: 5 GiB takes five. The sum carries over from step to step.
    const uInt step = length > 0x40000000u ? 0x40000000u : static_cast<uInt>(length);
    sum = crc32(sum, bytes, step);
    bytes += step;
    length -= step;
  }
  return static_cast<std::uint32_t>(sum);
}

// The register is neither inverted at the start nor at the end, so data fed in pieces, each result
// passed on as `crc`, gives the same value as one call.
std::uint16_t crc16Of(const void* data, std::size_t length, std::uint16_t crc) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  for (std::size_t i = 0; i < length; ++i)
    crc = static_cast<std::uint16_t>(kCrc16Table[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8));
  return crc;
}

}  // namespace korvo::archives
