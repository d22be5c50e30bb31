#include "archives/zip.h"

#include "archives/byte_order.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "archives/implode.h"
#include "archives/inflate64.h"
#include "archives/reduce.h"
#include "archives/shrink.h"
#include "archives/zip_codecs.h"

namespace korvo::archives {

namespace {

constexpr std::size_t kEndRecordSize = 22;
// The end record with the longest comment it can carry: as far back from the
// end of the file as the record can begin.
constexpr std::size_t kTailSize = 0xFFFF + kEndRecordSize;
// Room for any piece the reader looks at in one go: the tail, or a central
// directory header with an 11-byte name and the longest extra field. Kept
// under the allocator's threshold for mapping fresh pages.
constexpr std::size_t kWindowSize = kTailSize + 64;
// Read with the local header when it is not in the window already: enough
// for the name and a short extra field, so that the data comes in the same read.
constexpr std::size_t kLocalNameRoom = 64;
constexpr std::size_t kCentralHeaderSize = 46;
constexpr std::size_t kLocalHeaderSize = 30;
constexpr std::uint32_t kSaturated32 = 0xFFFFFFFF;
constexpr int kEndCandidates = 4;

bool isSignature(const std::uint8_t* p, std::uint8_t a, std::uint8_t b) {
  return p[0] == 'P' && p[1] == 'K' && p[2] == a && p[3] == b;
}

// The part of the tail looked at first: the end record with a comment of a few
// KiB and, in most archives, the central directory. A small archive is read
// whole by it; the rest of the tail is read only when the record is not there.
constexpr std::size_t kFirstTail = 8 * 1024;

// One buffer over the archive, filled by reads of what is looked at: the tail,
// the central directory, a member. Each read takes a block of kFirstTail bytes
// at least, twice the last one while the reads go on where it ended (a large
// central directory), ending at the end of the file when it is near.
class Window {
 public:
  explicit Window(ArchiveSource& source)
      : source_(source),
        size_(source.size()),
        capacity_(static_cast<std::size_t>(std::min<std::uint64_t>(size_, kWindowSize))),
        bytes_(std::make_unique_for_overwrite<std::uint8_t[]>(capacity_)) {}

  std::uint64_t size() const { return size_; }

  // `length` bytes at `offset`, valid until the next call; nullptr past the
  // end of the file or on a read error.
  const std::uint8_t* view(std::uint64_t offset, std::size_t length) {
    if (offset > size_ || length > size_ - offset || length > capacity_) return nullptr;
    if (offset >= start_ && offset + length <= start_ + held_)
      return bytes_.get() + (offset - start_);
    const bool onwards = held_ > 0 && offset >= start_ && offset <= start_ + held_;
    block_ = onwards ? std::min(block_ * 2, capacity_) : std::min(kFirstTail, capacity_);
    std::size_t count = std::max(length, block_);
    std::uint64_t from = offset;
    if (size_ - from < count) from = size_ - count;
    // A small archive not in the page cache is read whole: one wait for the
    // disk rather than one for the tail and another for the member.
    if (!readBefore_ && size_ <= capacity_ && count < size_ && !source_.atHand()) {
      from = 0;
      count = static_cast<std::size_t>(size_);
    }
    readBefore_ = true;
    held_ = 0;
    if (!source_.readExact(from, bytes_.get(), count)) return nullptr;
    start_ = from;
    held_ = count;
    return bytes_.get() + (offset - start_);
  }

  // The bytes at [offset, offset + length) if the window holds them already.
  const std::uint8_t* held(std::uint64_t offset, std::size_t length) const {
    if (offset >= start_ && offset <= start_ + held_ && length <= start_ + held_ - offset)
      return bytes_.get() + (offset - start_);
    return nullptr;
  }

  ArchiveSource& source() { return source_; }

 private:
  ArchiveSource& source_;
  std::uint64_t size_;
  std::size_t capacity_;
  std::unique_ptr<std::uint8_t[]> bytes_;
  std::uint64_t start_ = 0;
  std::size_t held_ = 0;
  std::size_t block_ = 0;
  bool readBefore_ = false;
};

struct CentralDirectory {
  std::uint64_t start = 0;  // where it really is in the file
  std::uint64_t size = 0;
  std::int64_t shift = 0;  // added to every offset the archive stores
};

// The central directory the end record at `endAt` describes. Data in front
// of the archive moves everything by the same amount, so the shift is where
// the directory really ends (just before the records that follow it) less
// where its stored offset and size put it.
bool locateDirectory(Window& window, std::uint64_t endAt, CentralDirectory& found) {
  const std::uint8_t* end = window.view(endAt, kEndRecordSize);
  if (end == nullptr) return false;
  std::uint64_t entries = le16(end + 10);
  std::uint64_t size = le32(end + 12);
  std::uint64_t offset = le32(end + 16);
  std::uint64_t directoryEnd = endAt;

  if (entries == 0xFFFF || size == kSaturated32 || offset == kSaturated32) {
    // Zip64: a locator just before the end record names the Zip64 end record,
    // which holds the true counts.
    const std::uint8_t* locator = endAt >= 20 ? window.view(endAt - 20, 20) : nullptr;
    if (locator != nullptr && isSignature(locator, 6, 7)) {
      const std::uint64_t stored = le64(locator + 8);
      const std::uint64_t behind = endAt - 20 >= 56 ? endAt - 20 - 56 : 0;
      std::uint64_t at = stored;
      const std::uint8_t* record = window.view(at, 56);
      if (record == nullptr || !isSignature(record, 6, 6)) {
        at = behind;
        record = window.view(at, 56);
      }
      if (record != nullptr && isSignature(record, 6, 6)) {
        entries = le64(record + 32);
        size = le64(record + 40);
        offset = le64(record + 48);
        directoryEnd = at;
      }
    }
  }

  // A stored offset past the end of the file is no archive's.
  if (offset > window.size()) return false;
  if (size <= directoryEnd) {
    const std::uint64_t start = directoryEnd - size;
    const std::uint8_t* first = window.view(start, 4);
    if (first != nullptr && isSignature(first, 1, 2)) {
      found = {start, size, static_cast<std::int64_t>(start) - static_cast<std::int64_t>(offset)};
      return true;
    }
  }
  if (offset < window.size()) {
    const std::uint8_t* first = window.view(offset, 4);
    if (first != nullptr && isSignature(first, 1, 2)) {
      found = {offset, std::min(size, window.size() - offset), 0};
      return true;
    }
  }
  if (entries == 0 && size == 0) {  // an empty archive
    found = {directoryEnd, 0, 0};
    return true;
  }
  return false;
}

// What the central directory says of the member taken.
struct Member {
  std::uint16_t madeBy = 0;
  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  std::uint32_t crc = 0;
  std::uint64_t packedSize = 0;
  std::uint64_t originalSize = 0;
  std::uint32_t attributes = 0;
  std::uint64_t localOffset = 0;
};

// Zip64 extended information (extra field 1): the 64-bit value of each of
// original size, packed size and local header offset stored as FFFFFFFFh, in
// that order.
void applyZip64(const std::uint8_t* extra, std::size_t length, Member& member) {
  std::size_t at = 0;
  while (at + 4 <= length) {
    const std::uint16_t id = le16(extra + at);
    const std::uint16_t size = le16(extra + at + 2);
    const std::size_t data = at + 4;
    if (size > length - data) return;
    if (id == 1) {
      std::size_t field = data;
      const std::size_t fieldEnd = data + size;
      for (std::uint64_t* value : {&member.originalSize, &member.packedSize, &member.localOffset}) {
        if (*value != kSaturated32) continue;
        if (field + 8 > fieldEnd) return;
        *value = le64(extra + field);
        field += 8;
      }
      return;
    }
    at = data + size;
  }
}

// A regular file: not encrypted, not a directory, a volume label, or (made
// on Unix) a symbolic link or device.
bool isPlainFile(const Member& member) {
  if ((member.flags & 1) != 0) return false;
  if ((member.attributes & 0x18) != 0) return false;  // DOS directory, volume label
  constexpr int kUnix = 3;
  if (member.madeBy >> 8 == kUnix) {
    const std::uint32_t type = (member.attributes >> 16) & 0170000;
    if (type != 0 && type != 0100000) return false;
  }
  return true;
}

bool knownMethod(std::uint16_t method) {
  return method <= 6 || method == 8 || method == 9 || method == 12 || method == 14;
}

bool decodeMethod(const Member& member, std::span<const std::uint8_t> packed,
                  std::size_t originalSize, std::string& out) {
  constexpr std::size_t limit = kDescriptionCap;
  switch (member.method) {
    case 0: {
      const std::size_t want = std::min(originalSize, limit);
      if (packed.size() < want) return false;
      out.append(reinterpret_cast<const char*>(packed.data()), want);
      return true;
    }
    case 1:
      return decodeShrink(packed, originalSize, limit, out);
    case 2:
    case 3:
    case 4:
    case 5:
      return decodeReduce(packed, originalSize, limit, member.method - 1, out);
    case 6:
      return decodeImplode(packed, originalSize, limit, (member.flags & 2) != 0,
                           (member.flags & 4) != 0, out);
    case 8:
      return decodeDeflate(packed, originalSize, limit, out);
    case 9:
      return decodeInflate(packed, originalSize, limit, true, out);
    case 12:
      return decodeBzip2(packed, originalSize, limit, out);
    case 14:
      return decodeZipLzma(packed, originalSize, limit, out);
    default:
      return false;
  }
}

ReadResult readMember(Window& window, const CentralDirectory& directory, const Member& member,
                      std::string& out) {
  using Absence = ReadBudget::Absence;
  ArchiveSource& source = window.source();
  if ((member.flags & 1) != 0) source.noteAbsence(Absence::kEncrypted);
  if (!isPlainFile(member)) return ReadResult::kNoDescription;
  if (!knownMethod(member.method)) source.noteAbsence(Absence::kUnsupportedMethod);
  // From here on a member that cannot be had is a damaged or cut archive.
  source.noteAbsence(Absence::kDamaged);
  if (member.localOffset > window.size()) return ReadResult::kNoDescription;
  const std::int64_t local = static_cast<std::int64_t>(member.localOffset) + directory.shift;
  if (local < 0) return ReadResult::kNoDescription;
  const std::uint64_t localAt = static_cast<std::uint64_t>(local);
  if (localAt > window.size()) return ReadResult::kNoDescription;

  // Stored data is needed only as far as it is taken; any other method gets
  // all of its data, up to the cap.
  std::uint64_t wanted = std::min<std::uint64_t>(member.packedSize, kPackedCap);
  if (member.method == 0) wanted = std::min<std::uint64_t>(wanted, kDescriptionCap);
  const std::size_t wantedLength = static_cast<std::size_t>(wanted);

  // The local header and the data: from the window when it holds them (a
  // small archive is read whole), else in one read of their own.
  std::vector<std::uint8_t> loaded;
  const std::uint8_t* header = window.held(localAt, kLocalHeaderSize);
  std::uint64_t loadedAt = localAt;
  if (header == nullptr) {
    if (!window.source().readSome(localAt, kLocalHeaderSize + kLocalNameRoom + wantedLength,
                                  loaded) ||
        loaded.size() < kLocalHeaderSize)
      return ReadResult::kNoDescription;
    header = loaded.data();
  }
  if (!isSignature(header, 3, 4)) return ReadResult::kNoDescription;
  const std::uint64_t dataAt = localAt + kLocalHeaderSize + le16(header + 26) + le16(header + 28);
  if (dataAt > window.size()) return ReadResult::kNoDescription;
  const std::size_t length =
      static_cast<std::size_t>(std::min<std::uint64_t>(wanted, window.size() - dataAt));

  std::span<const std::uint8_t> packed;
  if (const std::uint8_t* inWindow = window.held(dataAt, length)) {
    packed = {inWindow, length};
  } else if (!loaded.empty() && dataAt - loadedAt + length <= loaded.size()) {
    packed = {loaded.data() + (dataAt - loadedAt), length};
  } else {
    if (!window.source().readSome(dataAt, length, loaded)) return ReadResult::kNoDescription;
    packed = loaded;
  }

  const std::size_t originalSize =
      static_cast<std::size_t>(std::min<std::uint64_t>(member.originalSize, kDescriptionCap + 1));
  if (!decodeMethod(member, packed, originalSize, out)) {
    out.clear();
    return ReadResult::kNoDescription;
  }
  // The whole member decoded: its CRC must match.
  if (member.originalSize <= kDescriptionCap && crc32Of(out.data(), out.size()) != member.crc) {
    out.clear();
    return ReadResult::kNoDescription;
  }
  source.clearAbsence();
  return ReadResult::kFound;
}

ReadResult readFirst(ArchiveSource& archive, ZipMemberTest wanted, std::size_t nameLength,
                     std::string& out) {
  out.clear();
  if (archive.size() < kEndRecordSize) return ReadResult::kNotThisFormat;
  Window window(archive);
  const std::uint64_t size = window.size();
  // The end record begins no further back than `lowest`; the bytes from
  // `from` on are searched first, and the rest only when they hold no record.
  const std::uint64_t lowest = size - std::min<std::uint64_t>(size, kTailSize);
  std::uint64_t from = size - std::min<std::uint64_t>(size, kFirstTail);
  const std::uint8_t* bytes = window.view(from, static_cast<std::size_t>(size - from));
  if (bytes == nullptr) return ReadResult::kNotThisFormat;

  // The end record is the last signature whose directory is found; a comment
  // may hold a false one, so a few are tried.
  CentralDirectory directory;
  bool located = false;
  int tried = 0;
  for (std::uint64_t at = size - kEndRecordSize + 1; at-- > lowest;) {
    if (at < from) {
      from = lowest;
      bytes = window.view(from, static_cast<std::size_t>(size - from));
      if (bytes == nullptr) return ReadResult::kNotThisFormat;
    }
    if (!isSignature(bytes + (at - from), 5, 6)) continue;
    located = locateDirectory(window, at, directory);
    if (located || ++tried == kEndCandidates) break;
    // The search may have moved the window.
    bytes = window.view(from, static_cast<std::size_t>(size - from));
    if (bytes == nullptr) return ReadResult::kNotThisFormat;
  }
  if (!located) {
    // A local header at the start with no directory behind it: a ZIP cut short.
    const std::uint8_t* head = window.view(0, 4);
    if (head != nullptr && isSignature(head, 3, 4))
      archive.noteAbsence(ReadBudget::Absence::kDamaged);
    return ReadResult::kNotThisFormat;
  }

  std::uint64_t at = directory.start;
  const std::uint64_t end = directory.start + directory.size;
  while (end - at >= kCentralHeaderSize) {
    const std::uint8_t* header = window.view(at, kCentralHeaderSize);
    if (header == nullptr || !isSignature(header, 1, 2)) break;
    Member member;
    member.madeBy = le16(header + 4);
    member.flags = le16(header + 8);
    member.method = le16(header + 10);
    member.crc = le32(header + 16);
    member.packedSize = le32(header + 20);
    member.originalSize = le32(header + 24);
    const std::size_t name = le16(header + 28);
    const std::size_t extra = le16(header + 30);
    const std::size_t comment = le16(header + 32);
    member.attributes = le32(header + 38);
    member.localOffset = le32(header + 42);
    if (nameLength == 0 || name == nameLength) {
      const std::uint8_t* entry = window.view(at, kCentralHeaderSize + name + extra);
      if (entry == nullptr) break;
      const std::string_view storedName(reinterpret_cast<const char*>(entry) + kCentralHeaderSize,
                                        name);
      if (wanted(storedName)) {
        applyZip64(entry + kCentralHeaderSize + name, extra, member);
        return readMember(window, directory, member, out);
      }
    }
    at += kCentralHeaderSize + name + extra + comment;
    if (at > end) break;
  }
  return ReadResult::kNoDescription;
}

}  // namespace

ReadResult readZipDescription(ArchiveSource& archive, std::string& description) {
  return guardedRead(archive, [&] {
    return readFirst(archive, isRootDescriptionName, kDescriptionName.size(), description);
  });
}

ReadResult readZipMember(ArchiveSource& archive, ZipMemberTest wanted, std::string& contents) {
  return guardedRead(archive, [&] { return readFirst(archive, wanted, 0, contents); });
}

}  // namespace korvo::archives
