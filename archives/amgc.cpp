#include "archives/amgc.h"

#include "archives/byte_order.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "archives/amgc_method.h"

namespace korvo::archives {
namespace {

// Archive header: AD 36 22, 7 bytes, the comment's length (2), the comment.
constexpr std::uint8_t kArchiveMagic[3] = {0xAD, 0x36, 0x22};
constexpr std::size_t kArchiveHeaderSize = 12;
// Member header: 94 1C, member length (4, header included), original size (4),
// DOS time and date (2 each), attribute, flags, 0, XOR check (4), base name
// (8, NUL-padded), extension (3), path length (2), 0; then the path.
constexpr std::uint8_t kMemberMagic[2] = {0x94, 0x1C};
constexpr std::size_t kMemberHeaderSize = 35;
constexpr std::uint8_t kGarbled = 0x04;
constexpr std::uint8_t kDirectoryOrLabel = 0x18;
// Block: method (1), length (2), then that many bytes.
constexpr std::size_t kBlockHeaderSize = 3;
constexpr std::uint8_t kStoredBlock = 0;
constexpr std::uint8_t kSuperFast = 0x08;
constexpr std::size_t kShortestInnerBlock = 16000 - 1;
// 32000 bytes at most, each at most 45 bits (a literal's code is at most 30
// bits; a match of two at most 90), after the block's codes.
constexpr std::size_t kLargestPackedBlock = 32000 * 45 / 8 + 1024;
constexpr int kStubCandidates = 4;


// The 8.3 name of a member: base and extension without their NUL padding.
std::string memberName(const std::uint8_t* header) {
  // The search stops at the field's width, so a base name that fills all 8 bytes, with no NUL,
  // does not run on into the extension.
  const auto field = [](const std::uint8_t* bytes, std::size_t width) {
    const char* text = reinterpret_cast<const char*>(bytes);
    return std::string_view(text, std::find(text, text + width, '\0') - text);
  };
  std::string name(field(header + 21, 8));
  const std::string_view extension = field(header + 29, 3);
  if (!extension.empty()) name.append(".").append(extension);
  return name;
}

// The XOR of a block's bytes taken as little-endian 32-bit words, the last
// one padded with zeros. AMGC starts the word over at each block (all but
// the last hold 32000 bytes, so this is the XOR of the whole file).
std::uint32_t xorCheckOf(std::string_view data) {
  // For "ABCDE" the words are 44434241h and 00000045h, which gives 44434204h.
  std::uint32_t check = 0;
  for (std::size_t at = 0; at < data.size(); at += 4) {
    std::uint8_t word[4] = {};
    std::memcpy(word, data.data() + at, std::min<std::size_t>(4, data.size() - at));
    check ^= le32(word);
  }
  return check;
}

ReadResult readMemberData(ArchiveSource& archive, std::uint64_t offset, std::uint64_t end,
                          std::uint32_t originalSize, std::uint8_t flags, std::uint32_t check,
                          std::string& description) {
  const std::size_t wanted = std::min<std::size_t>(originalSize, kDescriptionCap);
  AmgcBlockDecoder decoder((flags & kSuperFast) != 0);
  std::string text;
  std::string block;
  std::uint32_t dataCheck = 0;
  std::vector<std::uint8_t> payload;
  while (offset < end && text.size() < wanted) {
    std::uint8_t blockHeader[kBlockHeaderSize];
    if (end - offset < kBlockHeaderSize ||
        !archive.readExact(offset, blockHeader, kBlockHeaderSize)) {
      return ReadResult::kNoDescription;
    }
    const std::size_t length = le16(blockHeader + 1);
    offset += kBlockHeaderSize;
    // A compressed block ends where its codes do: the bytes it may take.
    const std::size_t readable = blockHeader[0] == kStoredBlock ? length : kLargestPackedBlock;
    if (!archive.readSome(offset, std::min<std::uint64_t>(readable, end - offset), payload))
      return ReadResult::kNoDescription;
    block.clear();
    const std::optional<std::size_t> taken =
        decoder.decodeBlock(blockHeader[0], length, payload, block);
    if (!taken) return ReadResult::kNoDescription;
    offset += *taken;
    if (text.size() + block.size() > originalSize) return ReadResult::kNoDescription;
    // Only the last of a file's 32000-byte pieces is short; even sent with
    // CR for CR LF, the others keep half their bytes. So a short block ends
    // the member, which also bounds the blocks (and the tables built) per
    // description.
    if (length < kShortestInnerBlock && offset != end) return ReadResult::kNoDescription;
    dataCheck ^= xorCheckOf(block);
    text.append(block, 0, std::min(block.size(), wanted - text.size()));
  }
  if (text.size() != wanted) return ReadResult::kNoDescription;
  // Read whole, the member must end with its data and match its check.
  if (wanted == originalSize && (offset != end || dataCheck != check)) {
    return ReadResult::kNoDescription;
  }
  description = std::move(text);
  return ReadResult::kFound;
}

ReadResult readMembers(ArchiveSource& archive, std::string& description) {
  std::uint8_t archiveHeader[kArchiveHeaderSize];
  const std::int64_t got = archive.readAt(0, archiveHeader, kArchiveHeaderSize);
  if (got < 3 || std::memcmp(archiveHeader, kArchiveMagic, sizeof kArchiveMagic) != 0) {
    return ReadResult::kNotThisFormat;
  }
  if (got != kArchiveHeaderSize) return ReadResult::kNoDescription;
  const std::uint64_t size = archive.size();
  std::uint64_t offset = kArchiveHeaderSize + le16(archiveHeader + 10);
  std::array<std::uint8_t, kMemberHeaderSize> header;
  while (offset < size) {
    if (!archive.readExact(offset, header.data(), header.size()) ||
        std::memcmp(header.data(), kMemberMagic, sizeof kMemberMagic) != 0) {
      return ReadResult::kNoDescription;
    }
    const std::uint32_t memberLength = le32(header.data() + 2);
    const std::size_t pathLength = le16(header.data() + 32);
    const std::uint64_t end = offset + memberLength;
    if (memberLength < kMemberHeaderSize + pathLength || end > size) {
      return ReadResult::kNoDescription;
    }
    const std::uint8_t attribute = header[14];
    const std::uint8_t flags = header[15];
    if (pathLength == 0 && (attribute & kDirectoryOrLabel) == 0 &&
        isRootDescriptionName(memberName(header.data()))) {
      if (flags & kGarbled) return ReadResult::kNoDescription;
      return readMemberData(archive, offset + kMemberHeaderSize, end, le32(header.data() + 6),
                            flags, le32(header.data() + 17), description);
    }
    offset = end;
  }
  return ReadResult::kNoDescription;
}

}  // namespace

ReadResult readAmgcDescription(ArchiveSource& archive, std::string& description) {
  char magic[2];
  if (archive.readExact(0, magic, 2) && magic[0] == 'M' && magic[1] == 'Z') {
    // Behind the stub, the archive starts at a header whose first member
    // follows where its comment ends: both are in view of the search.
    const StubMark mark{
        std::string_view(reinterpret_cast<const char*>(kArchiveMagic), sizeof kArchiveMagic),
        kArchiveHeaderSize + 0xFFFF + 2, kStubCandidates};
    return searchBehindStub(
        archive, mark,
        [&](std::uint64_t at, std::span<const std::uint8_t> here) -> std::optional<ReadResult> {
          if (here.size() < kArchiveHeaderSize) return std::nullopt;
          // The first member's mark, read only where the searched span ends.
          const std::size_t first = kArchiveHeaderSize + le16(here.data() + 10);
          std::uint8_t memberMagic[2];
          if (at + first + 2 > archive.size()) return std::nullopt;
          if (first + 2 <= here.size()) {
            std::memcpy(memberMagic, here.data() + first, 2);
          } else if (!archive.readExact(at + first, memberMagic, 2)) {
            return std::nullopt;
          }
          if (std::memcmp(memberMagic, kMemberMagic, 2) != 0) return std::nullopt;
          OffsetSource behind(archive, at);
          return readMembers(behind, description);
        });
  }
  return readMembers(archive, description);
}

}  // namespace korvo::archives
