/*
 * Checks how readOldRarDescription finds and decodes the description in old RAR archives, and how
 * the RAR 1.5 and 2.0 decoders behave when called directly. Most archives are genuine fixtures
 * altered in memory: withMember lets an edit change one file header, then repairs its size and
 * CRC, so that a refusal comes from the edited field and not from a broken header. Damage to CRCs
 * or packed data is done by flipping or cutting raw bytes instead. The reader tests go through
 * describe, whose preset text shows whether a failed read wrote to its output. Archives with the
 * RE~^ signature are built from scratch around packed bytes taken from a RAR 1.5 fixture.
 */
#include <gtest/gtest.h>

#include "fixtures.h"

#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "archives/rar_old.h"
#include "archives/rar_unpack15.h"
#include "archives/rar_unpack20.h"
#include "archives/source.h"

namespace korvo::archives {
namespace {

// The fixtures are archives made by RAR 1.5, 2.x and 3.x (see
// tests/data/rar/README.md); the CRCs expected are those their headers hold,
// which unar confirmed on extracting each file.
std::string fixture(const char* name) { return testing::dataFile("rar/" + std::string(name)); }

using testing::bytesOf;

// The casts to uint8_t keep a byte of 0x80 or more from being sign-extended over the other half;
// bytes 34 12 read as 0x1234. Both at and at + 1 must lie within the string.
std::uint16_t le16(const std::string& s, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(s[at]) |
                                    static_cast<std::uint8_t>(s[at + 1]) << 8);
}
std::uint32_t le32(const std::string& s, std::size_t at) {
  return le16(s, at) | static_cast<std::uint32_t>(le16(s, at + 2)) << 16;
}
// Overwrites in place, so the string must already reach at + 1. Bits above the low 16 are dropped.
void put16(std::string& s, std::size_t at, std::uint32_t v) {
  s[at] = static_cast<char>(v & 0xFF);
  s[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}
void put32(std::string& s, std::size_t at, std::uint32_t v) {
  put16(s, at, v & 0xFFFF);
  put16(s, at + 2, v >> 16);
}

// A RAR 1.5+ file header (from its CRC field on) as a test changes it.
using HeaderEdit = std::function<void(std::string& header)>;

// `archive` with the file header of member `name` edited, its size and CRC
// made right again; the packed data stays as RAR wrote it.
std::string withMember(const std::string& archive, std::string_view name, const HeaderEdit& edit) {
  // The walk starts right behind the 7-byte signature, so the archive must begin at offset 0, with
  // no stub in front.
  std::string out = archive.substr(0, 7);
  std::size_t pos = 7;
  bool found = false;
  while (pos + 7 <= archive.size()) {
    const std::uint8_t type = static_cast<std::uint8_t>(archive[pos + 2]);
    const std::uint16_t flags = le16(archive, pos + 3);
    const std::size_t headSize = le16(archive, pos + 5);
    // Both sizes are read from the unedited archive, so an edit that claims a false packed size
    // cannot derail the copying. Flag 0x8000 says that a data size stands at offset 7; without it
    // the block is its header alone.
    const std::size_t dataSize = (flags & 0x8000) ? le32(archive, pos + 7) : 0;
    std::string header = archive.substr(pos, headSize);
    const std::string data = archive.substr(pos + headSize, dataSize);
    if (type == 0x74) {
      // This view points into header and must not be read once edit has changed the string.
      std::string_view stored(&header[32], le16(header, 26));
      // A Unicode name field holds the plain name, a zero byte and then an encoded form; the plain
      // part is what is compared. Without a zero byte find gives npos and the whole field is kept.
      stored = stored.substr(0, stored.find('\0'));
      if (stored == name && !found) {
        found = true;
        edit(header);
        // An edit may change the header's length: TECT.TXT to FILE_ID.DIZ adds 3 bytes. The size
        // has to be written before the CRC is taken, because the CRC covers it.
        put16(header, 5, static_cast<std::uint32_t>(header.size()));
        // With a file comment in the header, RAR's CRC ends with the name.
        const std::size_t covered =
            (le16(header, 3) & 0x0008) ? 32u + le16(header, 26) : header.size();
        // The CRC starts behind its own two bytes, and the header stores the low 16 bits of a
        // CRC-32.
        put16(header, 0, crc32Of(header.data() + 2, covered - 2) & 0xFFFF);
      }
    }
    out += header + data;
    pos += headSize + dataSize;
    // The end block has been copied by now; bytes behind it are left out of the result.
    if (type == 0x7B) break;
  }
  // A misspelt member name would otherwise return the archive unedited, and a test could pass for
  // the wrong reason.
  EXPECT_TRUE(found) << name;
  return out;
}

// The edit keeps a view, not a copy, so the characters of newName must outlive the returned
// function. The callers pass string literals.
HeaderEdit renameTo(std::string_view newName) {
  return [newName](std::string& header) {
    // The replacement needs the old name length, so this must come before the length field is
    // overwritten.
    header.replace(32, le16(header, 26), newName);
    put16(header, 26, static_cast<std::uint32_t>(newName.size()));
    put16(header, 3, le16(header, 3) & ~0x0200u);  // the Unicode name goes with the old one
  };
}

// The RAR 2.0 solid fixture with the directory header of another RAR 2.0
// archive between its two members, as RAR puts directories among files.
std::string solidWithDirectoryBetween() {
  const std::string solid = fixture("rar20_solid.rar");
  // Offset 0x14 is 7 bytes of signature plus 13 of main header. The 35 bytes are a header with a
  // 3-character name (32 + 3) and no data.
  const std::string directory = fixture("rar20_unicode.rar").substr(0x14, 35);
  // Signature, main header, then the first member's header and packed bytes: the second member
  // starts at 8243.
  const std::size_t second = 7 + 13 + 38 + 8185;
  return solid.substr(0, second) + directory + solid.substr(second);
}

// Gives a member the name the reader looks for, so that fixtures without a description of their
// own can serve as test input.
std::string renamed(const char* file, std::string_view name,
                    std::string_view newName = "FILE_ID.DIZ") {
  return withMember(fixture(file), name, renameTo(newName));
}

struct Outcome {
  ReadResult result;
  std::string description;
};

Outcome describe(const std::string& bytes) {
  MemorySource source(bytes);
  // The preset text lets a test tell an output left alone from one that was cleared.
  Outcome outcome{ReadResult::kNotThisFormat, "untouched"};
  outcome.result = readOldRarDescription(source, outcome.description);
  return outcome;
}

TEST(RarOldReader, ReadsTheDescriptionOfEveryMethod) {
  struct Case {
    const char* what;
    std::string archive;
    std::size_t size;
    std::uint32_t crc;
  } cases[] = {
      {"RAR 2.0 artpack, its own file_id.diz", fixture("acid70_diz.rar"), 375, 0x51041370},
      {"RAR 1.5 compression", renamed("rar15_text.rar", "TECT.TXT"), 15498, 0x9BD160FA},
      {"RAR 2.0, Unicode name", renamed("rar20_unicode.rar", "????.txt"), 15498, 0x9BD160FA},
      {"RAR 2.0 audio blocks", renamed("rar20_audio.rar", "pMM.bin"), 16384, 0x10751ABA},
      {"RAR 2.0 solid, second member", renamed("rar20_solid.rar", "p5_solid.bin"), 16384,
       0x10751ABA},
      {"RAR 2.0 solid, a directory between",
       withMember(solidWithDirectoryBetween(), "p5_solid.bin", renameTo("FILE_ID.DIZ")), 16384,
       0x10751ABA},
      {"RAR 1.5, file comment in the header", renamed("rar15_comment.rar", "FILE1.TXT"), 7,
       0xE27F07A9},
      // 99,072 bytes: only the first 64 KiB are decoded (CRC-32 of those from unar's copy).
      {"past the cap", renamed("rar20_audio_large.rar", "1.M"), kDescriptionCap, 0x72809473},
      {"stored", renamed("rar20_stored_unix.rar", "test.txt"), 20, 0xBEC8A242},
  };
  // Size and CRC-32 together stand for the whole text, so the expected contents need not be kept
  // in the test.
  for (const Case& c : cases) {
    const Outcome got = describe(c.archive);
    EXPECT_EQ(got.result, ReadResult::kFound) << c.what;
    EXPECT_EQ(got.description.size(), c.size) << c.what;
    EXPECT_EQ(crc32Of(got.description.data(), got.description.size()), c.crc) << c.what;
  }
  EXPECT_EQ(describe(fixture("acid70_diz.rar")).description.substr(0, 39),
            "       The 70th ACiD Acquisition Update");
}

// The acid70 fixture has its own file_id.diz, with CRC 0x51041370. Renaming an earlier file must
// yield that file's CRC instead, while renaming a directory must still yield 0x51041370.
TEST(RarOldReader, OnlyTheFirstRootLevelRegularFileCounts) {
  struct Case {
    const char* what;
    std::string archive;
    ReadResult result;
    std::uint32_t crc;
  } cases[] = {
      {"second FILE_ID.DIZ is not preferred", renamed("acid70_diz.rar", "AcidView\\AcidView"),
       ReadResult::kFound, 0x43B89EE9},
      {"no such member", fixture("rar15_text.rar"), ReadResult::kNoDescription, 0},
      {"in a subdirectory",
       renamed("rar20_stored_unix.rar", "testdir\\test.txt", "testdir\\FILE_ID.DIZ"),
       ReadResult::kNoDescription, 0},
      {"a symbolic link", renamed("rar20_stored_unix.rar", "testlink"), ReadResult::kNoDescription,
       0},
      {"a directory", renamed("rar20_stored_unix.rar", "testemptydir"), ReadResult::kNoDescription,
       0},
      {"a directory of the name is passed over", renamed("acid70_diz.rar", "AcidView"),
       ReadResult::kFound, 0x51041370},
  };
  for (const Case& c : cases) {
    const Outcome got = describe(c.archive);
    EXPECT_EQ(got.result, c.result) << c.what;
    if (c.result == ReadResult::kFound) {
      EXPECT_EQ(crc32Of(got.description.data(), got.description.size()), c.crc) << c.what;
    }
  }
}

// These inputs must give kNotThisFormat, which differs from kNoDescription: the latter is the
// answer for an archive that is recognised but yields no text. Literals with zero bytes are given
// an explicit length, since they would otherwise end at the first zero.
TEST(RarOldReader, LeavesLaterFormatsAndOtherBytesAlone) {
  struct Case {
    const char* what;
    std::string archive;
  } cases[] = {
      {"RAR 5", fixture("rar5_stored.rar")},
      {"RAR 2.9 compression",
       renamed("rar29_unicode.rar", "abcdefghijklmnopqrs\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88.txt")},
      {"empty", ""},
      {"a ZIP", std::string("PK\x03\x04", 4) + std::string(40, '\0')},
      {"MZ without an archive", "MZ" + std::string(5000, 'x')},
      {"signature without a main header", std::string("Rar!\x1A\x07\x00", 7) + "garbage......"},
  };
  for (const Case& c : cases) {
    const Outcome got = describe(c.archive);
    EXPECT_EQ(got.result, ReadResult::kNotThisFormat) << c.what;
    EXPECT_EQ(got.description, "untouched") << c.what;
  }
}

TEST(RarOldReader, HostileArchivesGiveNoDescription) {
  const std::string acid = fixture("acid70_diz.rar");
  const std::string text = renamed("rar15_text.rar", "TECT.TXT");
  const std::string stored = renamed("rar20_stored_unix.rar", "test.txt");
  // Counted from the end: 7 bytes of end block, and 174 packed bytes before it. The result is the
  // offset where the packed bytes begin, so smaller offsets fall in the header.
  const std::size_t acidData = acid.size() - 7 - 174;  // file_id.diz's packed bytes
  // Takes the string by value, so the caller's archive stays intact. XOR with a nonzero value
  // changes the byte whatever it held.
  const auto flipped = [](std::string bytes, std::size_t at) {
    bytes[at] = static_cast<char>(bytes[at] ^ 0x5A);
    return bytes;
  };
  struct Case {
    const char* what;
    std::string archive;
  } cases[] = {
      {"wrong CRC, compressed",
       withMember(acid, "file_id.diz", [](std::string& h) { put32(h, 16, 0x12345678); })},
      {"wrong CRC, stored",
       withMember(stored, "FILE_ID.DIZ", [](std::string& h) { put32(h, 16, 0x12345678); })},
      {"encrypted flag",
       withMember(acid, "file_id.diz", [](std::string& h) { put16(h, 3, le16(h, 3) | 0x0004); })},
      {"encrypted RAR 2.9 member", renamed("rar29_encrypted.rar", "foo.txt")},
      {"continued from another volume",
       withMember(acid, "file_id.diz", [](std::string& h) { put16(h, 3, le16(h, 3) | 0x0001); })},
      {"claims 4 GB",
       withMember(acid, "file_id.diz", [](std::string& h) { put32(h, 11, 0xFFFFFFF0u); })},
      {"stored, packed size past the end",
       withMember(stored, "FILE_ID.DIZ", [](std::string& h) { put32(h, 7, 0x7FFFFFF0u); })},
      {"unknown method", withMember(acid, "file_id.diz", [](std::string& h) { h[25] = 0x39; })},
      {"unknown unpack version",
       withMember(acid, "file_id.diz", [](std::string& h) { h[24] = 22; })},
      {"bad header CRC", flipped(acid, acidData - 20)},
      {"bad header CRC, file comment in the header",
       flipped(renamed("rar15_comment.rar", "FILE1.TXT"), 0x33 + 20)},
      {"truncated in the packed bytes", acid.substr(0, acidData + 80)},
      {"truncated in the header", acid.substr(0, acidData - 10)},
      {"damaged packed bytes (tables)", flipped(acid, acidData + 2)},
      {"damaged packed bytes (data)", flipped(acid, acidData + 100)},
      {"damaged RAR 1.5 stream", flipped(text, text.size() - 7 - 1500)},
      {"damaged solid predecessor",
       flipped(renamed("rar20_solid.rar", "p5_solid.bin"), 0x14 + 38 + 4000)},
      {"encrypted headers",
       [&] {
         std::string bytes = acid;
         // Offset 7 + 3 is the low byte of the main header's flags.
         bytes[7 + 3] = static_cast<char>(bytes[7 + 3] | 0x80);
         return bytes;
       }()},
      {"zero header size",
       [&] {
         std::string bytes = acid;
         // Adding the main header's size to 7 gives the next block, whose size field is at offset
         // 5. A reader that stepped by a size of zero would stay on the same block for good.
         put16(bytes, 7 + le16(acid, 7 + 5) + 5, 0);
         return bytes;
       }()},
  };
  for (const Case& c : cases) {
    const Outcome got = describe(c.archive);
    EXPECT_EQ(got.result, ReadResult::kNoDescription) << c.what;
    EXPECT_EQ(got.description, "untouched") << c.what;
  }
}

TEST(RarOldReader, FindsTheArchiveBehindASelfExtractorStub) {
  const std::string acid = fixture("acid70_diz.rar");
  // The stub's own copy of the signature, as RAR's SFX modules carry it, comes first.
  const std::string decoy = std::string("Rar!\x1A\x07\x00", 7) + "not an archive";
  // The real archive starts at 2 + 3000 + 21 + 2000 = 5023. The search must go on after the decoy,
  // whose signature is followed by plain text and not by a main header.
  const std::string sfx = "MZ" + std::string(3000, '\x90') + decoy + std::string(2000, '\0') + acid;
  const Outcome got = describe(sfx);
  EXPECT_EQ(got.result, ReadResult::kFound);
  EXPECT_EQ(crc32Of(got.description.data(), got.description.size()), 0x51041370u);
  // Past the first 2 MiB nothing is looked for.
  EXPECT_EQ(describe("MZ" + std::string(2 * 1024 * 1024, '\0') + acid).result,
            ReadResult::kNotThisFormat);
}

// RAR 1.3/1.4 ("RE~^") has its own headers around the same compression as
// RAR 1.5: a member of the layout RAR 1.40's technical note gives, around
// RAR 1.5's genuine packed bytes.
std::string rar14Archive(const std::string& name, const std::string& packed, std::uint32_t size,
                         std::uint16_t checksum, std::uint8_t method, std::uint8_t flags = 0) {
  // The explicit length keeps the two trailing zero bytes.
  std::string archive("RE~^\x07\x00\x00", 7);
  std::string header(21, '\0');
  put32(header, 0, static_cast<std::uint32_t>(packed.size()));
  put32(header, 4, size);
  put16(header, 8, checksum);
  // The header size counts the name too: 21 + 11 = 32 for FILE_ID.DIZ.
  put16(header, 10, static_cast<std::uint32_t>(21 + name.size()));
  header[16] = 0x20;
  header[17] = static_cast<char>(flags);
  header[18] = 2;
  header[19] = static_cast<char>(name.size());
  header[20] = static_cast<char>(method);
  return archive + header + name + packed;
}

// Adds each byte and then rotates the 16-bit sum left by one, so the order of the bytes matters.
// For "AB", 0x41 becomes 0x82, then 0x82 + 0x42 = 0xC4 becomes 0x188. The unsigned loop variable
// keeps bytes of 0x80 and up from being added as negative numbers.
std::uint16_t rar14Checksum(const std::string& bytes) {
  std::uint32_t sum = 0;
  for (const unsigned char c : bytes) {
    sum = (sum + c) & 0xFFFF;
    sum = ((sum << 1) | (sum >> 15)) & 0xFFFF;
  }
  return static_cast<std::uint16_t>(sum);
}

TEST(RarOldReader, ReadsRar14Archives) {
  const std::string rar15 = fixture("rar15_text.rar");
  // The 2815 packed bytes stand just before the 7-byte end block.
  const std::string packed = rar15.substr(rar15.size() - 7 - 2815, 2815);
  std::string plain;
  // The decoder supplies the expected text and its checksum, so nothing below would mean anything
  // if this failed.
  ASSERT_TRUE(
      decodeRar15(std::span(reinterpret_cast<const std::uint8_t*>(packed.data()), packed.size()),
                  15498, 1 << 20, plain));
  const std::uint16_t sum = rar14Checksum(plain);

  Outcome got = describe(rar14Archive("FILE_ID.DIZ", packed, 15498, sum, 3));
  EXPECT_EQ(got.result, ReadResult::kFound);
  EXPECT_EQ(got.description, plain);
  // Method 0 is stored data: the 12 packed bytes are the text itself.
  got = describe(
      rar14Archive("file_id.diz", "Hello, BBS\r\n", 12, rar14Checksum("Hello, BBS\r\n"), 0));
  EXPECT_EQ(got.result, ReadResult::kFound);
  EXPECT_EQ(got.description, "Hello, BBS\r\n");

  // From here each refused archive differs from the first good one in a single argument: the
  // checksum, the flags or the name.
  EXPECT_EQ(describe(rar14Archive("FILE_ID.DIZ", packed, 15498, sum ^ 1, 3)).result,
            ReadResult::kNoDescription);
  EXPECT_EQ(describe(rar14Archive("FILE_ID.DIZ", packed, 15498, sum, 3, 0x04)).result,
            ReadResult::kNoDescription);
  EXPECT_EQ(describe(rar14Archive("SUB\\FILE_ID.DIZ", packed, 15498, sum, 3)).result,
            ReadResult::kNoDescription);
  // The RE~^ signature must be found behind a stub as well, here at offset 702.
  EXPECT_EQ(
      describe("MZ" + std::string(700, '\0') + rar14Archive("FILE_ID.DIZ", packed, 15498, sum, 3))
          .result,
      ReadResult::kFound);
}

TEST(RarOldDecoders, StopAtTheLimitAndFailOnDamage) {
  const std::string rar15 = fixture("rar15_text.rar");
  const std::string packed15 = rar15.substr(rar15.size() - 7 - 2815, 2815);
  const std::string audio = fixture("rar20_audio.rar");
  // Behind the signature and main header comes a 39-byte file header, 32 bytes plus the 7 of
  // pMM.bin.
  const std::string packed20 = audio.substr(7 + 13 + 39, 13321);
  using Decode = bool (*)(std::span<const std::uint8_t>, std::size_t, std::size_t, std::string&);
  struct Case {
    const char* what;
    Decode decode;
    // A reference, so the strings above must outlive the table.
    const std::string& packed;
    std::size_t size;
  } cases[] = {{"RAR 1.5", decodeRar15, packed15, 15498},
               {"RAR 2.0", decodeRar20, packed20, 16384}};
  for (const Case& c : cases) {
    std::string whole, first;
    ASSERT_TRUE(c.decode(bytesOf(c.packed), c.size, 1 << 20, whole)) << c.what;
    // Reaching the limit counts as success even though the member is longer, and the output must
    // be an exact prefix of the full text.
    ASSERT_TRUE(c.decode(bytesOf(c.packed), c.size, 1000, first)) << c.what;
    EXPECT_EQ(first, whole.substr(0, 1000)) << c.what;
    std::string cut;
    // The temporary half lives until the end of the full expression, so it is still there while
    // the decoder reads it.
    EXPECT_FALSE(c.decode(bytesOf(c.packed.substr(0, c.packed.size() / 2)), c.size, 1 << 20, cut))
        << c.what;
    std::string more;
    // Four times the size is 61992 or 65536 bytes, both below the 1 << 20 limit, so the decoder
    // has to notice that the input runs out.
    EXPECT_FALSE(c.decode(bytesOf(c.packed), c.size * 4, 1 << 20, more)) << c.what;
    // Constant bytes, 4096 at a time, must be refused when 1 MiB of output is asked for.
    for (std::uint8_t fill : {0x00, 0xFF, 0x55}) {
      std::string noise;
      EXPECT_FALSE(
          c.decode(bytesOf(std::string(4096, static_cast<char>(fill))), 1 << 20, 1 << 20, noise))
          << c.what << " fill " << int(fill);
    }
  }
}

}  // namespace
}  // namespace korvo::archives
