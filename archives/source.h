// Random access to the bytes of one archive file, and the rule every format
// reader shares: which member is the description and how much of it is taken.
// The readers here are pure: they see the archive only through ArchiveSource
// and hand the description back as bytes; writing it is the caller's job.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace korvo::archives {

// The most of a description any reader hands back: far more than Korvo reads,
// and the bound on the work a member that claims gigabytes can cause.
inline constexpr std::size_t kDescriptionCap = 64 * 1024;

// The most packed bytes a reader loads for one member: enough for any method
// to yield kDescriptionCap bytes, small enough that a lying header costs little.
inline constexpr std::size_t kPackedCap = 8 * 1024 * 1024;

inline constexpr std::string_view kDescriptionName = "FILE_ID.DIZ";

// What a reader found. kNotThisFormat lets a caller try another reader (or the
// archive behind a self-extractor's stub); kNoDescription ends the search.
enum class ReadResult { kFound, kNoDescription, kNotThisFormat };

class ArchiveSource {
 public:
  virtual ~ArchiveSource() = default;
  virtual std::uint64_t size() const = 0;
  // Up to `length` bytes at `offset` into `buffer`: the count read, short only
  // at the end of the file; -1 on a read error.
  virtual std::int64_t readAt(std::uint64_t offset, void* buffer, std::size_t length) = 0;

  // Exactly `length` bytes at `offset`, or false (end of file, read error).
  bool readExact(std::uint64_t offset, void* buffer, std::size_t length);
  // Up to `length` bytes at `offset` appended to nothing: `bytes` holds what
  // could be read. False on a read error.
  bool readSome(std::uint64_t offset, std::size_t length, std::vector<std::uint8_t>& bytes);
};

// An archive already in memory (tests, fuzz targets, the bytes behind a stub).
class MemorySource final : public ArchiveSource {
 public:
  MemorySource(const void* data, std::size_t size)
      : data_(static_cast<const std::uint8_t*>(data)), size_(size) {}
  explicit MemorySource(std::string_view bytes) : MemorySource(bytes.data(), bytes.size()) {}
  std::uint64_t size() const override { return size_; }
  std::int64_t readAt(std::uint64_t offset, void* buffer, std::size_t length) override;

 private:
  const std::uint8_t* data_;
  std::size_t size_;
};

// An open file descriptor (read with pread; the caller keeps it open).
class FileSource final : public ArchiveSource {
 public:
  explicit FileSource(int fd);
  // The same for a file whose size the caller has from its own fstat: one
  // system call fewer per archive.
  FileSource(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
  std::uint64_t size() const override { return size_; }
  std::int64_t readAt(std::uint64_t offset, void* buffer, std::size_t length) override;

 private:
  int fd_;
  std::uint64_t size_ = 0;
};

// The view of `inner` from `base` on, so that an archive behind a
// self-extractor's stub reads as if it began the file.
class OffsetSource final : public ArchiveSource {
 public:
  OffsetSource(ArchiveSource& inner, std::uint64_t base)
      : inner_(inner), base_(base < inner.size() ? base : inner.size()) {}
  std::uint64_t size() const override { return inner_.size() - base_; }
  std::int64_t readAt(std::uint64_t offset, void* buffer, std::size_t length) override {
    return inner_.readAt(base_ + offset, buffer, length);
  }

 private:
  ArchiveSource& inner_;
  std::uint64_t base_;
};

// How far into a self-extractor (an "MZ" program with the archive behind it)
// the archive is looked for.
inline constexpr std::size_t kStubSearch = 2 * 1024 * 1024;

// The archive behind a self-extractor's stub, looked for in its first
// kStubSearch bytes: at each offset where `startsHere(head, at)` holds (it
// checks its own bounds), the archive is read from there by `read(source)`
// through an OffsetSource. The first result other than kNotThisFormat is the
// answer; after `mostTried` such offsets the search gives up.
template <typename StartsHere, typename Read>
ReadResult readBehindStub(ArchiveSource& archive, int mostTried, StartsHere startsHere,
                          Read read);

// True for a member name that is the archive's own root-level description:
// FILE_ID.DIZ in any ASCII case, with no directory part.
bool isRootDescriptionName(std::string_view storedName);

// CRC-32 (ISO-HDLC, as ZIP, ARJ, RAR, BSArc use it) of `length` bytes,
// continuing from `crc` (start with 0).
std::uint32_t crc32Of(const void* data, std::size_t length, std::uint32_t crc = 0);
// CRC-16 (ARC/IBM, polynomial A001h reflected), as ARC, LHA and ZOO use it.
std::uint16_t crc16Of(const void* data, std::size_t length, std::uint16_t crc = 0);

template <typename StartsHere, typename Read>
ReadResult readBehindStub(ArchiveSource& archive, int mostTried, StartsHere startsHere,
                          Read read) {
  std::vector<std::uint8_t> head;
  if (!archive.readSome(0, kStubSearch, head)) return ReadResult::kNotThisFormat;
  int tried = 0;
  for (std::size_t at = 2; at < head.size() && tried < mostTried; ++at) {
    if (!startsHere(head, at)) continue;
    ++tried;
    OffsetSource behind(archive, at);
    const ReadResult result = read(behind);
    if (result != ReadResult::kNotThisFormat) return result;
  }
  return ReadResult::kNotThisFormat;
}

}  // namespace korvo::archives
