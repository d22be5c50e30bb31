/*
 * Reads the description member out of a BSArc archive by walking the member headers from the
 * front. The entry point checks the archive mark, steps over an optional comment, then parses one
 * header at a time and jumps over packed data until a name matches; that first match settles the
 * result. In block mode the members passed on the way are not just jumped over but run through one
 * LZ decoder and one PPM decoder, in archive order, because the wanted member continues from their
 * state. Once the mark has matched, every failure comes back as kNoDescription rather than
 * kNotThisFormat.
 */
#include "archives/bsarc.h"

#include "archives/byte_order.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <vector>

#include "archives/bsarc_ppm.h"
#include "archives/lzh_decoder.h"

namespace korvo::archives {
namespace {

constexpr std::uint8_t kArchiveMark[] = {0xFF, 'B', 'S', 'G'};
constexpr std::uint8_t kMemberMark[] = {0xFF, 'B', 'S', 'A'};

constexpr std::uint32_t kArchiveBlockMode = 0x0001;
constexpr std::uint32_t kArchiveComment = 0x0100;

constexpr std::uint32_t kEntryDirectory = 0x0A00;  // both bits
constexpr std::uint32_t kEntryStored = 0x0800;
constexpr std::uint32_t kEntryPpm = 0x4000;
constexpr std::uint32_t kEntryExtra = 0x0008;  // 4 more bytes after the name

constexpr std::size_t kMaxArchiveComment = 64 * 1024;

// BSArc writes every number big-endian.

enum class Kind { kStored, kDirectory, kPpm, kLh7 };

struct BsaMember {
  Kind kind = Kind::kLh7;
  std::string name;
  std::uint32_t originalSize = 0;
  std::uint32_t packedSize = 0;
  std::uint32_t crc = 0;
  std::uint64_t dataOffset = 0;
};

Kind kindOf(std::uint32_t flags) {
  // The directory value contains the stored bit, so both bits must be compared and this test must
  // come first: 0A00h is a directory, while 0800h alone fails here and falls through to kStored.
  if ((flags & kEntryDirectory) == kEntryDirectory) return Kind::kDirectory;
  if ((flags & kEntryPpm) != 0) return Kind::kPpm;
  if ((flags & kEntryStored) != 0) return Kind::kStored;
  return Kind::kLh7;
}

enum class Header { kMember, kEnd, kBad };

// FF "BSA", the header block's length, the block, its CRC-32; 00 00 (or the
// end of the file) closes the archive.
Header readHeader(ArchiveSource& archive, std::uint64_t offset, BsaMember& member) {
  std::uint8_t start[6];
  // A plain readAt, since the closing 00 00 may be the last two bytes of the file and an exact
  // read of 6 would fail there.
  const std::int64_t got = archive.readAt(offset, start, sizeof start);
  if (got < 0) return Header::kBad;
  if (got == 0 || (got >= 2 && start[0] == 0 && start[1] == 0)) return Header::kEnd;
  if (got < 6 || std::memcmp(start, kMemberMark, 4) != 0) return Header::kBad;
  const std::size_t length = be16(start + 4);
  // flags, 2 zero bytes, time, the name's NUL, three sizes
  if (length < 2 + 2 + 4 + 1 + 12) return Header::kBad;
  // Four bytes beyond the block hold its CRC-32, which covers the block alone, not the mark or the
  // length.
  std::vector<std::uint8_t> block(length + 4);
  if (!archive.readExact(offset + 6, block.data(), block.size())) return Header::kBad;
  if (crc32Of(block.data(), length) != be32(block.data() + length)) return Header::kBad;
  const std::uint32_t flags = be16(block.data());
  // The caller reuses one BsaMember for the whole walk and the name is built by appending, so
  // without this reset it would grow onto the previous one.
  member = BsaMember{};
  member.kind = kindOf(flags);
  std::size_t at = 8;
  while (at < length && block[at] != 0) member.name.push_back(static_cast<char>(block[at++]));
  ++at;
  if ((flags & kEntryExtra) != 0) at += 4;
  // Also catches a name with no NUL: `at` then stops at `length`, moves past it, and the three
  // sizes cannot fit. An empty name gives 9 + 12 = 21, exactly the shortest length accepted above.
  if (at + 12 > length) return Header::kBad;
  member.originalSize = be32(block.data() + at);
  member.packedSize = be32(block.data() + at + 4);
  member.crc = be32(block.data() + at + 8);
  // A member comment (flag 0020h) ends the block and is skipped with it.
  member.dataOffset = offset + 6 + length + 4;
  return Header::kMember;
}

bool readPacked(ArchiveSource& archive, const BsaMember& member, std::vector<std::uint8_t>& packed) {
  if (member.dataOffset + member.packedSize > archive.size()) return false;
  // Refused rather than cut short as in decodeDescription: a member passed through must be decoded
  // whole, or the state it leaves would be wrong.
  if (member.packedSize > kPackedCap) return false;
  packed.resize(member.packedSize);
  return packed.empty() || archive.readExact(member.dataOffset, packed.data(), packed.size());
}

ReadResult decodeDescription(ArchiveSource& archive, const BsaMember& member,
                             LzhDecoder* solid, BsarcPpmDecoder& ppm, std::string& out) {
  if (member.kind == Kind::kDirectory) return ReadResult::kNoDescription;
  const std::size_t limit = std::min<std::size_t>(member.originalSize, kDescriptionCap);
  std::vector<std::uint8_t> packed;
  if (member.dataOffset + member.packedSize > archive.size()) return ReadResult::kNoDescription;
  packed.resize(std::min<std::size_t>(member.packedSize, kPackedCap));
  if (!packed.empty() && !archive.readExact(member.dataOffset, packed.data(), packed.size()))
    return ReadResult::kNoDescription;
  std::string decoded;
  bool ok = false;
  if (member.kind == Kind::kStored) {
    ok = packed.size() >= limit;
    if (ok) decoded.assign(packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(limit));
  } else if (member.kind == Kind::kPpm) {
    // Stops after `limit` bytes without reading the end code; no later member needs the model.
    ok = ppm.decodeMember(packed, member.originalSize, limit, false, decoded);
  } else if (solid != nullptr) {
    ok = solid->decodeMember(packed, limit, limit, decoded);
  } else {
    ok = decodeLzh(packed, limit, limit, decoded, kLh7Parameters);
  }
  if (!ok || decoded.size() != limit) return ReadResult::kNoDescription;
  // The stored CRC covers the whole member, so it can only be compared when the cap cut nothing
  // off.
  if (member.originalSize == limit && crc32Of(decoded.data(), decoded.size()) != member.crc)
    return ReadResult::kNoDescription;
  out = std::move(decoded);
  return ReadResult::kFound;
}

// An earlier member of a block-mode archive, decoded only for the window or
// the model it leaves: a PPM member carries the PPM model on and leaves the
// LZ window as it was, an LZ member the other way round (if that is wrong,
// the description's CRC says so).
bool passThrough(ArchiveSource& archive, const BsaMember& member, LzhDecoder& decoder,
                 BsarcPpmDecoder& ppm) {
  if (member.kind == Kind::kDirectory) return true;
  std::vector<std::uint8_t> packed;
  if (!readPacked(archive, member, packed)) return false;
  if (member.kind == Kind::kPpm) {
    std::string none;
    // A limit of 0 with the to-the-end flag decodes all the text and the end code but keeps no
    // output.
    return ppm.decodeMember(packed, member.originalSize, 0, true, none);
  }
  if (member.kind == Kind::kStored) {
    if (packed.size() < member.originalSize) return false;
    // Stored bytes enter the window too, as later LZ members may refer back to them.
    decoder.addToWindow(std::span(packed.data(), member.originalSize));
    return true;
  }
  std::string none;
  return decoder.decodeMember(packed, member.originalSize, 0, none);
}

}  // namespace

ReadResult readBsarcDescription(ArchiveSource& archive, std::string& description) {
  std::uint8_t start[6];
  if (!archive.readExact(0, start, sizeof start) || std::memcmp(start, kArchiveMark, 4) != 0)
    return ReadResult::kNotThisFormat;
  const std::uint32_t archiveFlags = be16(start + 4);
  std::uint64_t offset = sizeof start;
  if ((archiveFlags & kArchiveComment) != 0) {
    std::vector<std::uint8_t> comment;
    if (!archive.readSome(offset, kMaxArchiveComment, comment)) return ReadResult::kNoDescription;
    const auto end = std::find(comment.begin(), comment.end(), 0);
    if (end == comment.end()) return ReadResult::kNoDescription;
    // Moves past the comment and its NUL: for "abc" the NUL is at index 3, so the first member
    // starts at 6 + 3 + 1 = 10.
    offset += static_cast<std::uint64_t>(end - comment.begin()) + 1;
  }
  const bool blockMode = (archiveFlags & kArchiveBlockMode) != 0;
  // Both decoders live outside the loop so that their state lasts from member to member.
  LzhDecoder decoder(kLh7Parameters);
  BsarcPpmDecoder ppm(blockMode);
  std::uint64_t spent = 0;
  std::uint64_t spentOnPpm = 0;
  BsaMember member;
  for (;;) {
    if (readHeader(archive, offset, member) != Header::kMember) return ReadResult::kNoDescription;
    if (isRootDescriptionName(member.name))
      return decodeDescription(archive, member, blockMode ? &decoder : nullptr, ppm,
                               description);
    if (blockMode) {
      // Charged from the header's declared size before any decoding. Two PPM members of 600 KiB
      // each make 1200 KiB, over the 1024 KiB PPM budget, so the second is never decoded.
      spent += member.originalSize;
      if (member.kind == Kind::kPpm) spentOnPpm += member.originalSize;
      if (spent > kSolidBudget || spentOnPpm > kSolidPpmBudget ||
          !passThrough(archive, member, decoder, ppm))
        return ReadResult::kNoDescription;
    }
    // Always moves forward, by at least the 31 bytes of the smallest header, so the walk ends even
    // when packed sizes are 0.
    offset = member.dataOffset + member.packedSize;
  }
}

}  // namespace korvo::archives
