/*
 * Checks that readAmgcDescription finds FILE_ID.DIZ in AMGC archives and turns down damaged or
 * unsuitable ones. The archives come from fixture files or are put together in memory: member lays
 * out one member from a MemberPlan, and archiveOf sets the archive header and comment before the
 * members. Both kinds go through read, which wraps the bytes in a MemorySource. The tests look at
 * the result code and at the description string, since a refusal has to leave that string as it
 * was.
 */
#include "archives/amgc.h"

#include <gtest/gtest.h>

#include "fixtures.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace korvo::archives {
namespace {

std::string fixture(const std::string& name) { return testing::dataFile("amgc/" + name); }

// Overwrites `width` bytes in place, low byte first, so the string must already reach that far:
// value 0x1C95 with width 2 becomes 95 1C.
void putLe(std::string& bytes, std::size_t at, std::uint32_t value, int width) {
  for (int i = 0; i < width; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
}

// XOR of the data taken as little-endian 32-bit words, a short last word counting as padded with
// zeros. "abcde" gives 0x64636261 ^ 0x65 = 0x64636204.
std::uint32_t xorCheck(std::string_view data) {
  std::uint32_t check = 0;
  for (std::size_t at = 0; at < data.size(); ++at) {
    check ^= static_cast<std::uint32_t>(static_cast<std::uint8_t>(data[at])) << (8 * (at % 4));
  }
  return check;
}

// The defaults describe an empty FILE_ID.DIZ in the root. The name fields are fixed: base may have
// at most 8 characters and extension at most 3, because member copies them without a length check
// and a longer one would run into the next field.
struct MemberPlan {
  std::string base = "FILE_ID";
  std::string extension = "DIZ";
  std::string path;
  std::string data;
  std::uint8_t attribute = 0x20;
  std::uint8_t flags = 0;
  std::uint8_t method = 0;  // of every block
};

// A member as AMGC lays it out, its data in stored blocks of up to 32000.
std::string member(const MemberPlan& plan) {
  // The fixed header is 35 bytes, zero where nothing is set; the path follows it, then the blocks.
  std::string bytes(35, '\0');
  bytes[0] = '\x94';
  bytes[1] = '\x1C';
  putLe(bytes, 6, static_cast<std::uint32_t>(plan.data.size()), 4);
  putLe(bytes, 10, 0x5D944495, 4);
  bytes[14] = static_cast<char>(plan.attribute);
  bytes[15] = static_cast<char>(plan.flags);
  putLe(bytes, 17, xorCheck(plan.data), 4);
  std::memcpy(&bytes[21], plan.base.data(), plan.base.size());
  std::memcpy(&bytes[29], plan.extension.data(), plan.extension.size());
  putLe(bytes, 32, static_cast<std::uint32_t>(plan.path.size()), 2);
  bytes += plan.path;
  // Each block has a 3-byte header, its method and a 16-bit length. 32004 bytes of data give
  // blocks of 32000 and 4; empty data gives no block at all.
  for (std::size_t at = 0; at < plan.data.size(); at += 32000) {
    const std::string block = plan.data.substr(at, 32000);
    bytes += static_cast<char>(plan.method);
    bytes += static_cast<char>(block.size() & 0xFF);
    bytes += static_cast<char>(block.size() >> 8);
    bytes += block;
  }
  // Set last, because the length covers the header, the path and the blocks with their headers: 6
  // bytes of data in the root make 35 + 3 + 6 = 44.
  putLe(bytes, 2, static_cast<std::uint32_t>(bytes.size()), 4);
  return bytes;
}

// The archive header is 12 bytes: a 3-byte signature, 7 zeros and the 16-bit comment length.
std::string archiveOf(const std::string& members, const std::string& comment = "") {
  std::string bytes("\xAD\x36\x22", 3);
  bytes.append(7, '\0');
  bytes += static_cast<char>(comment.size() & 0xFF);
  bytes += static_cast<char>(comment.size() >> 8);
  return bytes + comment + members;
}

ReadResult read(const std::string& archive, std::string& description) {
  MemorySource source(archive);
  return readAmgcDescription(source, description);
}

TEST(AmgcReader, ReadsTheStoredDescriptionsAmgcMade) {
  // AMGC 2.2 keeps a 61-byte FILE_ID.DIZ as one raw block.
  std::string description;
  EXPECT_EQ(read(fixture("stored.amg"), description), ReadResult::kFound);
  EXPECT_EQ(description, fixture("stored.diz"));
  // 33000 random bytes it cannot pack: raw blocks of 32000 and 1000.
  EXPECT_EQ(read(fixture("blocks.amg"), description), ReadResult::kFound);
  // Size and CRC-32 stand in for a comparison with the full text.
  EXPECT_EQ(description.size(), 33000u);
  EXPECT_EQ(crc32Of(description.data(), description.size()), 0xA1CF5953u);
}

TEST(AmgcReader, GenuineArchivesWithoutAReadableDescription) {
  struct Case {
    const char* archive;
    const char* why;
  } cases[] = {
      {"comp.amg", "FILE_ID.DIZ of 459 bytes compressed (method 3)"},
      {"paths.amg", "only SUB\\FILE_ID.DIZ"},
      {"garbled.amg", "garbled with a password"},
  };
  for (const Case& c : cases) {
    std::string description = "untouched";
    EXPECT_EQ(read(fixture(c.archive), description), ReadResult::kNoDescription) << c.why;
    EXPECT_EQ(description, "untouched") << c.why;
  }
}

TEST(AmgcReader, ReadsBehindTheCommentAndOtherMembers) {
  MemberPlan other;
  other.base = "README";
  other.extension = "TXT";
  other.data = "read me\r\n";
  MemberPlan sub;
  sub.path = "SUB\\";
  sub.data = "in a subdirectory\r\n";
  MemberPlan root;
  root.base = "file_id";
  root.extension = "diz";
  root.data = "root\r\n";
  std::string description;
  EXPECT_EQ(read(archiveOf(member(other) + member(sub) + member(root), "a comment"),
                 description),
            ReadResult::kFound);
  EXPECT_EQ(description, "root\r\n");
}

TEST(AmgcReader, OnlyTheFirstRootDescriptionCounts) {
  MemberPlan first;
  first.data = "first\r\n";
  MemberPlan second;
  second.data = "second\r\n";
  std::string description;
  EXPECT_EQ(read(archiveOf(member(first) + member(second)), description), ReadResult::kFound);
  EXPECT_EQ(description, "first\r\n");
  // A compressed first one is not passed over for the second.
  first.method = 3;
  // Only the method byte is changed; the block still holds plain text.
  EXPECT_EQ(read(archiveOf(member(first) + member(second)), description),
            ReadResult::kNoDescription);
}

TEST(AmgcReader, SpansBlocksAndKeepsTheFirstBytesOfAHugeDescription) {
  MemberPlan two;
  two.data = std::string(32000, 'a') + "tail";
  std::string description;
  EXPECT_EQ(read(archiveOf(member(two)), description), ReadResult::kFound);
  EXPECT_EQ(description, two.data);
  MemberPlan empty;
  // An empty description is still a found one, so the old content must be replaced by an empty
  // string.
  description = "untouched";
  EXPECT_EQ(read(archiveOf(member(empty)), description), ReadResult::kFound);
  EXPECT_EQ(description, "");
  MemberPlan huge;
  huge.data = std::string(kDescriptionCap + 7000, 'x');
  EXPECT_EQ(read(archiveOf(member(huge)), description), ReadResult::kFound);
  EXPECT_EQ(description.size(), kDescriptionCap);
}

TEST(AmgcReader, HostileArchivesGiveNoDescription) {
  const std::string genuine = fixture("stored.amg");
  // stored.amg: the header (12), FILE_ID.DIZ's member at 12 (header 35, one
  // block of 61 at 47), ORDER.TXT's after it.
  const auto changed = [&](std::size_t at, std::uint32_t value, int width) {
    // Works on a copy, so a case differs from the genuine archive in one field only.
    std::string bytes = genuine;
    putLe(bytes, at, value, width);
    return bytes;
  };
  MemberPlan directory;
  directory.attribute = 0x10;
  MemberPlan other;
  other.base = "ORDER";
  other.extension = "TXT";
  other.data = "x";
  // By the layout above, 12 + 35 is the block's method, 12 + 36 its length and 12 + 35 + 3 its
  // first data byte. The first cut thus keeps 30 of the 61 bytes, and original sizes of 62 and 60
  // miss the real one by a byte either way.
  struct Case {
    const char* what;
    std::string archive;
  } cases[] = {
      {"cut in the description", genuine.substr(0, 12 + 35 + 3 + 30)},
      {"cut in the member header", genuine.substr(0, 12 + 20)},
      {"cut in the archive header", genuine.substr(0, 8)},
      {"XOR check wrong", changed(12 + 17, 0x12345678, 4)},
      {"data byte changed", changed(12 + 35 + 3 + 10, 'Z', 1)},
      {"original size larger", changed(12 + 6, 62, 4)},
      {"original size smaller", changed(12 + 6, 60, 4)},
      {"member length short of its header", changed(12 + 2, 20, 4)},
      {"member length past the end", changed(12 + 2, 0x7FFFFFFF, 4)},
      {"block longer than its member", changed(12 + 36, 200, 2)},
      {"block method 1", changed(12 + 35, 1, 1)},
      {"unknown block method", changed(12 + 35, 9, 1)},
      {"garbled flag", changed(12 + 15, 0x04, 1)},
      {"bad member signature", changed(12, 0x1C95, 2)},
      {"comment past the end", changed(10, 0xFFFF, 2)},
      {"directory of that name", archiveOf(member(directory))},
      {"no such member", archiveOf(member(other))},
      {"no members", archiveOf("")},
  };
  for (const Case& c : cases) {
    std::string description = "untouched";
    EXPECT_EQ(read(c.archive, description), ReadResult::kNoDescription) << c.what;
    EXPECT_EQ(description, "untouched") << c.what;
  }
}

TEST(AmgcReader, FindsTheArchiveBehindAStub) {
  std::string stub = "MZ";
  // The filler repeats the last byte of the signature AD 36 22, so one matching byte must not pass
  // for an archive.
  stub.append(5000, '\x22');
  std::string description;
  EXPECT_EQ(read(stub + fixture("stored.amg"), description), ReadResult::kFound);
  EXPECT_EQ(description, fixture("stored.diz"));
  EXPECT_EQ(read(stub, description), ReadResult::kNotThisFormat);
}

TEST(AmgcReader, OtherFilesAreNotThisFormat) {
  // The last string stops one byte short of the signature.
  for (const std::string& bytes :
       {std::string(), std::string("PK\x03\x04 zip"), std::string("\xAD\x36")}) {
    std::string description;
    EXPECT_EQ(read(bytes, description), ReadResult::kNotThisFormat) << bytes;
  }
}

}  // namespace
}  // namespace korvo::archives
