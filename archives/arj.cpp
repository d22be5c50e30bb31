#include "archives/arj.h"

#include "archives/byte_order.h"

#include <algorithm>
#include <span>
#include <vector>

#include "archives/lzh_decoder.h"

namespace korvo::archives {
namespace {

constexpr int kStubCandidates = 8;
// ARJ's own bound on a basic header.
constexpr std::uint32_t kMaxBasicHeader = 2600;

constexpr std::uint8_t kFlagGarbled = 0x01;
constexpr std::uint8_t kFlagVolume = 0x04;    // continues in the next volume
constexpr std::uint8_t kFlagExtFile = 0x08;   // begins in the previous volume

constexpr std::uint8_t kTypeBinary = 0;
constexpr std::uint8_t kTypeText = 1;
constexpr std::uint8_t kTypeMain = 2;


struct ArjHeader {
  std::uint8_t flags = 0;
  std::uint8_t method = 0;
  std::uint8_t type = 0;
  std::uint32_t packedSize = 0;
  std::uint32_t originalSize = 0;
  std::uint32_t crc = 0;
  std::string name;
  std::uint64_t dataOffset = 0;
};

enum class Header { kOne, kEnd, kBad };

// The header at `offset`: 60h EAh, the basic header's size (0 ends the
// archive), the basic header, its CRC-32, then extended headers (size, bytes,
// CRC-32) up to a size of 0.
Header readHeader(ArchiveSource& archive, std::uint64_t offset, ArjHeader& header) {
  std::uint8_t start[4];
  if (!archive.readExact(offset, start, sizeof start)) return Header::kBad;
  if (start[0] != 0x60 || start[1] != 0xEA) return Header::kBad;
  const std::uint32_t size = le16(start + 2);
  if (size == 0) return Header::kEnd;
  if (size < 30 || size > kMaxBasicHeader) return Header::kBad;
  std::vector<std::uint8_t> basic(size + 4);
  if (!archive.readExact(offset + 4, basic.data(), basic.size())) return Header::kBad;
  if (crc32Of(basic.data(), size) != le32(basic.data() + size)) return Header::kBad;
  const std::size_t firstSize = basic[0];
  if (firstSize < 30 || firstSize > size) return Header::kBad;
  header = ArjHeader{};
  header.flags = basic[4];
  header.method = basic[5];
  header.type = basic[6];
  header.packedSize = le32(basic.data() + 12);
  header.originalSize = le32(basic.data() + 16);
  header.crc = le32(basic.data() + 20);
  for (std::size_t i = firstSize; i < size && basic[i] != 0; ++i)
    header.name.push_back(static_cast<char>(basic[i]));
  std::uint64_t at = offset + 4 + size + 4;
  for (;;) {
    std::uint8_t extSize[2];
    if (!archive.readExact(at, extSize, 2)) return Header::kBad;
    const std::uint32_t length = le16(extSize);
    at += 2;
    if (length == 0) break;
    at += length + 4;
    if (at > archive.size()) return Header::kBad;
  }
  header.dataOffset = at;
  return Header::kOne;
}

ReadResult decodeMember(ArchiveSource& archive, const ArjHeader& header, std::string& out) {
  if (header.type != kTypeBinary && header.type != kTypeText) return ReadResult::kNoDescription;
  if ((header.flags & kFlagGarbled) != 0) archive.noteAbsence(ReadBudget::Absence::kEncrypted);
  if ((header.flags & (kFlagGarbled | kFlagVolume | kFlagExtFile)) != 0)
    return ReadResult::kNoDescription;
  if (header.method > 4) {
    archive.noteAbsence(ReadBudget::Absence::kUnsupportedMethod);
    return ReadResult::kNoDescription;
  }
  // From here on a member that cannot be had is a damaged or cut archive.
  archive.noteAbsence(ReadBudget::Absence::kDamaged);
  if (header.dataOffset + header.packedSize > archive.size()) return ReadResult::kNoDescription;
  const std::size_t limit = std::min<std::size_t>(header.originalSize, kDescriptionCap);
  std::vector<std::uint8_t> packed(std::min<std::size_t>(header.packedSize, kPackedCap));
  if (!packed.empty() && !archive.readExact(header.dataOffset, packed.data(), packed.size()))
    return ReadResult::kNoDescription;
  std::string decoded;
  bool ok = false;
  if (header.method == 0) {
    ok = packed.size() >= limit;
    if (ok) decoded.assign(packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(limit));
  } else if (header.method <= 3) {
    ok = decodeLzh(packed, limit, limit, decoded, kArjParameters);
  } else {
    ok = decodeArjFastest(packed, limit, limit, decoded);
  }
  if (!ok || decoded.size() != limit) return ReadResult::kNoDescription;
  if (header.originalSize == limit && crc32Of(decoded.data(), decoded.size()) != header.crc)
    return ReadResult::kNoDescription;
  archive.clearAbsence();
  out = std::move(decoded);
  return ReadResult::kFound;
}

// The archive whose main header is at the start of `whole`.
ReadResult walkMembers(ArchiveSource& whole, std::string& out) {
  // The headers through a window: many small members cost few reads.
  WindowSource archive(whole);
  ArjHeader header;
  if (readHeader(archive, 0, header) != Header::kOne || header.type != kTypeMain)
    return ReadResult::kNotThisFormat;
  std::uint64_t offset = header.dataOffset;
  for (;;) {
    const Header next = readHeader(archive, offset, header);
    if (next != Header::kOne) return ReadResult::kNoDescription;
    // ARJ keeps a stored path in the name ("SUB/FILE_ID.DIZ"): such a name is
    // no root-level one.
    if (isRootDescriptionName(header.name))
      return decodeMember(archive, header, out);
    offset = header.dataOffset + header.packedSize;
  }
}

ReadResult readFromStart(ArchiveSource& archive, std::string& description) {
  const ReadResult direct = walkMembers(archive, description);
  if (direct != ReadResult::kNotThisFormat) return direct;
  // ARJ's mark at the start with a header that is not sound: a damaged
  // archive, not a stub (whose later headers must not stand in).
  std::uint8_t start[2];
  if (archive.readExact(0, start, sizeof start) && start[0] == 0x60 && start[1] == 0xEA)
    return ReadResult::kNoDescription;
  // A self-extractor: the first main headers with a sound CRC behind the stub.
  return searchBehindStub(
      archive, {"\x60\xEA", 4 + kMaxBasicHeader + 4, kStubCandidates},
      [&](std::uint64_t at, std::span<const std::uint8_t> here) -> std::optional<ReadResult> {
        if (here.size() < 4) return std::nullopt;
        const std::uint32_t size = le16(here.data() + 2);
        if (size < 30 || size > kMaxBasicHeader) return std::nullopt;
        // The basic header's CRC, checked on the bytes at hand: a stub full of
        // marks costs no read per mark, only its share of the archive's budget.
        if (4 + size + 4 <= here.size()) {
          if (!archive.spend(size)) return std::nullopt;
          const std::uint8_t* basic = here.data() + 4;
          if (crc32Of(basic, size) != le32(basic + size)) return std::nullopt;
        }
        OffsetSource inner(archive, at);
        ArjHeader header;
        if (readHeader(inner, 0, header) != Header::kOne || header.type != kTypeMain)
          return std::nullopt;
        return walkMembers(inner, description);
      });
}

}  // namespace

ReadResult readArjDescription(ArchiveSource& archive, std::string& description) {
  return guardedRead(archive, [&] { return readFromStart(archive, description); });
}

}  // namespace korvo::archives
