// Random access to the bytes of one archive file, and the rule every format
// reader shares: which member is the description and how much of it is taken.
// The readers here are pure: they see the archive only through ArchiveSource
// and hand the description back as bytes; writing it is the caller's job.
#pragma once

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <span>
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
// kFailed: the archive could not be read at all (a read error, no memory, a
// stop requested), which says nothing about its description; the source's
// budget tells why.
enum class ReadResult { kFound, kNoDescription, kNotThisFormat, kFailed };

// The run's request that every reader stop at once. Set from a signal
// handler: a lock-free atomic, stored and loaded without ordering.
inline std::atomic<bool> stopRequest{false};
static_assert(std::atomic<bool>::is_always_lock_free);
inline void requestStop() noexcept { stopRequest.store(true, std::memory_order_relaxed); }
inline void clearStopRequest() noexcept { stopRequest.store(false, std::memory_order_relaxed); }

// The work one archive may cost, shared by every view of it (the archive
// behind a stub, each candidate start tried). A unit is a byte read or
// decoded, or a byte's worth of checking; each read costs kReadCost more.
// Every candidate of a hostile archive draws on this one allowance, so the
// archive as a whole costs at most a small multiple of what a sound archive
// of its size costs. Once the allowance is spent, a stop is requested or a
// read fails, every further read fails and decoders give up.
class ReadBudget {
 public:
  static constexpr std::uint64_t kReadCost = 256;
  // A sound archive costs about its size in bytes read plus its headers'
  // reads (a few hundred units for each member of a few dozen bytes); a
  // solid RAR's members before the description are decoded as well.
  static constexpr std::uint64_t kFloor = 32u << 20;
  static constexpr std::uint64_t kPerByte = 64;
  // At the speed of the slowest work (a read of a few bytes, RAR decoding)
  // this is well under a second.
  static constexpr std::uint64_t kCeiling = 256u << 20;
  static std::uint64_t allowanceFor(std::uint64_t archiveSize) {
    const std::uint64_t scaled =
        archiveSize > (kCeiling - kFloor) / kPerByte ? kCeiling : kFloor + archiveSize * kPerByte;
    return scaled < kCeiling ? scaled : kCeiling;
  }

  enum class End { kNone, kSpent, kStopped, kReadError, kOutOfMemory };
  // Why a reader found no description it could take, where it knows: the
  // first reason noted stands.
  enum class Absence : std::uint8_t { kNone, kDamaged, kUnsupportedMethod, kEncrypted };

  explicit ReadBudget(std::uint64_t allowance = kCeiling,
                      const std::atomic<bool>* stop = &stopRequest)
      : allowance_(allowance), stop_(stop) {}

  // Takes `units` of work; false, now and from then on, when they are not
  // there or the read is to end for another reason.
  bool spend(std::uint64_t units) {
    if (end_ != End::kNone) return false;
    if (stop_->load(std::memory_order_relaxed)) {
      end_ = End::kStopped;
      return false;
    }
    if (units > allowance_ - spent_) {
      spent_ = allowance_;
      end_ = End::kSpent;
      return false;
    }
    spent_ += units;
    return true;
  }
  // True once the read is to end: a decoder's loop asks this every so often.
  bool over() {
    if (end_ == End::kNone && stop_->load(std::memory_order_relaxed)) end_ = End::kStopped;
    return end_ != End::kNone;
  }
  void failRead(int hostError) {
    if (end_ == End::kNone || end_ == End::kSpent) {
      end_ = End::kReadError;
      hostError_ = hostError;
    }
  }
  void failOutOfMemory() {
    if (end_ == End::kNone || end_ == End::kSpent) end_ = End::kOutOfMemory;
  }

  End end() const { return end_; }
  // The errno of a failed read (kReadError).
  int hostError() const { return hostError_; }
  std::uint64_t spent() const { return spent_; }
  std::uint64_t reads() const { return reads_; }
  std::uint64_t allowance() const { return allowance_; }
  void countRead() { ++reads_; }
  void noteAbsence(Absence why) {
    if (absence_ == Absence::kNone) absence_ = why;
  }
  Absence absence() const { return absence_; }
  void clearAbsence() { absence_ = Absence::kNone; }

 private:
  std::uint64_t allowance_;
  const std::atomic<bool>* stop_;
  std::uint64_t spent_ = 0;
  std::uint64_t reads_ = 0;
  int hostError_ = 0;
  End end_ = End::kNone;
  Absence absence_ = Absence::kNone;
};

class ArchiveSource {
 public:
  ArchiveSource() = default;
  ArchiveSource(const ArchiveSource&) = delete;
  ArchiveSource& operator=(const ArchiveSource&) = delete;
  virtual ~ArchiveSource() = default;
  virtual std::uint64_t size() const = 0;
  // Up to `length` bytes at `offset` into `buffer`: the count read, short only
  // at the end of the file; -1 on a read error or once the budget is over.
  std::int64_t readAt(std::uint64_t offset, void* buffer, std::size_t length);

  // The work this archive may still cost; shared with the views of it.
  ReadBudget& budget() { return *budget_; }
  // Draws on `shared` instead of the source's own budget (kept by the caller).
  void useBudget(ReadBudget& shared) { budget_ = &shared; }
  // Takes `units` of work done outside the reads (checking a candidate,
  // decoding): false once the read is to end.
  bool spend(std::uint64_t units) { return budget_->spend(units); }
  // Notes why the archive has no description to take (see ReadBudget::Absence).
  void noteAbsence(ReadBudget::Absence why) { budget_->noteAbsence(why); }
  void clearAbsence() { budget_->clearAbsence(); }

  // Exactly `length` bytes at `offset`, or false (end of file, read error).
  bool readExact(std::uint64_t offset, void* buffer, std::size_t length);
  // False when reading the source waits for a disk (a file not wholly in the
  // page cache): a reader that would make several small reads of a small
  // file reads it whole instead, in one wait. True when that is not known.
  virtual bool atHand() const { return true; }
  // Up to `length` bytes at `offset` appended to nothing: `bytes` holds what
  // could be read. False on a read error.
  bool readSome(std::uint64_t offset, std::size_t length, std::vector<std::uint8_t>& bytes);

 protected:
  // The read itself: as readAt, with errno set when it answers -1.
  virtual std::int64_t readBytes(std::uint64_t offset, void* buffer, std::size_t length) = 0;
  // A source that knows its size sizes its own budget by it.
  void sizeBudget(std::uint64_t archiveSize) {
    own_ = ReadBudget(ReadBudget::allowanceFor(archiveSize));
  }

 private:
  friend class OffsetSource;
  friend class WindowSource;
  ReadBudget own_;
  ReadBudget* budget_ = &own_;
  // False for a view whose reads of its inner source are charged there.
  bool charges_ = true;
};

// An archive already in memory (tests, fuzz targets, the bytes behind a stub).
class MemorySource final : public ArchiveSource {
 public:
  MemorySource(const void* data, std::size_t size)
      : data_(static_cast<const std::uint8_t*>(data)), size_(size) {
    sizeBudget(size);
  }
  explicit MemorySource(std::string_view bytes) : MemorySource(bytes.data(), bytes.size()) {}
  std::uint64_t size() const override { return size_; }

 protected:
  std::int64_t readBytes(std::uint64_t offset, void* buffer, std::size_t length) override;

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
  FileSource(int fd, std::uint64_t size) : fd_(fd), size_(size) { sizeBudget(size); }
  std::uint64_t size() const override { return size_; }
  // Every page of the file in the page cache (asked with cachestat).
  bool atHand() const override;

 protected:
  std::int64_t readBytes(std::uint64_t offset, void* buffer, std::size_t length) override;

 private:
  int fd_;
  std::uint64_t size_ = 0;
};

// The view of `inner` from `base` on, so that an archive behind a
// self-extractor's stub reads as if it began the file.
class OffsetSource final : public ArchiveSource {
 public:
  OffsetSource(ArchiveSource& inner, std::uint64_t base)
      : inner_(inner), base_(base < inner.size() ? base : inner.size()) {
    useBudget(inner.budget());
  }
  std::uint64_t size() const override { return inner_.size() - base_; }

 protected:
  // Straight to the inner source's read: this view's readAt has charged the
  // shared budget already.
  std::int64_t readBytes(std::uint64_t offset, void* buffer, std::size_t length) override {
    return inner_.readBytes(base_ + offset, buffer, length);
  }

 private:
  ArchiveSource& inner_;
  std::uint64_t base_;
};

// Small reads near one another served from one larger read of `inner`: a
// walk over many small headers costs a read of the file for each block of
// them, not one for each header. The block starts small and doubles while the
// reads keep close; a read far off (past a member's data) starts small again.
// It shares `inner`'s budget, which its reads of `inner` are charged to.
class WindowSource final : public ArchiveSource {
 public:
  explicit WindowSource(ArchiveSource& inner) : inner_(inner) {
    useBudget(inner.budget());
    charges_ = false;
  }
  std::uint64_t size() const override { return inner_.size(); }

 protected:
  std::int64_t readBytes(std::uint64_t offset, void* buffer, std::size_t length) override;

 private:
  static constexpr std::size_t kFirstBlock = 256;
  static constexpr std::size_t kLargestBlock = 64 * 1024;
  ArchiveSource& inner_;
  std::vector<std::uint8_t> bytes_;
  std::uint64_t start_ = 0;
  std::size_t block_ = kFirstBlock / 2;
};

// How far into a self-extractor (a program with the archive behind it) the
// archive is looked for.
inline constexpr std::uint64_t kStubSearch = 2 * 1024 * 1024;

// What marks a candidate start of a format's archive behind a stub.
struct StubMark {
  std::string_view bytes;  // a signature or a header's first bytes (not empty)
  std::size_t lookahead;   // bytes from the mark on that a candidate is judged by
  int mostTried;           // candidates read in vain before the search gives up
};

// The one search for the archive behind a self-extractor's stub, shared by
// every format. It scans the file's first kStubSearch bytes for mark.bytes,
// from offset 1 on (offset 0 is the archive read directly), each mark wholly
// within them. The bytes are read through `archive` in blocks of 64 KiB that
// overlap by the lookahead, so the scan is charged to the archive's budget
// like any read and costs a read per block, not per mark. At each mark,
// `tryAt(offset, here)` judges the candidate; `here` holds the bytes from the
// mark on, at least mark.lookahead of them unless the searched span ends
// sooner, so that most candidates are turned down without a read of their
// own. It answers std::nullopt where no archive starts (not counted),
// kNotThisFormat for a candidate read in vain (counted), or the result, which
// ends the search. The search answers kNotThisFormat after mark.mostTried
// counted candidates, at the end of the span, and once the archive's budget
// is over (spent, a stop, a read error): every candidate of a hostile stub
// draws on that one budget, and settledResult then tells why it ended.
template <typename TryAt>
ReadResult searchBehindStub(ArchiveSource& archive, const StubMark& mark, TryAt tryAt);

// True for a member name that is the archive's own root-level description:
// FILE_ID.DIZ in any ASCII case, with no directory part.
bool isRootDescriptionName(std::string_view storedName);

// CRC-32 (ISO-HDLC, as ZIP, ARJ, RAR, BSArc use it) of `length` bytes,
// continuing from `crc` (start with 0).
std::uint32_t crc32Of(const void* data, std::size_t length, std::uint32_t crc = 0);
// CRC-16 (ARC/IBM, polynomial A001h reflected), as ARC, LHA and ZOO use it.
std::uint16_t crc16Of(const void* data, std::size_t length, std::uint16_t crc = 0);

// What a reader answers once its work is done: the budget's end overrides a
// result that is not kFound. A read cut short by the spent allowance is a
// hostile archive, no description (and no other reader's to try); one cut
// short by a read error, a lack of memory or a stop is kFailed.
inline ReadResult settledResult(ReadBudget& budget, ReadResult result) {
  if (result == ReadResult::kFound) return result;
  switch (budget.end()) {
    case ReadBudget::End::kNone:
      return result;
    case ReadBudget::End::kSpent:
      return ReadResult::kNoDescription;
    default:
      return ReadResult::kFailed;
  }
}

// A reader's entry: runs `read` (which answers a ReadResult), taking an
// allocation failure for the budget's kOutOfMemory, so that none leaves a
// reader (a worker thread's read least of all).
template <typename Read>
ReadResult guardedRead(ArchiveSource& archive, Read read) {
  ReadResult result = ReadResult::kFailed;
  try {
    result = read();
  } catch (const std::bad_alloc&) {
    archive.budget().failOutOfMemory();
  }
  return settledResult(archive.budget(), result);
}

template <typename TryAt>
ReadResult searchBehindStub(ArchiveSource& archive, const StubMark& mark, TryAt tryAt) {
  constexpr std::size_t kBlock = 64 * 1024;
  const std::string_view bytes = mark.bytes;
  const std::uint64_t end = archive.size() < kStubSearch ? archive.size() : kStubSearch;
  const std::size_t overlap = (bytes.size() > mark.lookahead ? bytes.size() : mark.lookahead) - 1;
  std::vector<std::uint8_t> block;
  int tried = 0;
  for (std::uint64_t base = 1; base + bytes.size() <= end;) {
    const std::uint64_t left = end - base;
    const std::size_t wanted =
        left < kBlock + overlap ? static_cast<std::size_t>(left) : kBlock + overlap;
    if (!archive.readSome(base, wanted, block) || block.size() < bytes.size()) break;
    // The marks that start in this block; the overlap is the next block's.
    const std::size_t starts =
        block.size() - bytes.size() + 1 < kBlock ? block.size() - bytes.size() + 1 : kBlock;
    for (std::size_t i = 0; i < starts; ++i) {
      // Over the bytes that cannot start a mark in one step.
      if (block[i] != static_cast<std::uint8_t>(bytes[0])) {
        const void* next = std::memchr(block.data() + i, bytes[0], starts - i);
        if (next == nullptr) break;
        i = static_cast<std::size_t>(static_cast<const std::uint8_t*>(next) - block.data());
      }
      if (std::memcmp(block.data() + i, bytes.data(), bytes.size()) != 0) continue;
      if (archive.budget().over()) return ReadResult::kNotThisFormat;
      const std::optional<ReadResult> result =
          tryAt(base + i, std::span<const std::uint8_t>(block).subspan(i));
      if (!result) continue;
      if (*result != ReadResult::kNotThisFormat) return *result;
      if (++tried == mark.mostTried) return ReadResult::kNotThisFormat;
    }
    base += starts;
  }
  return ReadResult::kNotThisFormat;
}

}  // namespace korvo::archives
