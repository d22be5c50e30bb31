#include "archives/arc.h"

#include <algorithm>
#include <array>
#include <vector>

#include "archives/arc_lzw.h"
#include "archives/arc_stages.h"
#include "archives/distill.h"
#include "archives/squeeze.h"

namespace korvo::archives {
namespace {

constexpr std::uint8_t kMark = 0x1A;
constexpr std::size_t kHeaderSize = 29;
// Method 1 (ARC 1's stored files) has no original size: it is the packed size.
constexpr std::size_t kOldHeaderSize = 25;
// Candidate members behind a stub read in vain before the search gives up.
constexpr int kStubCandidates = 4;
constexpr std::size_t kNameField = 13;
// ARC 6 nests members between a directory entry and an end-of-directory mark.
constexpr int kDirectory = 0x1E;
constexpr int kEndOfDirectory = 0x1F;
// Bounds on a hostile archive's walk: no genuine archive comes near them.
constexpr int kMaxMembers = 1 << 20;
constexpr std::size_t kMaxCandidates = 64;
constexpr int kMaxTrailerRecords = 1 << 16;

struct Member {
  int method = 0;
  std::string name;
  std::uint32_t packedSize = 0;
  std::uint16_t crc = 0;
  std::uint32_t originalSize = 0;
  std::uint64_t dataAt = 0;
  // PAK's records name members by their place among the archive's files, from 1.
  int fileNumber = 0;
};

// Methods 12 to 19 are reserved, 20 to 29 informational items, 30 and 31
// ARC 6's directories, up to 39 control items.
bool isKnownMethod(int method) { return method >= 1 && method <= 39; }

// The name field: printable up to a NUL within its 13 bytes.
bool readName(const std::uint8_t* field, std::string& name) {
  name.clear();
  for (std::size_t i = 0; i < kNameField; ++i) {
    if (field[i] == 0) return !name.empty();
    if (field[i] < 0x20) return false;
    name.push_back(static_cast<char>(field[i]));
  }
  return false;
}

// Whether the file at `at` starts like an ARC member; with `chained`, one
// whose data ends where another member or the end of the file begins. The
// header is taken from `known` when that holds it (the stub search's block).
bool looksLikeMember(ArchiveSource& archive, std::uint64_t at, bool chained,
                     std::span<const std::uint8_t> known = {}) {
  std::array<std::uint8_t, kHeaderSize> header{};
  std::int64_t got = 0;
  if (known.size() >= kHeaderSize || at + known.size() >= archive.size()) {
    got = static_cast<std::int64_t>(std::min(known.size(), kHeaderSize));
    std::copy_n(known.begin(), got, header.begin());
  } else {
    got = archive.readAt(at, header.data(), header.size());
  }
  if (got < 2 || header[0] != kMark) return false;
  const int method = header[1];
  if (method == 0) return got == 2;
  if (!isKnownMethod(method) || static_cast<std::size_t>(got) < kHeaderSize) return false;
  std::string name;
  if (!readName(&header[2], name)) return false;
  if (!chained) return true;
  const std::uint64_t next = at + (method == 1 ? kOldHeaderSize : kHeaderSize) +
                             (method == kDirectory ? 0 : le32(&header[15]));
  if (next == archive.size()) return true;
  std::uint8_t mark = 0;
  return archive.readExact(next, &mark, 1) && mark == kMark;
}

// PAK's records after the end mark: FEh, a type (0 ends them, 1 a remark,
// 2 a path), the file's number, the length of the text and the text. A path
// that names a directory puts its file below the root.
void readPakPaths(ArchiveSource& archive, std::uint64_t at, std::vector<int>& belowRoot) {
  for (int record = 0; record < kMaxTrailerRecords; ++record) {
    std::array<std::uint8_t, 8> head{};
    const std::int64_t got = archive.readAt(at, head.data(), head.size());
    if (got < 2 || head[0] != 0xFE || head[1] == 0 || head[1] > 4 || got < 8) return;
    const int type = head[1];
    const int fileNumber = le16(&head[2]);
    const std::uint32_t length = le32(&head[4]);
    if (type == 2 && length > 0) {
      std::vector<std::uint8_t> path;
      if (!archive.readSome(at + 8, std::min<std::uint32_t>(length, 256), path)) return;
      const bool named = std::any_of(path.begin(), path.end(), [](std::uint8_t c) {
        return c != 0 && c != ' ' && c != '\\' && c != '/' && c != '.';
      });
      if (named) belowRoot.push_back(fileNumber);
    }
    at += 8 + static_cast<std::uint64_t>(length);
  }
}

// Walks the members from the start of `archive`; false when it does not start
// like an ARC archive.
bool findDescription(ArchiveSource& archive, std::vector<Member>& candidates,
                     std::vector<int>& belowRoot) {
  std::uint64_t at = 0;
  int depth = 0;
  int fileNumber = 0;
  for (int index = 0; index < kMaxMembers; ++index) {
    std::array<std::uint8_t, kHeaderSize> header{};
    const std::int64_t got = archive.readAt(at, header.data(), header.size());
    if (got < 0) return index > 0;
    if (index == 0 && !looksLikeMember(archive, 0, false)) return false;
    // A damaged or cut tail ends the walk: what was found before it stands.
    if (got < 2 || header[0] != kMark) return true;
    const int method = header[1];
    if (method == 0) {
      readPakPaths(archive, at + 2, belowRoot);
      return true;
    }
    if (method == kEndOfDirectory) {
      if (depth == 0) return true;
      --depth;
      at += 2;
      continue;
    }
    // Spark's and later extensions' headers have other sizes: the walk stops.
    if (method >= 0x80) return true;
    const std::size_t headerSize = method == 1 ? kOldHeaderSize : kHeaderSize;
    if (static_cast<std::size_t>(got) < headerSize) return true;
    Member member;
    member.method = method;
    if (!readName(&header[2], member.name)) return true;
    member.packedSize = le32(&header[15]);
    member.crc = le16(&header[23]);
    member.originalSize = method == 1 ? member.packedSize : le32(&header[25]);
    member.dataAt = at + headerSize;
    if (method == kDirectory) {
      ++depth;
      at = member.dataAt;
      continue;
    }
    // Informational and control items (20 to 39) are no files.
    if (method >= 20 && method <= 39) {
      at = member.dataAt + member.packedSize;
      continue;
    }
    member.fileNumber = ++fileNumber;
    if (depth == 0 && isRootDescriptionName(member.name) && candidates.size() < kMaxCandidates) {
      candidates.push_back(member);
    }
    at = member.dataAt + member.packedSize;
  }
  return true;
}

ReadResult readFrom(ArchiveSource& whole, std::string& description) {
  // The headers through a window: many small members cost few reads.
  WindowSource archive(whole);
  std::vector<Member> candidates;
  std::vector<int> belowRoot;
  if (!findDescription(archive, candidates, belowRoot)) return ReadResult::kNotThisFormat;
  const auto chosen = std::find_if(candidates.begin(), candidates.end(), [&](const Member& m) {
    return std::find(belowRoot.begin(), belowRoot.end(), m.fileNumber) == belowRoot.end();
  });
  if (chosen == candidates.end()) return ReadResult::kNoDescription;
  std::vector<std::uint8_t> packed;
  if (!readUpTo(archive, chosen->dataAt, std::min<std::size_t>(chosen->packedSize, kPackedCap),
                packed)) {
    return ReadResult::kNoDescription;
  }
  std::string text;
  if (!decodeArcMethod(chosen->method, packed, chosen->originalSize, kDescriptionCap, text)) {
    return ReadResult::kNoDescription;
  }
  if (chosen->originalSize <= kDescriptionCap && crc16Of(text.data(), text.size()) != chosen->crc) {
    return ReadResult::kNoDescription;
  }
  description = std::move(text);
  return ReadResult::kFound;
}

bool startsLikeStub(ArchiveSource& archive) {
  std::array<std::uint8_t, 2> start{};
  if (!archive.readExact(0, start.data(), start.size())) return false;
  // An EXE's header or a COM program's first jump.
  return (start[0] == 'M' && start[1] == 'Z') || start[0] == 0xE9 || start[0] == 0xEB;
}

}  // namespace

bool decodeArcMethod(int method, std::span<const std::uint8_t> packed, std::size_t originalSize,
                     std::size_t limit, std::string& out) {
  switch (method) {
    case 1:
    case 2: {
      const std::size_t wanted = std::min(originalSize, limit);
      if (packed.size() < wanted) return false;
      out.append(packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(wanted));
      return true;
    }
    case 3:
      return decodePacked(packed, originalSize, limit, out);
    case 4:
      return decodeSqueezed(packed, originalSize, limit, out);
    case 5:
      return decodeCrunched(packed, originalSize, limit, out, CrunchHash::kOld, false);
    case 6:
      return decodeCrunched(packed, originalSize, limit, out, CrunchHash::kOld, true);
    case 7:
      return decodeCrunched(packed, originalSize, limit, out, CrunchHash::kFast, true);
    case 8:
      // ARC 5 writes the largest code width ahead of the codes: always 12.
      if (packed.empty() || packed[0] != 12) return false;
      return decodeCompressed(packed.subspan(1), originalSize, limit, out, 12, true);
    case 9:
      return decodeCompressed(packed, originalSize, limit, out, 13, false);
    case 10:
      return decodeCrushed(packed, originalSize, limit, out);
    case 11:
      return decodeDistilled(packed, originalSize, limit, out);
    default:
      return false;
  }
}

ReadResult readArcDescription(ArchiveSource& archive, std::string& description) {
  description.clear();
  return guardedRead(archive, [&] {
    const ReadResult direct = readFrom(archive, description);
    if (direct != ReadResult::kNotThisFormat || !startsLikeStub(archive)) return direct;
    // A self-extractor: the archive starts at a member mark whose member ends
    // where the next begins.
    return searchBehindStub(
        archive, {"\x1A", kHeaderSize, kStubCandidates},
        [&](std::uint64_t at, std::span<const std::uint8_t> here) -> std::optional<ReadResult> {
          if (!looksLikeMember(archive, at, true, here)) return std::nullopt;
          OffsetSource behind(archive, at);
          return readFrom(behind, description);
        });
  });
}

}  // namespace korvo::archives
