/*
 * Checks readBsarcDescription on containers assembled in memory. bsaMember writes one Entry as a
 * checksummed header block plus its packed bytes, bsaArchive sets the archive header and end mark
 * around the members, and description runs the reader on the result. Compressed data comes either
 * from lh7Stream, which cuts a real stream out of an LZH fixture, or from matchStream, which
 * writes a single back-reference bit by bit. That back-reference makes it visible whether the
 * decoder's window survives from one member to the next, as it must in block mode and must not
 * otherwise.
 */
#include "archives/bsarc.h"

#include <gtest/gtest.h>

#include "fixtures.h"

#include <fstream>
#include <sstream>
#include <string>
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

TEST(BsarcReader, RefusesEverythingButTheFirstRootDescription) {
  const std::string text = "the description\r\n";
  const std::string other = "other text\r\n";
  std::string badHeaderCrc = bsaArchive(0, {{"file_id.diz", kStored, text, text}});
  // Byte 12 is the first of the header block: 6 bytes of archive header, then 6 of the member's
  // mark and size. The stored CRC-32 no longer matches the block.
  badHeaderCrc[12] = static_cast<char>(badHeaderCrc[12] ^ 1);
  std::string large(100000, 'x');
  // A root entry of the right name decides the result even when it cannot be used, as with a
  // directory or PPM data. An empty member is a success with empty text, also for method 7 with no
  // stream at all.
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
      {"PPM", bsaArchive(0, {{"file_id.diz", kPpm, text, text}}), ReadResult::kNoDescription, ""},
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
