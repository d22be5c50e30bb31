#include "archives/lha.h"

#include "archives/byte_order.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

#include "archives/lzh_decoder.h"

namespace korvo::archives {
namespace {

constexpr int kStubCandidates = 8;
// More than any genuine level-3 header (a long comment at most) ever needs.
constexpr std::uint32_t kMaxLevel3Header = 1024 * 1024;
// The most extended-header bytes a level-1 member may carry.
constexpr std::uint64_t kMaxLevel1Extensions = 1024 * 1024;


enum class Header { kMember, kEnd, kBad };

// Reads a run of small records (level 1's extended headers) in blocks that
// start small and double, so that a long chain costs a few reads, not one
// for each record.
class ChainReader {
 public:
  explicit ChainReader(ArchiveSource& archive) : archive_(archive) {}

  // `length` bytes at `offset`, valid until the next call; nullptr when the
  // file ends before them or cannot be read.
  const std::uint8_t* view(std::uint64_t offset, std::size_t length) {
    if (offset >= start_ && offset - start_ + length <= bytes_.size())
      return bytes_.data() + (offset - start_);
    block_ = std::min<std::size_t>(block_ * 2, kLargestBlock);
    if (!archive_.readSome(offset, std::max(length, block_), bytes_) || bytes_.size() < length)
      return nullptr;
    start_ = offset;
    return bytes_.data();
  }

 private:
  static constexpr std::size_t kLargestBlock = 64 * 1024;
  ArchiveSource& archive_;
  std::vector<std::uint8_t> bytes_;
  std::uint64_t start_ = 0;
  std::size_t block_ = 128;
};

// A stored path with "/" between its parts, whatever the writer's separator.
void appendPath(std::string& to, std::span<const std::uint8_t> part) {
  for (std::uint8_t c : part) to.push_back(c == 0xFF || c == '\\' ? '/' : static_cast<char>(c));
}

// What the extended headers of levels 1 to 3 say about a member.
struct Extensions {
  std::string name;
  std::string directory;
  // Kept apart from the text, so a name header with no data still replaces the basic header's name
  // with an empty one.
  bool haveName = false;
  bool haveHeaderCrc = false;
  std::uint16_t headerCrc = 0;
  std::size_t headerCrcOffset = 0;  // within the header buffer (levels 2, 3)
  bool regular = true;
};

// One extended header: type byte, then its data.
void takeExtension(std::span<const std::uint8_t> body, Extensions& ext) {
  if (body.empty()) return;
  const std::span<const std::uint8_t> data = body.subspan(1);
  switch (body[0]) {
    case 0x00:
      if (data.size() >= 2) {
        // Only stored here. readHeader compares it later, and only for levels 2 and 3, whose
        // extended headers lie inside the checked buffer.
        ext.haveHeaderCrc = true;
        ext.headerCrc = static_cast<std::uint16_t>(le16(data.data()));
      }
      break;
    case 0x01:
      ext.name.clear();
      appendPath(ext.name, data);
      ext.haveName = true;
      break;
    case 0x02:
      ext.directory.clear();
      appendPath(ext.directory, data);
      break;
    case 0x40:  // MS-DOS attribute: directory or volume label
      if (data.size() >= 2 && (le16(data.data()) & 0x18) != 0) ext.regular = false;
      break;
    case 0x50: {  // Unix mode: anything but a regular file
      if (data.size() >= 2) {
        const std::uint32_t type = le16(data.data()) & 0xF000;
        // A type of 0 means the writer gave none and counts as regular. Mode 81A4h gives 8000h and
        // stays regular, while 41EDh gives 4000h, a directory.
        if (type != 0 && type != 0x8000) ext.regular = false;
      }
      break;
    }
    default:
      break;
  }
}

// The extended headers inside a level-2 or level-3 header buffer from `at` on,
// the first one `size` long; each ends with the next one's size (2 or 4 bytes).
bool walkExtensions(const std::vector<std::uint8_t>& header, std::size_t at, std::uint32_t size,
                    std::size_t sizeBytes, Extensions& ext) {
  while (size != 0) {
    // A size covers the type byte, the data and the next size field, so anything smaller has no
    // type byte to read. The minimum also makes `at` advance on each round, which ends the loop.
    if (size < 1 + sizeBytes || at + size > header.size()) return false;
    const std::span<const std::uint8_t> body(header.data() + at, size - sizeBytes);
    if (body[0] == 0x00) ext.headerCrcOffset = at + 1;
    takeExtension(body, ext);
    // The next size sits in the last bytes of this header. At level 2, a header at 26 with size 5
    // has its body at 26 to 28 and the next size at 29 and 30, and the next header starts at 31.
    const std::uint8_t* next = header.data() + at + size - sizeBytes;
    at += size;
    size = sizeBytes == 2 ? le16(next) : le32(next);
  }
  return true;
}

// Runs after all extended headers are read, since they may come in any order. The name is replaced
// first and the directory put in front second, so directory "docs" and name "a.txt" give
// "docs/a.txt". A directory header alone is joined to the basic header's name.
void finishMember(LhaMember& member, const Extensions& ext) {
  if (ext.haveName) member.name = ext.name;
  if (!ext.directory.empty()) {
    std::string full = ext.directory;
    if (full.back() != '/') full.push_back('/');
    member.name = full + member.name;
  }
  if (!ext.regular) member.regular = false;
  if (member.method == "-lhd-") member.regular = false;
}

// The member header at `offset`: kEnd at the archive's closing 0 byte or the end
// of the file, kBad for anything that is not a sound header.
Header readHeader(ArchiveSource& archive, std::uint64_t offset, LhaMember& member) {
  std::uint8_t start[32] = {};
  const std::int64_t got = archive.readAt(offset, start, sizeof start);
  if (got <= 0) return got == 0 ? Header::kEnd : Header::kBad;
  if (start[0] == 0) return Header::kEnd;
  if (got < 24) return Header::kBad;
  if (start[2] != '-' || start[6] != '-' || start[3] != 'l') return Header::kBad;
  member = LhaMember{};
  member.method.assign(reinterpret_cast<const char*>(start + 2), 5);
  member.level = start[20];
  member.originalSize = le32(start + 11);
  Extensions ext;
  std::vector<std::uint8_t> header;
  if (member.level == 0 || member.level == 1) {
    const std::size_t total = std::size_t{start[0]} + 2;
    if (total < 24) return Header::kBad;
    header.resize(total);
    if (!archive.readExact(offset, header.data(), total)) return Header::kBad;
    std::uint8_t sum = 0;
    for (std::size_t i = 2; i < total; ++i) sum = static_cast<std::uint8_t>(sum + header[i]);
    if (sum != header[1]) return Header::kBad;
    const std::size_t nameLength = header[21];
    const std::size_t needed = 22 + nameLength + 2 + (member.level == 1 ? 3 : 0);
    if (needed > total) return Header::kBad;
    appendPath(member.name, std::span(header.data() + 22, nameLength));
    member.crc = static_cast<std::uint16_t>(le16(header.data() + 22 + nameLength));
    if ((header[19] & 0x18) != 0) member.regular = false;
    std::uint64_t packed = le32(header.data() + 7);
    std::uint64_t extensionBytes = 0;
    if (member.level == 1) {
      // The skip size counts the extended headers that follow the basic one.
      std::uint32_t size = le16(header.data() + total - 2);
      ChainReader chain(archive);
      while (size != 0) {
        if (size < 3 || extensionBytes + size > kMaxLevel1Extensions) return Header::kBad;
        const std::uint8_t* body = chain.view(offset + total + extensionBytes, size);
        if (body == nullptr) return Header::kBad;
        takeExtension(std::span(body, size - 2), ext);
        extensionBytes += size;
        size = le16(body + size - 2);
        // Each record is a few bytes of work; a hostile chain's are counted too.
        if (!archive.spend(size)) return Header::kBad;
      }
      if (extensionBytes > packed) return Header::kBad;
      packed -= extensionBytes;
    }
    member.packedSize = packed;
    member.dataOffset = offset + total + extensionBytes;
  } else if (member.level == 2) {
    const std::size_t total = le16(start);
    if (total < 26) return Header::kBad;
    header.resize(total);
    if (!archive.readExact(offset, header.data(), total)) return Header::kBad;
    member.crc = static_cast<std::uint16_t>(le16(header.data() + 21));
    if (!walkExtensions(header, 26, le16(header.data() + 24), 2, ext)) return Header::kBad;
    member.packedSize = le32(header.data() + 7);
    member.dataOffset = offset + total;
  } else if (member.level == 3) {
    if (le16(start) != 4) return Header::kBad;
    const std::uint32_t total = le32(start + 24);
    if (total < 32 || total > kMaxLevel3Header) return Header::kBad;
    header.resize(total);
    if (!archive.readExact(offset, header.data(), total)) return Header::kBad;
    member.crc = static_cast<std::uint16_t>(le16(header.data() + 21));
    if (!walkExtensions(header, 32, le32(header.data() + 28), 4, ext)) return Header::kBad;
    member.packedSize = le32(header.data() + 7);
    member.dataOffset = offset + total;
  } else {
    return Header::kBad;
  }
  if (ext.haveHeaderCrc && member.level >= 2) {
    // The header's CRC-16 is taken with its own two bytes as zeros.
    header[ext.headerCrcOffset] = 0;
    header[ext.headerCrcOffset + 1] = 0;
    if (crc16Of(header.data(), header.size()) != ext.headerCrc) return Header::kBad;
  }
  finishMember(member, ext);
  return Header::kMember;
}

enum class Method { kStored, kLh1, kLh2, kLh3, kLzh, kLzs, kLz5, kUnknown };

struct MethodRow {
  std::string_view id;
  Method method;
  // Used only by the kLzh rows, which share one decoder and differ in these values.
  LzhParameters parameters;
};

constexpr MethodRow kMethods[] = {
    {"-lh0-", Method::kStored, {}},          {"-lz4-", Method::kStored, {}},
    {"-lh1-", Method::kLh1, {}},             {"-lh2-", Method::kLh2, {}},
    {"-lh3-", Method::kLh3, {}},             {"-lh4-", Method::kLzh, kLh4Parameters},
    {"-lh5-", Method::kLzh, kLh5Parameters}, {"-lh6-", Method::kLzh, kLh6Parameters},
    {"-lh7-", Method::kLzh, kLh7Parameters}, {"-lzs-", Method::kLzs, {}},
    {"-lz5-", Method::kLz5, {}},
};

ReadResult decodeMember(ArchiveSource& archive, const LhaMember& member, std::string& out) {
  if (!member.regular) return ReadResult::kNoDescription;
  const MethodRow* row = nullptr;
  for (const MethodRow& candidate : kMethods)
    if (candidate.id == member.method) row = &candidate;
  if (row == nullptr) {
    archive.noteAbsence(ReadBudget::Absence::kUnsupportedMethod);
    return ReadResult::kNoDescription;
  }
  // From here on a member that cannot be had is a damaged or cut archive.
  archive.noteAbsence(ReadBudget::Absence::kDamaged);
  if (member.dataOffset + member.packedSize > archive.size()) return ReadResult::kNoDescription;
  const std::size_t limit = static_cast<std::size_t>(
      std::min<std::uint64_t>(member.originalSize, kDescriptionCap));
  std::vector<std::uint8_t> packed(static_cast<std::size_t>(
      std::min<std::uint64_t>(member.packedSize, kPackedCap)));
  if (!packed.empty() && !archive.readExact(member.dataOffset, packed.data(), packed.size()))
    return ReadResult::kNoDescription;
  std::string decoded;
  bool ok = false;
  switch (row->method) {
    case Method::kStored:
      ok = packed.size() >= limit;
      if (ok) decoded.assign(packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(limit));
      break;
    case Method::kLh1:
      ok = decodeLh1(packed, limit, limit, decoded);
      break;
    case Method::kLh2:
      ok = decodeLh2(packed, limit, limit, decoded);
      break;
    case Method::kLh3:
      ok = decodeLh3(packed, limit, limit, decoded);
      break;
    case Method::kLzh:
      ok = decodeLzh(packed, limit, limit, decoded, row->parameters);
      break;
    case Method::kLzs:
      ok = decodeLzs(packed, limit, limit, decoded);
      break;
    case Method::kLz5:
      ok = decodeLz5(packed, limit, limit, decoded);
      break;
    case Method::kUnknown:
      break;
  }
  if (!ok || decoded.size() != limit) return ReadResult::kNoDescription;
  if (member.originalSize == limit && crc16Of(decoded.data(), decoded.size()) != member.crc)
    return ReadResult::kNoDescription;
  archive.clearAbsence();
  out = std::move(decoded);
  return ReadResult::kFound;
}

// The members from the start of `archive` to its end. kNotThisFormat when the
// first header is not one.
ReadResult walkMembers(ArchiveSource& archive,
                       const std::function<bool(const LhaMember&)>& select, std::string& out) {
  std::uint64_t offset = 0;
  LhaMember member;
  bool first = true;
  // The headers through a window: many small members cost few reads.
  WindowSource headers(archive);
  for (;;) {
    const Header header = readHeader(headers, offset, member);
    if (header != Header::kMember)
      return first ? ReadResult::kNotThisFormat : ReadResult::kNoDescription;
    first = false;
    if (select(member)) return decodeMember(headers, member, out);
    offset = member.dataOffset + member.packedSize;
  }
}

// A self-extractor's archive: a header whose method id stands at offset 2 and
// that is followed by another header or the archive's end.
bool plausibleArchiveAt(ArchiveSource& archive, std::uint64_t offset) {
  OffsetSource inner(archive, offset);
  WindowSource headers(inner);
  LhaMember member;
  if (readHeader(headers, 0, member) != Header::kMember) return false;
  LhaMember next;
  return readHeader(headers, member.dataOffset + member.packedSize, next) != Header::kBad;
}

ReadResult readFromStart(ArchiveSource& archive,
                         const std::function<bool(const LhaMember&)>& select, std::string& out) {
  const ReadResult direct = walkMembers(archive, select, out);
  if (direct != ReadResult::kNotThisFormat) return direct;
  // A method id where the first header has it, in a header that is not sound:
  // a damaged archive, not a stub (whose later members must not stand in).
  std::uint8_t start[7];
  if (archive.readExact(0, start, sizeof start) && start[0] != 0 && start[2] == '-' &&
      start[3] == 'l' && start[6] == '-')
    return ReadResult::kNoDescription;
  // A self-extractor: a method id ("-lh5-", "-lz4-") two bytes into a header
  // that is followed by another or the archive's end. Every candidate draws
  // on the archive's one budget, the implausible too.
  return searchBehindStub(
      archive, {"-l", 5, kStubCandidates},
      [&](std::uint64_t at, std::span<const std::uint8_t> here) -> std::optional<ReadResult> {
        if (at < 2 || here.size() < 5 || here[4] != '-') return std::nullopt;
        if (here[2] != 'h' && here[2] != 'z') return std::nullopt;
        if (!plausibleArchiveAt(archive, at - 2)) return std::nullopt;
        OffsetSource inner(archive, at - 2);
        return walkMembers(inner, select, out);
      });
}

}  // namespace

ReadResult readLhaMember(ArchiveSource& archive,
                         const std::function<bool(const LhaMember&)>& select, std::string& out) {
  return guardedRead(archive, [&] { return readFromStart(archive, select, out); });
}

ReadResult readLhaDescription(ArchiveSource& archive, std::string& description) {
  // The test sees the name with its directory already joined on, so a file of that name in a
  // subdirectory can be told from one at the root.
  return readLhaMember(
      archive, [](const LhaMember& member) { return isRootDescriptionName(member.name); },
      description);
}

}  // namespace korvo::archives
