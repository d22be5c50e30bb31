#include "archives/bsarc.h"

#include <gtest/gtest.h>

#include "fixtures.h"

#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace korvo::archives {
namespace {

// No archive BSA made is public: these are containers built after BSArc's
// layout around -lh7- streams that `lha a -o7` (jlha-utils) wrote.
std::string fixture(const std::string& name) { return testing::dataFile("lzh/" + name); }

// High byte first, so kStored goes out as 08 00. put32 keeps the same order by writing the high
// half first.
void put16(std::string& to, std::uint32_t v) {
  to.push_back(static_cast<char>(v >> 8 & 0xFF));
  to.push_back(static_cast<char>(v & 0xFF));
}
void put32(std::string& to, std::uint32_t v) {
  put16(to, v >> 16);
  put16(to, v & 0xFFFF);
}

// Values for the member's 16-bit flags word. kDirectory contains the kStored bit (0x0A00 = 0x0800
// | 0x0200), and kMethod7 is zero, so it is the absence of the other bits that selects it. Further
// bits such as 0x0008 can be OR-ed in.
constexpr std::uint32_t kStored = 0x0800;
constexpr std::uint32_t kDirectory = 0x0A00;
constexpr std::uint32_t kPpm = 0x4000;
constexpr std::uint32_t kMethod7 = 0x0000;

struct Entry {
  std::string name;
  std::uint32_t flags;
  // Written out unchanged: nothing here compresses. A method 7 entry needs a finished stream in
  // packed and the text it decodes to in original.
  std::string packed;
  std::string original;  // for the size and the CRC-32
  std::int64_t crc = -1;
};

std::string bsaMember(const Entry& e) {
  std::string block;
  put16(block, e.flags);
  put16(block, 0);
  put32(block, 0x5A3B21A3);
  block += e.name;
  block.push_back(0);
  // This optional field sits between the name and the sizes, so a reader that ignores the bit
  // takes all the following numbers from four bytes too early.
  if ((e.flags & 0x0008) != 0) block += std::string(4, '\0');
  put32(block, static_cast<std::uint32_t>(e.original.size()));
  put32(block, static_cast<std::uint32_t>(e.packed.size()));
  put32(block, static_cast<std::uint32_t>(
                   e.crc < 0 ? crc32Of(e.original.data(), e.original.size()) : e.crc));
  // The second optional field comes after the CRC-32: a 16-bit length, then that many bytes. The 4
  // must match the length of "note".
  if ((e.flags & 0x0020) != 0) {
    put16(block, 4);
    block += "note";
  }
  // The literal is split because a hex escape takes every hex digit that follows: in one piece,
  // the B would be read as part of \xff.
  std::string out = "\xff" "BSA";
  put16(out, static_cast<std::uint32_t>(block.size()));
  out += block;
  // The header's CRC-32 covers the block only, not the mark, the size or the packed data.
  put32(out, crc32Of(block.data(), block.size()));
  return out + e.packed;
}

std::string bsaArchive(std::uint32_t flags, const std::vector<Entry>& entries,
                       const std::string& comment = "") {
  std::string out = "\xff" "BSG";
  // Bit 0 of `flags` asks for block mode. Bit 0x0100 announces the NUL-terminated comment that
  // follows, so it is set exactly when there is one.
  put16(out, flags | (comment.empty() ? 0 : 0x0100));
  if (!comment.empty()) out += comment + '\0';
  for (const Entry& e : entries) out += bsaMember(e);
  // Two zero bytes stand where the next member's mark would begin and end the list.
  return out + std::string(2, '\0');
}

ReadResult description(const std::string& bytes, std::string& out) {
  MemorySource source(bytes);
  return readBsarcDescription(source, out);
}

// The -lh7- packed bytes of jlha's level-2 archive of FILE_ID.DIZ.
std::string lh7Stream() {
  const std::string archive = fixture("diz_lh7_h2.lzh");
  // A level-2 LZH header starts with its own total size, low byte first, so the packed data begins
  // at that offset. The casts keep bytes above 7Fh from turning negative where char is signed.
  const std::size_t header = static_cast<std::uint8_t>(archive[0]) |
                             static_cast<std::uint8_t>(archive[1]) << 8;
  // Only the low byte of the packed size is read, so the fixture's stream has to stay below 256
  // bytes; a longer one would come back cut.
  const std::size_t packed = static_cast<std::uint8_t>(archive[7]);
  return archive.substr(header, packed);
}

// A -lh7- stream of one block holding one match: `length` bytes from
// `distance` back, every tree a single code of no bits (a count of 0).
std::string matchStream(unsigned length, unsigned distance) {
  // `distance` must be at least 2, because the position code below has no case for distance - 1 =
  // 0. Bits are collected most significant first and packed into bytes at the end.
  std::vector<bool> bits;
  auto put = [&](unsigned value, unsigned width) {
    for (unsigned i = width; i-- > 0;) bits.push_back(((value >> i) & 1) != 0);
  };
  // For a distance of 301, distance - 1 is 300: the loop stops at 8, since 2 << 8 = 512 exceeds
  // 300, and the increment gives code 9 for the range 256 to 511. The remainder 300 - 256 = 44
  // then goes out in 8 bits.
  unsigned code = 0;
  while ((2u << code) <= distance - 1) ++code;
  ++code;  // distance - 1 lies in [2^(code-1), 2^code)
  put(1, 16);  // one symbol in the block
  put(0, 5);   // T: every code is 0
  put(0, 5);
  put(0, 9);   // C: every code is the match length
  // Symbols from 256 up are match lengths starting at 3, so a length of 50 is symbol 303.
  put(256 + length - 3, 9);
  put(0, 5);   // P: every code is the position code
  put(code, 5);
  put(distance - 1 - (1u << (code - 1)), code - 1);
  // Rounded up to whole bytes; the unused low bits of the last one stay zero.
  std::string out((bits.size() + 7) / 8, '\0');
  for (std::size_t i = 0; i < bits.size(); ++i)
    if (bits[i]) out[i / 8] = static_cast<char>(out[i / 8] | 0x80 >> (i % 8));
  return out;
}

TEST(BsarcReader, ReadsStoredAndMethod7Members) {
  const std::string text = fixture("FILE_ID.DIZ");
  const std::string stream = lh7Stream();
  // The third case puts a plain member and a directory first and sets both optional header fields,
  // so the sizes are read correctly only if each length is taken into account.
  struct Case {
    const char* what;
    std::string archive;
    ReadResult result;
  } cases[] = {
      {"method 7", bsaArchive(0, {{"file_id.diz", kMethod7, stream, text}}), ReadResult::kFound},
      {"stored", bsaArchive(0, {{"FILE_ID.DIZ", kStored, text, text}}), ReadResult::kFound},
      {"after other members, archive comment",
       bsaArchive(0,
                  {{"a.txt", kStored, "abc", "abc"},
                   {"docs", kDirectory, "", ""},
                   {"file_id.diz", kMethod7 | 0x0008 | 0x0020, stream, text}},
                  "archive comment"),
       ReadResult::kFound},
      {"block mode, first member", bsaArchive(1, {{"file_id.diz", kMethod7, stream, text}}),
       ReadResult::kFound},
  };
  for (const Case& c : cases) {
    std::string out;
    EXPECT_EQ(description(c.archive, out), c.result) << c.what;
    EXPECT_EQ(out, text) << c.what;
  }
}

TEST(BsarcReader, BlockModeCarriesTheWindowFromMemberToMember) {
  // The description is 50 bytes copied from the start of the member before it:
  // only a decoder that kept that member's window gets it right.
  const std::string text = fixture("FILE_ID.DIZ");
  const std::string stream = lh7Stream();
  // At the start of the second member, going back text.size() bytes lands on the first byte of the
  // member before it, so the 50 bytes copied are text.substr(0, 50).
  const std::string second = matchStream(50, static_cast<unsigned>(text.size()));
  const std::vector<Entry> members = {{"about.txt", kMethod7, stream, text},
                                      {"file_id.diz", kMethod7, second, text.substr(0, 50)}};
  std::string out;
  EXPECT_EQ(description(bsaArchive(1, members), out), ReadResult::kFound);
  EXPECT_EQ(out, text.substr(0, 50));
  // Not in block mode, the window is blank: the CRC-32 refuses the text.
  EXPECT_EQ(description(bsaArchive(0, members), out), ReadResult::kNoDescription);
  // A stored member before it feeds the window too.
  const std::vector<Entry> afterStored = {{"about.txt", kStored, text, text},
                                          {"file_id.diz", kMethod7, second, text.substr(0, 50)}};
  EXPECT_EQ(description(bsaArchive(1, afterStored), out), ReadResult::kFound);
  EXPECT_EQ(out, text.substr(0, 50));
  // An earlier member that does not decode ends the search.
  const std::vector<Entry> damaged = {{"about.txt", kMethod7, stream.substr(0, 20), text},
                                      {"file_id.diz", kStored, text, text}};
  EXPECT_EQ(description(bsaArchive(1, damaged), out), ReadResult::kNoDescription);
  // Outside block mode members do not depend on each other, so the same broken member is stepped
  // over by its packed size.
  EXPECT_EQ(description(bsaArchive(0, damaged), out), ReadResult::kFound);
}

// Archives BSA 2.0 made with -++ (tests/data/bsarc/README.md).
std::string genuine(const std::string& name) { return testing::dataFile("bsarc/" + name); }

// Where the packed bytes of the member named `name` lie in a genuine archive
// (no archive comment): after its header block and the block's CRC-32.
std::pair<std::size_t, std::size_t> packedOf(const std::string& archive, const std::string& name) {
  std::size_t at = 6;
  for (;;) {
    const std::size_t length = static_cast<std::uint8_t>(archive.at(at + 4)) << 8 |
                               static_cast<std::uint8_t>(archive.at(at + 5));
    const std::size_t nameEnd = archive.find('\0', at + 14);
    const std::size_t sizes = nameEnd + 1;
    const std::size_t packed = static_cast<std::uint8_t>(archive.at(sizes + 6)) << 8 |
                               static_cast<std::uint8_t>(archive.at(sizes + 7));
    const std::size_t data = at + 6 + length + 4;
    if (archive.substr(at + 14, nameEnd - at - 14) == name) return {data, packed};
    at = data + packed;
  }
}

TEST(BsarcReader, ReadsThePpmDescriptionsBsaMade) {
  const std::string long9k = testing::dataFile("amgc/long.diz");
  struct Case {
    const char* archive;
    std::string expected;
  } cases[] = {
      {"ppm-first.bsn", long9k},                        // 9000 bytes, before two others
      {"ppm-last.bsn", genuine("file_id.diz")},         // 459 bytes, after two others
      {"ppm-tiny.bsn", genuine("tiny.diz")},            // 59 bytes, PPM all the same
      {"ppm-solid-first.bsn", genuine("tiny.diz")},     // block mode, the first member
      {"ppm-solid-last.bsn", long9k},                   // block mode, after two PPM members
      // BSA's smaller memory levels: 2 packs like 1; at 4 the model fills
      // up and prunes, in normal mode and through an earlier member.
      {"ppm-level2.bsn", long9k},
      {"ppm-level4.bsn", long9k},
      {"ppm-level3-solid.bsn", genuine("file_id.diz")},
      {"ppm-level4-solid.bsn", genuine("file_id.diz")},
  };
  for (const Case& c : cases) {
    std::string out;
    EXPECT_EQ(description(genuine(c.archive), out), ReadResult::kFound) << c.archive;
    EXPECT_EQ(out, c.expected) << c.archive;
  }
}

TEST(BsarcReader, BlockModeCarriesThePpmModelFromMemberToMember) {
  // The same members read with the other archive flag: a description after
  // other PPM members decodes only with the model they leave behind.
  std::string solid = genuine("ppm-solid-last.bsn");
  std::string normal = genuine("ppm-last.bsn");
  ASSERT_EQ(solid[5], '\x01');
  ASSERT_EQ(normal[5], '\x00');
  solid[5] = '\x00';
  normal[5] = '\x01';
  std::string out;
  EXPECT_EQ(description(solid, out), ReadResult::kNoDescription);
  EXPECT_EQ(description(normal, out), ReadResult::kNoDescription);
  // The first member starts the model either way.
  std::string first = genuine("ppm-solid-first.bsn");
  first[5] = '\x00';
  EXPECT_EQ(description(first, out), ReadResult::kFound);
  EXPECT_EQ(out, genuine("tiny.diz"));
  // 900000 zero bytes before it are decoded, end code and all (coded as a 0
  // in each context, and 65535 finds in a row more than once); 1100000 pass
  // the PPM budget.
  EXPECT_EQ(description(genuine("ppm-budget-in.bsn"), out), ReadResult::kFound);
  EXPECT_EQ(out, genuine("tiny.diz"));
  out = "untouched";
  EXPECT_EQ(description(genuine("ppm-budget-out.bsn"), out), ReadResult::kNoDescription);
  EXPECT_EQ(out, "untouched");
}

TEST(BsarcReader, AChangedPpmByteNeverGivesAnotherText) {
  // Every byte of the description's stream, and of the member before it in
  // block mode: the CRC-32 (or the stream itself) catches each change, or it
  // fell past the bits the coder reads.
  struct Case {
    const char* archive;
    const char* member;
    std::string expected;
  } cases[] = {
      {"ppm-last.bsn", "file_id.diz", genuine("file_id.diz")},
      {"ppm-solid-last.bsn", "banner.txt", testing::dataFile("amgc/long.diz")},
  };
  for (const Case& c : cases) {
    const std::string archive = genuine(c.archive);
    const auto [start, length] = packedOf(archive, c.member);
    int caught = 0;
    for (std::size_t at = start; at < start + length; ++at) {
      std::string bytes = archive;
      bytes[at] = static_cast<char>(bytes[at] ^ 0x04);
      std::string out;
      if (description(bytes, out) == ReadResult::kNoDescription) {
        ++caught;
      } else {
        EXPECT_EQ(out, c.expected) << c.archive << " at " << at;
      }
    }
    EXPECT_GE(caught, static_cast<int>(length) - 2) << c.archive;
  }
}

TEST(BsarcReader, HostilePpmMembersCostLittleAndGiveNoDescription) {
  const std::string archive = genuine("ppm-last.bsn");
  const auto [start, length] = packedOf(archive, "file_id.diz");
  const std::string stream = archive.substr(start, length);
  const std::string text = genuine("file_id.diz");
  std::string badLevel = stream;
  badLevel[0] = '\x05';
  struct Case {
    const char* what;
    std::string archive;
  } cases[] = {
      {"memory level 5", bsaArchive(0, {{"file_id.diz", kPpm, badLevel, text}})},
      {"memory level 0",
       bsaArchive(0, {{"file_id.diz", kPpm, std::string(1, '\0') + stream.substr(1), text}})},
      {"no bytes", bsaArchive(0, {{"file_id.diz", kPpm, "", text}})},
      {"stream cut in half", bsaArchive(0, {{"file_id.diz", kPpm, stream.substr(0, length / 2), text}})},
      // Claims 3 MB from a handful of bytes: ends at the bits' end (the
      // description's cap is reached only by decoding past it).
      {"size far beyond the stream",
       bsaArchive(0, {{"file_id.diz", kPpm, stream, std::string(3000000, 'x')}})},
      {"level byte then noise", bsaArchive(0, {{"file_id.diz", kPpm,
                                                std::string("\x01") + std::string(4000, '\xA5'),
                                                text}})},
  };
  for (const Case& c : cases) {
    std::string out = "untouched";
    EXPECT_EQ(description(c.archive, out), ReadResult::kNoDescription) << c.what;
    EXPECT_EQ(out, "untouched") << c.what;
  }
}

TEST(BsarcReader, RefusesEverythingButTheFirstRootDescription) {
  const std::string text = "the description\r\n";
  const std::string other = "other text\r\n";
  std::string badHeaderCrc = bsaArchive(0, {{"file_id.diz", kStored, text, text}});
  badHeaderCrc[12] = static_cast<char>(badHeaderCrc[12] ^ 1);
  std::string large(100000, 'x');
  struct Case {
    const char* what;
    std::string archive;
    ReadResult result;
    std::string text;
  } cases[] = {
      {"only in a directory", bsaArchive(0, {{"sub/file_id.diz", kStored, text, text}}),
       ReadResult::kNoDescription, ""},
      {"root one after a directory's",
       bsaArchive(0, {{"sub/file_id.diz", kStored, other, other},
                      {"file_id.diz", kStored, text, text}}),
       ReadResult::kFound, text},
      {"second one ignored",
       bsaArchive(0, {{"file_id.diz", kStored, text, text},
                      {"file_id.diz", kStored, other, other}}),
       ReadResult::kFound, text},
      {"directory entry first",
       bsaArchive(0, {{"file_id.diz", kDirectory, "", ""}, {"file_id.diz", kStored, text, text}}),
       ReadResult::kNoDescription, ""},
      {"plain text as a PPM stream", bsaArchive(0, {{"file_id.diz", kPpm, text, text}}),
       ReadResult::kNoDescription, ""},
      {"empty member", bsaArchive(0, {{"file_id.diz", kStored, "", ""}}), ReadResult::kFound, ""},
      {"empty member in block mode",
       bsaArchive(1, {{"a.txt", kStored, "", ""}, {"file_id.diz", kMethod7, "", ""}}),
       ReadResult::kFound, ""},
      {"wrong CRC", bsaArchive(0, {{"file_id.diz", kStored, text, text, 0x12345678}}),
       ReadResult::kNoDescription, ""},
      {"long one cut to the cap", bsaArchive(0, {{"file_id.diz", kStored, large, large}}),
       ReadResult::kFound, large.substr(0, kDescriptionCap)},
      {"bad header CRC", badHeaderCrc, ReadResult::kNoDescription, ""},
      {"data cut short",
       bsaArchive(0, {{"file_id.diz", kStored, text, text}}).substr(0, 40),
       ReadResult::kNoDescription, ""},
      {"no members", bsaArchive(0, {}), ReadResult::kNoDescription, ""},
      {"empty", "", ReadResult::kNotThisFormat, ""},
      {"an ARJ archive", std::string("\x60\xea\x20\x00", 4) + std::string(40, '\0'),
       ReadResult::kNotThisFormat, ""},
  };
  for (const Case& c : cases) {
    std::string out;
    EXPECT_EQ(description(c.archive, out), c.result) << c.what;
    if (c.result == ReadResult::kFound) {
      EXPECT_EQ(out, c.text) << c.what;
    }
  }
}

}  // namespace
}  // namespace korvo::archives
