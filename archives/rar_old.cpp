#include "archives/rar_old.h"

#include "archives/byte_order.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "archives/rar_unpack15.h"
#include "archives/rar_unpack20.h"

namespace korvo::archives {
namespace {

constexpr std::uint8_t kRar15Signature[7] = {'R', 'a', 'r', '!', 0x1A, 0x07, 0x00};
constexpr std::uint8_t kRar5Signature[8] = {'R', 'a', 'r', '!', 0x1A, 0x07, 0x01, 0x00};
constexpr std::uint8_t kRar14Signature[4] = {'R', 'E', '~', '^'};

// How far into a self-extractor the archive is looked for, and how many
// signatures there are tried as its start.
constexpr int kStubCandidates = 8;
// The most header blocks walked, and the most bytes decoded (and thrown
// away) for the solid members before the description: a bound on the work a
// hostile archive causes, far above what a BBS archive of the time needed.
constexpr std::uint32_t kMaxBlocks = 1u << 20;
constexpr std::uint64_t kSolidWorkCap = 256u * 1024 * 1024;

// Block types and flags of the RAR 1.5 to 4.x headers.
constexpr std::uint8_t kMainBlock = 0x73;
constexpr std::uint8_t kFileBlock = 0x74;
constexpr std::uint8_t kEndBlock = 0x7B;
constexpr std::uint16_t kLongBlock = 0x8000;
constexpr std::uint16_t kMainSolid = 0x0008;
constexpr std::uint16_t kMainEncryptedHeaders = 0x0080;
constexpr std::uint16_t kSplitBefore = 0x0001;
constexpr std::uint16_t kSplitAfter = 0x0002;
constexpr std::uint16_t kEncrypted = 0x0004;
constexpr std::uint16_t kFileComment = 0x0008;
constexpr std::uint16_t kFileSolid = 0x0010;
constexpr std::uint16_t kDirectoryWindow = 0x00E0;
constexpr std::uint16_t kLarge = 0x0100;
constexpr std::uint16_t kUnicodeName = 0x0200;


// The checksum of RAR 1.3/1.4 members: add each byte, rotate left one bit.
std::uint16_t rar14Checksum(const std::string& bytes) {
  std::uint32_t sum = 0;
  for (const char c : bytes) {
    sum = (sum + static_cast<std::uint8_t>(c)) & 0xFFFF;
    sum = ((sum << 1) | (sum >> 15)) & 0xFFFF;
  }
  return static_cast<std::uint16_t>(sum);
}

enum class Family { kStored, kRar15, kRar20, kLater, kUnknown };

// One member with data, as the walk saw it.
struct Member {
  std::uint64_t dataOffset = 0;
  std::uint64_t packedSize = 0;
  std::uint64_t originalSize = 0;
  Family family = Family::kUnknown;
  bool encrypted = false;
  bool split = false;
  bool solid = false;  // continues the solid stream of the members before
  std::uint32_t check = 0;
  bool checkIs16 = false;  // RAR 1.3/1.4 checksum instead of CRC-32
};

Family familyOf(std::uint8_t method, std::uint8_t version) {
  if (method == 0x30) return Family::kStored;
  if (method < 0x31 || method > 0x35) return Family::kUnknown;
  if (version <= 15) return Family::kRar15;
  if (version == 20 || version == 26) return Family::kRar20;
  if (version >= 29) return Family::kLater;
  return Family::kUnknown;
}

bool loadPacked(ArchiveSource& archive, const Member& member, std::vector<std::uint8_t>& packed) {
  const std::uint64_t length = member.packedSize < kPackedCap ? member.packedSize : kPackedCap;
  packed.clear();
  if (length == 0) return true;
  return archive.readSome(member.dataOffset, static_cast<std::size_t>(length), packed);
}

// Decoders for one solid stream, made when first needed.
struct Decoders {
  std::unique_ptr<Rar15Decoder> rar15;
  std::unique_ptr<Rar20Decoder> rar20;

  explicit Decoders(ReadBudget& watched) : budget(watched) {}

  bool decode(const Member& member, const std::vector<std::uint8_t>& packed, std::uint64_t produce,
              std::size_t keep, std::string& out) {
    if (member.family == Family::kRar15) {
      if (!rar15) rar15 = std::make_unique<Rar15Decoder>();
      rar15->watch(&budget);
      return rar15->decodeMember(packed, produce, keep, out, member.solid);
    }
    if (!rar20) rar20 = std::make_unique<Rar20Decoder>();
    rar20->watch(&budget);
    return rar20->decodeMember(packed, produce, keep, out, member.solid);
  }

  ReadBudget& budget;
};

// Decodes the description member, after the solid members before it that
// its stream continues from (`earlier`, oldest first).
ReadResult decodeDescription(ArchiveSource& archive, const std::vector<Member>& earlier,
                             const Member& member, std::string& description) {
  if (member.encrypted || member.split) return ReadResult::kNoDescription;
  if (member.family == Family::kLater) return ReadResult::kNotThisFormat;
  if (member.family == Family::kUnknown) return ReadResult::kNoDescription;
  std::vector<std::uint8_t> packed;
  if (!loadPacked(archive, member, packed)) return ReadResult::kNoDescription;
  const std::size_t wanted = static_cast<std::size_t>(
      member.originalSize < kDescriptionCap ? member.originalSize : kDescriptionCap);
  std::string text;
  if (member.family == Family::kStored) {
    if (member.packedSize != member.originalSize || packed.size() < wanted) {
      return ReadResult::kNoDescription;
    }
    text.assign(packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(wanted));
  } else {
    Decoders decoders(archive.budget());
    if (member.solid) {
      std::uint64_t work = 0;
      std::vector<std::uint8_t> earlierPacked;
      std::string none;
      for (const Member& before : earlier) {
        if (before.family == Family::kLater) return ReadResult::kNotThisFormat;
        if (before.family != member.family || before.encrypted || before.split) {
          return ReadResult::kNoDescription;
        }
        if (before.originalSize > kSolidWorkCap - work) return ReadResult::kNoDescription;
        work += before.originalSize;
        // The bytes decoded and thrown away are the archive's work too: every
        // signature behind a stub that leads to the same chain draws on it.
        if (!archive.spend(before.originalSize)) return ReadResult::kNoDescription;
        if (!loadPacked(archive, before, earlierPacked) ||
            !decoders.decode(before, earlierPacked, before.originalSize, 0, none)) {
          return ReadResult::kNoDescription;
        }
      }
    }
    if (!decoders.decode(member, packed, wanted, kDescriptionCap, text)) {
      return ReadResult::kNoDescription;
    }
  }
  if (member.originalSize <= kDescriptionCap) {
    const std::uint32_t check =
        member.checkIs16 ? rar14Checksum(text) : crc32Of(text.data(), text.size());
    if (check != member.check) return ReadResult::kNoDescription;
  }
  description = std::move(text);
  return ReadResult::kFound;
}

// Notes a member passed over for the solid stream the description may
// continue: only members that go through the decoder count (not stored ones,
// not directories or empty files), and one that does not continue the stream
// starts it anew.
void keepForSolid(std::vector<Member>& chain, const Member& member) {
  if (member.family == Family::kStored) return;
  if (member.packedSize == 0 && member.originalSize == 0) return;
  if (!member.solid) chain.clear();
  chain.push_back(member);
}

// RAR 1.5 to 4.x: header blocks from the signature on, each with its CRC.
ReadResult readRar15Archive(ArchiveSource& archive, std::string& description) {
  std::uint8_t main[13];
  if (!archive.readExact(7, main, sizeof main) || main[2] != kMainBlock) {
    return ReadResult::kNotThisFormat;
  }
  const std::uint16_t mainFlags = le16(main + 3);
  if (le16(main + 5) < 13) return ReadResult::kNotThisFormat;
  if (mainFlags & kMainEncryptedHeaders) return ReadResult::kNoDescription;
  const bool solidArchive = (mainFlags & kMainSolid) != 0;

  std::vector<Member> chain;
  bool firstFile = true;
  std::uint64_t position = 7;
  std::vector<std::uint8_t> header;
  // The header blocks through a window: a run of small blocks costs a read
  // of the file for many of them.
  WindowSource headers(archive);
  for (std::uint32_t blocks = 0; blocks < kMaxBlocks; ++blocks) {
    std::uint8_t head[11];
    const std::int64_t got = headers.readAt(position, head, sizeof head);
    if (got < 7) return ReadResult::kNoDescription;
    const std::uint8_t type = head[2];
    const std::uint16_t flags = le16(head + 3);
    const std::uint16_t headSize = le16(head + 5);
    if (headSize < 7) return ReadResult::kNoDescription;
    if (type == kEndBlock) return ReadResult::kNoDescription;
    std::uint64_t next = position + headSize;
    if (type != kFileBlock) {
      if (flags & kLongBlock) {
        if (got < 11) return ReadResult::kNoDescription;
        next += le32(head + 7);
      }
      position = next;
      continue;
    }
    if (headSize < 32 || !headers.readSome(position, headSize, header) ||
        header.size() < headSize) {
      return ReadResult::kNoDescription;
    }
    Member member;
    member.packedSize = le32(&header[7]);
    member.originalSize = le32(&header[11]);
    const std::uint8_t hostOs = header[15];
    member.check = le32(&header[16]);
    const std::uint8_t version = header[24];
    const std::uint8_t method = header[25];
    const std::uint16_t nameSize = le16(&header[26]);
    const std::uint32_t attributes = le32(&header[28]);
    std::size_t nameAt = 32;
    if (flags & kLarge) {
      if (headSize < 40) return ReadResult::kNoDescription;
      member.packedSize |= static_cast<std::uint64_t>(le32(&header[32])) << 32;
      member.originalSize |= static_cast<std::uint64_t>(le32(&header[36])) << 32;
      nameAt = 40;
    }
    if (nameAt + nameSize > headSize) return ReadResult::kNoDescription;
    // RAR 1.5 and 2.x kept a file comment inside the header, out of its CRC,
    // which then ends with the name.
    const std::size_t covered = (flags & kFileComment) ? nameAt + nameSize : headSize;
    const std::uint32_t headerCrc = crc32Of(header.data() + 2, covered - 2) & 0xFFFF;
    if (headerCrc != le16(header.data())) return ReadResult::kNoDescription;
    // No archive of the time came near this; it keeps the walk's sums exact.
    if ((member.packedSize | member.originalSize) >> 62) return ReadResult::kNoDescription;
    std::string_view name(reinterpret_cast<const char*>(&header[nameAt]), nameSize);
    if (flags & kUnicodeName) name = name.substr(0, name.find('\0'));
    member.dataOffset = position + headSize;
    member.family = familyOf(method, version);
    member.encrypted = (flags & kEncrypted) != 0;
    member.split = (flags & (kSplitBefore | kSplitAfter)) != 0;
    // RAR 1.5's compression continues through a solid archive as a whole;
    // RAR 2.0 marks each member that continues.
    member.solid =
        member.family == Family::kRar15 ? solidArchive && !firstFile : (flags & kFileSolid) != 0;
    firstFile = false;
    next = member.dataOffset + member.packedSize;

    bool regular = (flags & kDirectoryWindow) != kDirectoryWindow;
    if (hostOs <= 2) {
      regular = regular && !(attributes & 0x18);  // directory, volume label
    } else if (hostOs == 3 || hostOs == 5) {
      const std::uint32_t kind = attributes & 0xF000;
      regular = regular && (kind == 0 || kind == 0x8000);
    }
    if (regular && isRootDescriptionName(name)) {
      return decodeDescription(archive, chain, member, description);
    }
    keepForSolid(chain, member);
    position = next;
  }
  return ReadResult::kNoDescription;
}

// RAR 1.3/1.4: "RE~^", header size, flags; then members of a 21-byte header,
// the name, and the data.
ReadResult readRar14Archive(ArchiveSource& archive, std::string& description) {
  std::uint8_t main[7];
  if (!archive.readExact(0, main, sizeof main)) return ReadResult::kNotThisFormat;
  const std::uint16_t mainSize = le16(main + 4);
  if (mainSize < 7) return ReadResult::kNotThisFormat;
  const bool solidArchive = (main[6] & 0x08) != 0;

  std::vector<Member> chain;
  bool firstFile = true;
  std::uint64_t position = mainSize;
  WindowSource headers(archive);
  for (std::uint32_t members = 0; members < kMaxBlocks; ++members) {
    std::uint8_t head[21 + 255];
    const std::int64_t got = headers.readAt(position, head, sizeof head);
    if (got < 21) {
      return firstFile && got != 0 ? ReadResult::kNotThisFormat : ReadResult::kNoDescription;
    }
    Member member;
    member.packedSize = le32(head);
    member.originalSize = le32(head + 4);
    member.check = le16(head + 8);
    member.checkIs16 = true;
    const std::uint16_t headSize = le16(head + 10);
    const std::uint8_t attributes = head[16];
    const std::uint8_t flags = head[17];
    const std::uint8_t nameSize = head[19];
    const std::uint8_t method = head[20];
    if (headSize < 21u + nameSize || got < 21 + nameSize || method > 5) {
      return firstFile ? ReadResult::kNotThisFormat : ReadResult::kNoDescription;
    }
    std::string_view name(reinterpret_cast<const char*>(head + 21), nameSize);
    member.dataOffset = position + headSize;
    member.family = method == 0 ? Family::kStored : Family::kRar15;
    member.encrypted = (flags & kEncrypted) != 0;
    member.split = (flags & (kSplitBefore | kSplitAfter)) != 0;
    member.solid = solidArchive && !firstFile;
    firstFile = false;
    if (!(attributes & 0x18) && isRootDescriptionName(name)) {
      return decodeDescription(archive, chain, member, description);
    }
    keepForSolid(chain, member);
    position = member.dataOffset + member.packedSize;
  }
  return ReadResult::kNoDescription;
}

ReadResult readAt(ArchiveSource& archive, std::string& description) {
  std::uint8_t start[8] = {};
  const std::int64_t got = archive.readAt(0, start, sizeof start);
  if (got >= 7 && std::memcmp(start, kRar15Signature, 7) == 0) {
    return readRar15Archive(archive, description);
  }
  if (got >= 4 && std::memcmp(start, kRar14Signature, 4) == 0) {
    return readRar14Archive(archive, description);
  }
  return ReadResult::kNotThisFormat;
}

ReadResult readFromStart(ArchiveSource& archive, std::string& description) {
  std::uint8_t start[8] = {};
  const std::int64_t got = archive.readAt(0, start, sizeof start);
  if (got < 2) return ReadResult::kNotThisFormat;
  if (got == 8 && std::memcmp(start, kRar5Signature, 8) == 0) return ReadResult::kNotThisFormat;
  if (start[0] != 'M' || start[1] != 'Z') return readAt(archive, description);

  // A self-extractor: the archive follows the DOS program that unpacks it.
  // Both signatures begin with "R".
  return searchBehindStub(
      archive, {"R", 7, kStubCandidates},
      [&](std::uint64_t at, std::span<const std::uint8_t> here) -> std::optional<ReadResult> {
        const bool rar15 = here.size() >= 7 && std::memcmp(here.data(), kRar15Signature, 7) == 0;
        const bool rar14 = here.size() >= 4 && std::memcmp(here.data(), kRar14Signature, 4) == 0;
        if (!rar15 && !rar14) return std::nullopt;
        OffsetSource behind(archive, at);
        return readAt(behind, description);
      });
}

}  // namespace

ReadResult readOldRarDescription(ArchiveSource& archive, std::string& description) {
  return guardedRead(archive, [&] { return readFromStart(archive, description); });
}

}  // namespace korvo::archives
