/*
 * Walks the chain of member headers, each giving the distance to the next, until one names the
 * root description, then loads, checks and decodes that member alone. An MZ file is searched first
 * for a plausible header, and the same walk runs from there with offsets counted from that header.
 * The header buffer is passed down unparsed, so the helpers read its fields by fixed offset. The
 * output string is assigned only when the result is kFound.
 */
#include "archives/hyper.h"

#include "archives/byte_order.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

#include "archives/hyper_method.h"

namespace korvo::archives {
namespace {

// 1Ah, method (2), BCD version, packed size, original size, DOS time and date,
// checksum (4 each), attribute, name length; the name follows.
constexpr std::size_t kHeaderSize = 22;
// DOS attribute bits 10h (directory) and 08h (volume label); either one rules a member out.
constexpr std::uint8_t kDirectoryOrLabel = 0x18;
constexpr int kStubCandidates = 4;


bool isPacked(const std::uint8_t* header) { return header[1] == 'H' && header[2] == 'P'; }
bool isStored(const std::uint8_t* header) { return header[1] == 'S' && header[2] == 'T'; }
// Reads three bytes, so the caller must have that many before asking.
bool isMemberStart(const std::uint8_t* header) {
  return header[0] == 0x1A && (isPacked(header) || isStored(header));
}

ReadResult readMember(ArchiveSource& archive, std::uint64_t dataOffset,
                      const std::uint8_t* header, std::string& description) {
  const std::uint32_t packedSize = le32(header + 4);
  const std::uint32_t originalSize = le32(header + 8);
  const std::uint32_t checksum = le32(header + 16);
  const bool stored = isStored(header);
  if (stored && packedSize != originalSize) return ReadResult::kNoDescription;
  // A stored member too large to check is taken unchecked, as far as it is kept.
  std::size_t load = std::min<std::size_t>(packedSize, kPackedCap);
  // Loading less than packedSize also turns off the checksum test below, which needs the whole
  // member.
  if (stored && packedSize > kPackedCap) load = kDescriptionCap;
  std::vector<std::uint8_t> packed;
  if (load > 0 && (!archive.readSome(dataOffset, load, packed) || packed.size() != load)) {
    return ReadResult::kNoDescription;
  }
  // An empty member is tested too: the sum of no bytes is 0, so any other stored checksum rejects
  // it.
  if (load == packedSize && hyperChecksumOf(packed) != checksum) {
    return ReadResult::kNoDescription;
  }
  // Decoding goes into a local string, so a failure halfway leaves the caller's description as it
  // was.
  std::string text;
  if (stored) {
    text.assign(packed.begin(),
                packed.begin() + static_cast<std::ptrdiff_t>(std::min(load, kDescriptionCap)));
  } else if (!decodeHyper(packed, originalSize, kDescriptionCap, text, header[3])) {
    return ReadResult::kNoDescription;
  }
  description = std::move(text);
  return ReadResult::kFound;
}

ReadResult readMembers(ArchiveSource& whole, std::string& description) {
  // The headers through a window: many small members cost few reads.
  WindowSource archive(whole);
  const std::uint64_t size = archive.size();
  std::uint64_t offset = 0;
  std::array<std::uint8_t, kHeaderSize> header;
  if (size == 0) return ReadResult::kNotThisFormat;
  while (offset < size) {
    // A member's signature makes the file Hyper's, even cut short after it.
    const std::int64_t got = archive.readAt(offset, header.data(), header.size());
    if (got < 3 || !isMemberStart(header.data())) {
      return offset == 0 ? ReadResult::kNotThisFormat : ReadResult::kNoDescription;
    }
    if (got != static_cast<std::int64_t>(header.size())) return ReadResult::kNoDescription;
    const std::size_t nameLength = header[21];
    // The length is a single byte, at most 255, so the name fits.
    char name[256];
    if (!archive.readExact(offset + kHeaderSize, name, nameLength)) {
      return ReadResult::kNoDescription;
    }
    const std::uint64_t dataOffset = offset + kHeaderSize + nameLength;
    // The sum is 64-bit, so a large packed size can't wrap. With offset 0, an 11-byte name and 100
    // packed bytes, data starts at 33 and the next header at 133.
    const std::uint64_t end = dataOffset + le32(header.data() + 4);
    if (end > size) return ReadResult::kNoDescription;
    // The first match settles the result: if it fails to decode, later members are not tried.
    if (isRootDescriptionName(std::string_view(name, nameLength)) &&
        (header[20] & kDirectoryOrLabel) == 0) {
      return readMember(archive, dataOffset, header.data(), description);
    }
    offset = end;
  }
  return ReadResult::kNoDescription;
}

ReadResult readFromStart(ArchiveSource& archive, std::string& description) {
  char magic[2];
  if (archive.readExact(0, magic, 2) && magic[0] == 'M' && magic[1] == 'Z') {
    // Behind the stub, the archive starts at the first member header whose
    // name and sizes fit the file.
    return searchBehindStub(
        archive, {"\x1A", kHeaderSize, kStubCandidates},
        [&](std::uint64_t at, std::span<const std::uint8_t> here) -> std::optional<ReadResult> {
          if (here.size() < kHeaderSize) return std::nullopt;
          const std::uint8_t* header = here.data();
          // The high digit of the BCD version must be 2, as in 25h, the only major version
          // decodeHyper accepts.
          if (!isMemberStart(header) || (header[3] >> 4) != 2 || header[21] == 0)
            return std::nullopt;
          if (at + kHeaderSize + header[21] + std::uint64_t{le32(header + 4)} > archive.size())
            return std::nullopt;
          // readMembers starts at offset 0 of its source, so the candidate header has to become
          // that offset.
          OffsetSource behind(archive, at);
          return readMembers(behind, description);
        });
  }
  return readMembers(archive, description);
}

}  // namespace

ReadResult readHyperDescription(ArchiveSource& archive, std::string& description) {
  return guardedRead(archive, [&] { return readFromStart(archive, description); });
}

}  // namespace korvo::archives
