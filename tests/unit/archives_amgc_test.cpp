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
      {"paths.amg", "only SUB\\FILE_ID.DIZ"},
      {"garbled.amg", "garbled with a password"},
  };
  for (const Case& c : cases) {
    std::string description = "untouched";
    EXPECT_EQ(read(fixture(c.archive), description), ReadResult::kNoDescription) << c.why;
    EXPECT_EQ(description, "untouched") << c.why;
  }
}

TEST(AmgcReader, ReadsTheCompressedDescriptionsOfEveryMode) {
  const std::string comp = testing::dataFile("hyper/comp.diz");
  const std::string long9k = fixture("long.diz");
  struct Case {
    const char* archive;
    const std::string& expected;
  } cases[] = {
      // 459 bytes, method 3 (CR LF sent as CR), default mode.
      {"comp.amg", comp},
      // The same text after NOTES.TXT, -mm.
      {"last.amg", comp},
      // 9000 bytes in each mode: fixed codes with -ms (flag 08h), the block's
      // own codes in the others; -mf and -ml send CR LF as it is.
      {"mode-default.amg", long9k},
      {"mode-s.amg", long9k},
      {"mode-f.amg", long9k},
      {"mode-l.amg", long9k},
      {"mode-n.amg", long9k},
      {"mode-m.amg", long9k},
  };
  for (const Case& c : cases) {
    std::string description;
    EXPECT_EQ(read(fixture(c.archive), description), ReadResult::kFound) << c.archive;
    EXPECT_EQ(description, c.expected) << c.archive;
  }
  // 20000 CR LF pairs: a first block of 32000 bytes sent as 16000 CRs, the
  // shortest a block before another can be.
  std::string pairsRead;
  EXPECT_EQ(read(fixture("crlf.amg"), pairsRead), ReadResult::kFound);
  std::string pairs;
  for (int i = 0; i < 20000; ++i) pairs += "\r\n";
  EXPECT_EQ(pairsRead, pairs);
  // 40000 bytes of text in two blocks, the second matching into the first.
  for (const char* archive : {"twoblocks.amg", "twoblocks-s.amg"}) {
    std::string description;
    EXPECT_EQ(read(fixture(archive), description), ReadResult::kFound) << archive;
    EXPECT_EQ(description.size(), 40000u) << archive;
    EXPECT_EQ(crc32Of(description.data(), description.size()), 0x3BA80CD3u) << archive;
  }
}

TEST(AmgcReader, AChangedByteOfACompressedDescriptionIsCaughtAsFarAsTheXorCheckCan) {
  // Every byte of FILE_ID.DIZ's blocks (the member at 12, data from 47),
  // with the dynamic codes of -mm and the fixed ones of -ms. A change is
  // caught, or falls in bits no code reads, or (about 1 in 100 here) changes
  // a match that later matches copy, so that the changes cancel in AMGC's
  // XOR check: the only check the format has.
  for (const char* archive : {"mode-m.amg", "mode-s.amg"}) {
    const std::string genuine = fixture(archive);
    const std::string expected = fixture("long.diz");
    std::uint32_t memberLength = 0;
    for (int i = 0; i < 4; ++i)
      memberLength |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(genuine[14 + i])) << (8 * i);
    int unseen = 0;
    for (std::size_t at = 12 + 35; at < 12 + memberLength; ++at) {
      std::string bytes = genuine;
      bytes[at] = static_cast<char>(bytes[at] ^ 0x10);
      std::string description;
      if (read(bytes, description) == ReadResult::kNoDescription || description == expected)
        continue;
      ++unseen;
      EXPECT_EQ(description.size(), expected.size()) << archive << " at " << at;
      EXPECT_EQ(xorCheck(description), xorCheck(expected)) << archive << " at " << at;
    }
    EXPECT_LT(unseen, static_cast<int>(memberLength) / 50) << archive;
  }
}

// Fixed-code ("Super Fast") blocks written by hand: Deflate's fixed literal
// code and 5-bit distances, bits from the lowest of each byte.
class FixedBlockWriter {
 public:
  void code(std::uint32_t value, int length) {  // highest bit first
    for (int i = length - 1; i >= 0; --i) bit(value >> i & 1);
  }
  void extra(std::uint32_t value, int count) {  // lowest bit first
    for (int i = 0; i < count; ++i) bit(value >> i & 1);
  }
  void literal(std::uint8_t byte) {
    if (byte < 144) code(0x30 + byte, 8);
    else code(0x190 + byte - 144, 9);
  }
  void lengthSymbol(int index) {  // of symbol 256 + index
    if (index < 24) code(static_cast<std::uint32_t>(index), 7);
    else code(static_cast<std::uint32_t>(0xC0 + index - 24), 8);
  }
  // The block as AMGC counts it: up to the byte holding the next bit, and one more.
  std::string block(std::size_t length) const {
    std::string out;
    out += '\x01';
    out += static_cast<char>(length & 0xFF);
    out += static_cast<char>(length >> 8);
    return out + bytes_.substr(0, bits_ / 8) + std::string(1, bits_ % 8 ? bytes_.back() : '\0');
  }

 private:
  void bit(std::uint32_t value) {
    if (bits_ % 8 == 0) bytes_ += '\0';
    if (value) bytes_.back() = static_cast<char>(bytes_.back() | 1 << (bits_ % 8));
    ++bits_;
  }
  std::string bytes_;
  std::size_t bits_ = 0;
};

// A "Super Fast" FILE_ID.DIZ whose data is `data` and whose blocks are `blocks`.
std::string superFastArchive(const std::string& data, const std::string& blocks) {
  MemberPlan plan;
  plan.flags = 0x08;
  std::string bytes = member(plan);  // no data: the header alone
  putLe(bytes, 6, static_cast<std::uint32_t>(data.size()), 4);
  putLe(bytes, 17, xorCheck(data), 4);
  bytes += blocks;
  putLe(bytes, 2, static_cast<std::uint32_t>(bytes.size()), 4);
  return archiveOf(bytes);
}

TEST(AmgcReader, CompressedBlocksEndWhereAmgcCountsAndMatchIntoTheBlockBefore) {
  // Eight literals fill exactly eight bytes; AMGC still takes a ninth, and
  // the next block starts after it.
  FixedBlockWriter eight;
  for (char c : std::string("ABCDEFGH")) eight.literal(static_cast<std::uint8_t>(c));
  const std::string eightBlock = eight.block(8);
  ASSERT_EQ(eightBlock.size(), 3u + 9u);
  std::string description;
  EXPECT_EQ(read(superFastArchive("ABCDEFGH", eightBlock), description), ReadResult::kFound);
  EXPECT_EQ(description, "ABCDEFGH");
  // A full stored block, then a match whose distance of 32003 reaches back to
  // that block's first byte: a block's window is the one before it, 32003
  // bytes below.
  std::string first;
  for (int i = 0; i < 32000; ++i) first += static_cast<char>('a' + i % 26);
  FixedBlockWriter back;
  back.lengthSymbol(3);  // five bytes
  back.code(30, 5);      // distances 24578 and on, 13 more bits
  back.extra(32003 - 24578, 13);
  const std::string stored = std::string("\x00\x00\x7D", 3) + first;
  EXPECT_EQ(read(superFastArchive(first + "abcde", stored + back.block(5)), description),
            ReadResult::kFound);
  EXPECT_EQ(description, first + "abcde");
  // Symbol 256 copies two bytes, 287 a length of its own 15 bits plus two.
  FixedBlockWriter lengths;
  lengths.literal('x');
  lengths.lengthSymbol(0);
  lengths.code(0, 5);  // distance 1
  lengths.lengthSymbol(31);
  lengths.extra(1000 - 2, 15);
  lengths.code(0, 5);
  EXPECT_EQ(read(superFastArchive(std::string(1003, 'x'), lengths.block(1003)), description),
            ReadResult::kFound);
  EXPECT_EQ(description, std::string(1003, 'x'));
}

TEST(AmgcReader, DamagedCompressedBlocksGiveNoDescription) {
  const auto matchBlock = [](std::size_t length, int lengthIndex, int distanceCode,
                             std::uint32_t distanceExtra, int extraBits) {
    FixedBlockWriter w;
    w.literal('a');
    w.lengthSymbol(lengthIndex);
    w.code(static_cast<std::uint32_t>(distanceCode), 5);
    w.extra(distanceExtra, extraBits);
    return w.block(length);
  };
  const std::string cut = matchBlock(4, 1, 0, 0, 0);
  struct Case {
    const char* what;
    std::string archive;
  } cases[] = {
      // 'a' then a match of three: the block says four bytes.
      {"match past the block's end", superFastArchive("aaa", matchBlock(3, 1, 0, 0, 0))},
      {"distance before the buffer",
       superFastArchive("aaaa", matchBlock(4, 1, 31, 0x7FFF, 15))},
      {"block cut short", superFastArchive("aaaa", cut.substr(0, cut.size() - 2))},
      {"short block before another",
       superFastArchive("aaaaaaaa", cut + matchBlock(4, 1, 0, 0, 0))},
      {"block of another method", superFastArchive("aaaa", "\x04" + cut.substr(1))},
  };
  for (const Case& c : cases) {
    std::string description = "untouched";
    EXPECT_EQ(read(c.archive, description), ReadResult::kNoDescription) << c.what;
    EXPECT_EQ(description, "untouched") << c.what;
  }
  // The same block whole is read.
  std::string description;
  EXPECT_EQ(read(superFastArchive("aaaa", cut), description), ReadResult::kFound);
  EXPECT_EQ(description, "aaaa");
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
  // A damaged first one (raw text sent as a compressed block) is not passed
  // over for the second.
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
      {"raw bytes as a compressed block", changed(12 + 35, 1, 1)},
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
