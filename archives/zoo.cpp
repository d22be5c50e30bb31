#include "archives/zoo.h"

#include "archives/lzh_decoder.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <unordered_set>
#include <vector>

#include "archives/arc_lzw.h"
#include "archives/arc_stages.h"
#include "archives/lzh_decoder.h"

namespace korvo::archives {
namespace {

constexpr std::uint32_t kTag = 0xFDC4A7DC;
constexpr std::size_t kTagAt = 20;
constexpr std::size_t kArchiveHeader = 34;
// An entry's fixed fields, through the short name; type 2 adds the length of
// its variable fields, a time zone and a CRC of the entry, then those fields.
constexpr std::size_t kEntryFixed = 51;
constexpr std::size_t kEntryType2 = 56;
constexpr std::size_t kShortName = 13;
constexpr int kMaxEntries = 1 << 16;
// Candidate headers behind a stub read in vain before the search gives up.
constexpr int kStubCandidates = 4;

// Bytes up to the first NUL.
std::string field(const std::uint8_t* bytes, std::size_t size) {
  const auto* end = static_cast<const std::uint8_t*>(std::memchr(bytes, 0, size));
  return std::string(reinterpret_cast<const char*>(bytes),
                     end != nullptr ? static_cast<std::size_t>(end - bytes) : size);
}

// Zoo on Unix stores "." or "./" for files of the current directory, on DOS
// nothing or "\": all of them the root.
bool isRootDirectory(const std::string& directory) {
  return directory.empty() || directory == "." || directory == "./" || directory == ".\\" ||
         directory == "/" || directory == "\\";
}

struct Entry {
  int method = 0;
  std::uint32_t dataAt = 0;
  std::uint16_t crc = 0;
  std::uint32_t originalSize = 0;
  std::uint32_t packedSize = 0;
};

// Reads the entry at `at`: false when there is none (no tag: damage).
bool readEntry(ArchiveSource& archive, std::uint64_t at, std::uint32_t& next, bool& isDescription,
               Entry& entry) {
  std::array<std::uint8_t, kEntryType2> fixed{};
  const std::int64_t got = archive.readAt(at, fixed.data(), fixed.size());
  if (got < static_cast<std::int64_t>(kEntryFixed) || le32(&fixed[0]) != kTag) return false;
  const int type = fixed[4];
  entry.method = fixed[5];
  next = le32(&fixed[6]);
  entry.dataAt = le32(&fixed[10]);
  entry.crc = le16(&fixed[18]);
  entry.originalSize = le32(&fixed[20]);
  entry.packedSize = le32(&fixed[24]);
  const bool deleted = fixed[30] != 0;
  std::string name = field(&fixed[38], kShortName);
  std::string directory;
  if (type == 2 && got == static_cast<std::int64_t>(kEntryType2)) {
    const std::size_t variableSize = le16(&fixed[51]);
    std::vector<std::uint8_t> variable;
    if (!readUpTo(archive, at + kEntryType2, variableSize, variable)) return false;
    if (variable.size() >= 2) {
      const std::size_t nameSize = variable[0];
      const std::size_t directorySize = variable[1];
      if (nameSize > 0 && variable.size() >= 2 + nameSize) name = field(&variable[2], nameSize);
      if (directorySize > 0 && variable.size() >= 2 + nameSize + directorySize) {
        directory = field(&variable[2 + nameSize], directorySize);
      }
    }
  }
  // The last entry of the chain is an empty one with no successor.
  isDescription =
      next != 0 && !deleted && isRootDirectory(directory) && isRootDescriptionName(name);
  return true;
}

bool tagAt(ArchiveSource& archive, std::uint64_t at) {
  std::array<std::uint8_t, 4> tag{};
  return archive.readExact(at, tag.data(), tag.size()) && le32(tag.data()) == kTag;
}

// The archive whose header is at `headerAt`. Its offsets count from the
// header; a self-extractor's may count from the start of the file instead.
ReadResult readFrom(ArchiveSource& whole, std::uint64_t headerAt, std::string& description) {
  std::array<std::uint8_t, kArchiveHeader> header{};
  if (!whole.readExact(headerAt, header.data(), header.size()) || le32(&header[kTagAt]) != kTag) {
    return ReadResult::kNotThisFormat;
  }
  // Behind a stub the header text must be there too: entries carry the tag as well.
  if (headerAt > 0 && std::memcmp(header.data(), "ZOO", 3) != 0) return ReadResult::kNotThisFormat;
  const std::uint64_t first = le32(&header[24]);
  std::uint64_t base = headerAt;
  if (headerAt > 0 && !tagAt(whole, headerAt + first) && tagAt(whole, first)) base = 0;
  OffsetSource behind(whole, base);
  // The entries through a window: a long chain of them costs few reads.
  WindowSource archive(behind);
  std::uint64_t at = first;
  std::unordered_set<std::uint64_t> seen;
  Entry entry;
  bool found = false;
  for (int index = 0; index < kMaxEntries && !found; ++index) {
    // A chain that comes back to an entry would never end.
    if (!seen.insert(at).second) return ReadResult::kNoDescription;
    std::uint32_t next = 0;
    if (!readEntry(archive, at, next, found, entry)) return ReadResult::kNoDescription;
    if (next == 0) return ReadResult::kNoDescription;
    at = next;
  }
  if (!found) return ReadResult::kNoDescription;

  std::vector<std::uint8_t> packed;
  if (!readUpTo(archive, entry.dataAt, std::min<std::size_t>(entry.packedSize, kPackedCap),
                packed)) {
    return ReadResult::kNoDescription;
  }
  std::string text;
  bool decoded = false;
  switch (entry.method) {
    case 0: {
      const std::size_t wanted = std::min<std::size_t>(entry.originalSize, kDescriptionCap);
      decoded = packed.size() >= wanted;
      if (decoded) {
        text.assign(packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(wanted));
      }
      break;
    }
    case 1:
      decoded = decodeZooLzw(packed, entry.originalSize, kDescriptionCap, text);
      break;
    case 2:
      // Zoo 2.1's high compression is LHA's -lh5- bit stream.
      decoded = decodeLzh(packed, entry.originalSize, kDescriptionCap, text, kLh5Parameters);
      break;
    default:
      decoded = false;
      break;
  }
  if (!decoded) return ReadResult::kNoDescription;
  if (entry.originalSize <= kDescriptionCap && crc16Of(text.data(), text.size()) != entry.crc) {
    return ReadResult::kNoDescription;
  }
  description = std::move(text);
  return ReadResult::kFound;
}

}  // namespace

ReadResult readZooDescription(ArchiveSource& archive, std::string& description) {
  description.clear();
  return guardedRead(archive, [&] {
    const ReadResult direct = readFrom(archive, 0, description);
    std::array<std::uint8_t, 2> start{};
    if (direct != ReadResult::kNotThisFormat ||
        !archive.readExact(0, start.data(), start.size()) || start[0] != 'M' || start[1] != 'Z') {
      return direct;
    }
    // A self-extractor: a Zoo header behind the stub, found by its tag.
    return searchBehindStub(
        archive, {std::string_view("\xDC\xA7\xC4\xFD", 4), 4, kStubCandidates},
        [&](std::uint64_t at, std::span<const std::uint8_t>) -> std::optional<ReadResult> {
          if (at < kTagAt) return std::nullopt;
          return readFrom(archive, at - kTagAt, description);
        });
  });
}

}  // namespace korvo::archives
