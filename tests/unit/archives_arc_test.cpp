/*
 * Checks readArcDescription on ARC and PAK archives, and beneath it the decoders decodeArcMethod
 * and decodePacked. Archives are fixture files or are built by arcMember and storedMember,
 * followed by kEnd and, for PAK, by records from pakRecord and kPakEnd. membersOf takes fixtures
 * apart without using the reader, which lets tests rename a member, feed its packed bytes straight
 * to a decoder or damage them first. The reader is expected to verify the CRC-16 of a text it has
 * read whole, so built members need a correct one to be found.
 */
#include "archives/arc.h"

#include <gtest/gtest.h>

#include "fixtures.h"

#include <cstdint>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "archives/arc_lzw.h"
#include "archives/distill.h"
#include "archives/squeeze.h"

namespace korvo::archives {
namespace {

std::string fixture(const std::string& name) { return testing::dataFile("arc/" + name); }

using testing::bytesOf;

// Appends, low byte first: 0x5994 in 2 bytes becomes 94 59.
void putLe(std::string& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>(value >> (8 * i)));
}

// One member as ARC writes it: mark, method, name, sizes, date, time, CRC.
std::string arcMember(const std::string& name, int method, const std::string& packed,
                      std::uint32_t originalSize, std::uint16_t crc) {
  // Offsets that other code here relies on: name at 2, packed size at 15, CRC at 23, original size
  // at 25, data at 29.
  std::string out = "\x1A";
  out.push_back(static_cast<char>(method));
  std::string field = name;
  // The name field is always 13 bytes: shorter names are filled with zeros and longer ones cut.
  field.resize(13, '\0');
  out += field;
  putLe(out, static_cast<std::uint32_t>(packed.size()), 4);
  putLe(out, 0x5994, 2);
  putLe(out, 0x4000, 2);
  putLe(out, crc, 2);
  // Method 1 has no original size field, so its header is 25 bytes instead of 29.
  if (method != 1) putLe(out, originalSize, 4);
  return out + packed;
}

// Method 2 stores the text as it is, so packed and original size are equal and the CRC is taken
// over the same bytes.
std::string storedMember(const std::string& name, const std::string& text) {
  return arcMember(name, 2, text, static_cast<std::uint32_t>(text.size()),
                   crc16Of(text.data(), text.size()));
}

// A mark with method 0 ends the archive. The length 2 is needed, since a plain literal would stop
// at the zero byte.
const std::string kEnd("\x1A\x00", 2);

// A PAK record after the end mark: FEh, type, file number, length, text.
std::string pakRecord(int type, int fileNumber, const std::string& text) {
  // In the tests below type 1 carries a remark and type 2 a path; the file number counts members
  // from 1 in archive order.
  std::string out = "\xFE";
  out.push_back(static_cast<char>(type));
  putLe(out, static_cast<std::uint32_t>(fileNumber), 2);
  putLe(out, static_cast<std::uint32_t>(text.size()), 4);
  return out + text;
}
const std::string kPakEnd("\xFE\x00", 2);

ReadResult read(const std::string& archive, std::string& description) {
  MemorySource source(archive);
  return readArcDescription(source, description);
}

struct ArcMemberView {
  int method;
  std::string name;
  std::string packed;
  std::uint32_t originalSize;
  std::uint16_t crc;
  // Offset of the name field in the whole archive, kept so that the name can be overwritten.
  std::size_t nameAt;
};

// The members of a well-formed archive, walked here independently of the reader.
std::vector<ArcMemberView> membersOf(const std::string& archive) {
  std::vector<ArcMemberView> members;
  std::size_t at = 0;
  const auto* b = reinterpret_cast<const std::uint8_t*>(archive.data());
  // Stops at the end mark, at a byte that is no mark, or when fewer than 2 bytes are left. Header
  // fields and sizes are not checked against the end, hence the need for a well-formed archive.
  while (at + 2 <= archive.size() && b[at] == 0x1A && b[at + 1] != 0) {
    const int method = b[at + 1];
    const std::size_t headerSize = method == 1 ? 25 : 29;
    // The top byte is widened to unsigned before the shift, because b[] promotes to int and a
    // value of 80h or more would reach its sign bit.
    const std::uint32_t packedSize = b[at + 15] | b[at + 16] << 8 | b[at + 17] << 16 |
                                     static_cast<std::uint32_t>(b[at + 18]) << 24;
    const std::uint32_t originalSize = method == 1
                                           ? packedSize
                                           : (b[at + 25] | b[at + 26] << 8 | b[at + 27] << 16 |
                                              static_cast<std::uint32_t>(b[at + 28]) << 24);
    // The name is read as a C string and so ends at the first zero in its field.
    members.push_back({method, std::string(archive.c_str() + at + 2),
                       archive.substr(at + headerSize, packedSize), originalSize,
                       static_cast<std::uint16_t>(b[at + 23] | b[at + 24] << 8), at + 2});
    at += headerSize + packedSize;
  }
  return members;
}

// The genuine member renamed, so that the whole reader runs over its method.
std::string renamedToDescription(std::string archive) {
  const std::vector<ArcMemberView> members = membersOf(archive);
  EXPECT_FALSE(members.empty());
  // Exactly 13 bytes replace 13, so no later offset moves, and the CRC still holds because the
  // packed data is untouched.
  archive.replace(members.at(0).nameAt, 13, std::string("FILE_ID.DIZ\0\0", 13));
  return archive;
}

TEST(ArcReader, ReadsTheDescriptionOfEveryMethodArcAndPakWrote) {
  const std::string license = fixture("license.txt");
  const std::string crunchText = fixture("desc_crunch.diz");
  const std::string packText = fixture("desc_pack.diz");
  struct Case {
    const char* archive;
    int method;
    std::string expected;
    bool renamed;
  } cases[] = {
      {"arc521_stored.arc", 2, fixture("desc_store.diz"), false},
      {"arc521_packed.arc", 3, packText, false},
      {"arc521_squeezed.arc", 4, fixture("desc_squeeze.diz"), false},
      {"arc4_crunched5.arc", 5, crunchText, false},
      {"arc4_crunched6.arc", 6, packText, false},
      {"arc4_crunched6_full.arc", 6, license + packText, true},
      {"arc4_crunched7_full.arc", 7, license + packText, true},
      {"arc521_crunched.arc", 8, crunchText, false},
      {"crunch.arc", 8, license, true},
      {"arc521_squashed.arc", 9, crunchText, false},
      {"squashed.arc", 9, license, true},
      {"license_crushed.pak", 10, license, true},
      {"license_distilled.pak", 11, license, true},
  };
  for (const Case& c : cases) {
    std::string archive = fixture(c.archive);
    // Makes sure the fixture really uses the method its row is meant to cover; otherwise a decoder
    // could go untested unnoticed.
    ASSERT_EQ(membersOf(archive).at(0).method, c.method) << c.archive;
    // Renaming comes after the method check and changes nothing but the name, so members called
    // something else can serve as descriptions.
    if (c.renamed) archive = renamedToDescription(archive);
    std::string description;
    EXPECT_EQ(read(archive, description), ReadResult::kFound) << c.archive;
    EXPECT_EQ(description, c.expected) << c.archive;
  }
}

TEST(ArcReader, ReadsPastTheClearCodesOfArc5) {
  // 29,415 bytes after which arc 5.21 cleared its table twice: the CRC-16
  // arc wrote vouches for the text.
  std::string description;
  EXPECT_EQ(read(fixture("arc521_crunched_clears.arc"), description), ReadResult::kFound);
  EXPECT_EQ(description.size(), 29415u);
}

TEST(ArcReader, OtherNamesAreNoDescription) {
  // crunch.arc holds only LICENSE.
  std::string description;
  // The second call reads a lone end mark: that is an archive without members, not a foreign
  // format.
  EXPECT_EQ(read(fixture("crunch.arc"), description), ReadResult::kNoDescription);
  EXPECT_EQ(read(kEnd, description), ReadResult::kNoDescription);
}

TEST(ArcMethods, StopAtTheLimitAndKeepTheFirstBytes) {
  const std::string license = fixture("license.txt");
  for (const char* name : {"arc4_crunched6_full.arc", "arc4_crunched7_full.arc", "crunch.arc",
                           "squashed.arc", "license_crushed.pak", "license_distilled.pak"}) {
    // Two of these members go on with other text after the license, so the limits must stay within
    // the license for one expected prefix to fit all six.
    const ArcMemberView member = membersOf(fixture(name)).at(0);
    for (const std::size_t limit : {std::size_t{1}, std::size_t{1000}, std::size_t{9000}}) {
      // Text already in the string must survive: the decoder appends, and the limit counts only
      // the bytes it adds.
      std::string out = "kept";
      EXPECT_TRUE(
          decodeArcMethod(member.method, bytesOf(member.packed), member.originalSize, limit, out))
          << name << " " << limit;
      EXPECT_EQ(out, "kept" + license.substr(0, limit)) << name << " " << limit;
    }
  }
}

TEST(ArcReader, OnlyTheFirstRootLevelDescriptionCounts) {
  const std::string first = storedMember("FILE_ID.DIZ", "first");
  const std::string second = storedMember("file_id.diz", "second");
  std::string badCrc = first;
  // Offset 23 is the low byte of the CRC, so the text is intact but no longer matches its check.
  badCrc[23] ^= 1;
  // A directory opens with a full header of method 1Eh and closes with the two-byte mark 1A 1F;
  // members between the two are inside it and not at the root.
  const std::string directory = arcMember("SUB", 0x1E, "", 0, 0);
  const std::string endOfDirectory("\x1A\x1F", 2);
  struct Case {
    const char* what;
    std::string archive;
    ReadResult result;
    const char* text;
  } cases[] = {
      {"two at the root", first + second + kEnd, ReadResult::kFound, "first"},
      {"another member first", storedMember("README", "x") + second + kEnd, ReadResult::kFound,
       "second"},
      {"first damaged", badCrc + second + kEnd, ReadResult::kNoDescription, ""},
      {"in an ARC 6 directory", directory + first + endOfDirectory + kEnd,
       ReadResult::kNoDescription, ""},
      {"after an ARC 6 directory", directory + first + endOfDirectory + second + kEnd,
       ReadResult::kFound, "second"},
      {"PAK path on it", first + kEnd + pakRecord(2, 1, "SUB\\") + kPakEnd,
       ReadResult::kNoDescription, ""},
      {"PAK path on the first", first + second + kEnd + pakRecord(2, 1, "SUB\\") + kPakEnd,
       ReadResult::kFound, "second"},
      {"PAK remark and empty path",
       first + kEnd + pakRecord(1, 1, "a remark") + pakRecord(2, 1, "") + kPakEnd,
       ReadResult::kFound, "first"},
      {"PAK path on another file", first + second + kEnd + pakRecord(2, 2, "SUB\\") + kPakEnd,
       ReadResult::kFound, "first"},
      {"name with a directory", storedMember("\\FILE_ID.DIZ", "x") + kEnd,
       ReadResult::kNoDescription, ""},
      {"no end mark", first, ReadResult::kFound, "first"},
      {"a damaged tail after it", first + "garbage", ReadResult::kFound, "first"},
  };
  for (const Case& c : cases) {
    // Unlike the AMGC reader, this one is expected to clear the string when it finds nothing,
    // which the empty texts in the table check.
    std::string description = "stale";
    EXPECT_EQ(read(c.archive, description), c.result) << c.what;
    EXPECT_EQ(description, c.text) << c.what;
  }
}

// Packed bytes of hand-made streams, written as a string of hex pairs.
std::string hex(const char* pairs) {
  std::string out;
  // At a space the pointer steps back by one and the loop's step of two then lands on the next
  // digit. Spaces may therefore stand only between pairs, and a single digit left at the end is
  // dropped.
  for (const char* p = pairs; p[0] != '\0' && p[1] != '\0'; p += 2) {
    if (*p == ' ') {
      --p;
      continue;
    }
    out.push_back(static_cast<char>(std::stoi(std::string(p, 2), nullptr, 16)));
  }
  return out;
}

TEST(ArcReader, HostileMembersGiveNoDescription) {
  // Squeezed data begins with a 16-bit node count, then 4 bytes per node: a left and a right child
  // of 16 bits each. Bytes 2 and 3 are thus the root's left child.
  const std::string squeezed = membersOf(fixture("arc521_squeezed.arc")).at(0).packed;
  std::string badNode = squeezed;
  // The root's left child: node 127 of a smaller tree.
  badNode[2] = 0x7F;
  badNode[3] = 0;
  // Both children are node 0, so following bits leads back to the root and never reaches a byte
  // value, however much input comes after it.
  std::string loopingTree = hex("0100 0000 0000");  // one node whose children are itself
  loopingTree += std::string(64, '\xFF');
  const std::string squashed = membersOf(fixture("arc521_squashed.arc")).at(0).packed;
  std::string widerCrunch = membersOf(fixture("arc521_crunched.arc")).at(0).packed;
  // The first byte of a method 8 stream gives its largest code width in bits.
  widerCrunch[0] = 13;
  // Counts in the hex strings are little-endian: 0101 is 257 nodes and 7502 is 629. The zeros
  // after 0101 are enough for 257 * 4 = 1028 bytes, so that tree must be refused for its count and
  // not for missing data. FF01 read from the low bit up gives the 9-bit code 1FFh.
  struct Case {
    const char* what;
    int method;
    std::string packed;
    std::uint32_t originalSize;
  } cases[] = {
      {"squeeze node out of range", 4, badNode, 800},
      {"squeeze tree that loops", 4, loopingTree, 10},
      {"squeeze tree too large", 4, hex("0101") + std::string(1100, '\0'), 10},
      {"squeeze cut short", 4, squeezed.substr(0, squeezed.size() / 2), 800},
      // First code 1FFh: no string has that code yet.
      {"squash code out of range", 9, hex("FF01"), 10},
      {"squash cut short", 9, squashed.substr(0, squashed.size() / 2), 1800},
      {"crunch with 13 bits", 8, widerCrunch, 1800},
      {"crunch 5 first code unused", 5, hex("FFF0"), 10},
      {"run before any byte", 3, hex("9005"), 5},
      {"run of one", 3, hex("41 9001 42"), 2},
      {"stored but cut short", 2, "abc", 10},
      {"crush first code a string", 10, hex("03"), 10},
      {"distill tree of one node", 11, hex("0100 08 00"), 10},
      {"distill tree too large", 11, hex("7502 08") + std::string(700, '\0'), 10},
      {"distill child outside the tree", 11, hex("0200 08 01 01 FF"), 10},
      {"method 12", 12, "abc", 3},
  };
  for (const Case& c : cases) {
    std::string out;
    // The decoder is called directly as well because the archive below has a CRC of 0: the reader
    // might refuse it for that alone and hide a decoder that accepts bad data.
    EXPECT_FALSE(decodeArcMethod(c.method, bytesOf(c.packed), c.originalSize, kDescriptionCap, out))
        << c.what;
    const std::string archive =
        arcMember("FILE_ID.DIZ", c.method, c.packed, c.originalSize, 0) + kEnd;
    std::string description;
    EXPECT_EQ(read(archive, description), ReadResult::kNoDescription) << c.what;
  }
}

TEST(ArcReader, RunsPastTheCapGiveTheFirstCapBytes) {
  // 'A' then runs of 254 more, claiming 2 GiB: the reader stops at the cap.
  std::string packed = "A";
  // One byte and 300 runs of 254 more unpack to 76201 bytes, far less than claimed but enough to
  // reach the cap.
  for (int i = 0; i < 300; ++i) packed += hex("90FF");
  std::string description;
  // The CRC is given as 0 and the text must be found all the same: a text cut at the cap cannot be
  // checked against the CRC of the whole.
  EXPECT_EQ(read(arcMember("FILE_ID.DIZ", 3, packed, 0x7FFFFFFF, 0) + kEnd, description),
            ReadResult::kFound);
  EXPECT_EQ(description, std::string(kDescriptionCap, 'A'));
  // Claiming 100 bytes, the same stream yields 100 whose CRC is checked.
  const std::string hundred(100, 'A');
  // The first run alone would give 255 bytes, so the decoder has to stop inside a run at exactly
  // 100 for the CRC to match.
  EXPECT_EQ(read(arcMember("FILE_ID.DIZ", 3, packed, 100, crc16Of(hundred.data(), 100)) + kEnd,
                 description),
            ReadResult::kFound);
  EXPECT_EQ(description, hundred);
  // Sizes far past the end of the file: truncated.
  std::string huge = arcMember("FILE_ID.DIZ", 2, "abc", 0xFFFFFFF0, 0);
  // Overwrites the packed size, which arcMember had set to the true 3. Added to the 29-byte header
  // in 32 bits, 0xFFFFFFF0 would wrap round to 13 and look as if it fitted.
  huge.replace(15, 4, "\xF0\xFF\xFF\xFF", 4);
  EXPECT_EQ(read(huge, description), ReadResult::kNoDescription);
}

TEST(ArcReader, TruncatedArchivesNeverGiveAWrongText) {
  for (const char* name :
       {"arc521_squeezed.arc", "arc521_crunched.arc", "arc4_crunched6.arc", "arc521_packed.arc"}) {
    const std::string archive = fixture(name);
    std::string whole;
    ASSERT_EQ(read(archive, whole), ReadResult::kFound) << name;
    // The end mark takes the last 2 bytes, so the packed data ends here.
    const std::size_t dataEnd = archive.size() - 2;
    // Tries every shorter length, from the empty file to one byte less than the whole.
    for (std::size_t size = 0; size < archive.size(); ++size) {
      std::string description;
      const ReadResult result = read(archive.substr(0, size), description);
      // Cut within the data the text cannot be whole; cut only the end
      // mark (or the end code of a stream) and it is.
      if (result == ReadResult::kFound) {
        EXPECT_EQ(description, whole) << name << " " << size;
      }
      if (size >= dataEnd) {
        EXPECT_EQ(result, ReadResult::kFound) << name << " " << size;
      }
      // For the four sizes just below dataEnd either result is accepted, since the bytes cut off
      // may carry no text; if a text is found there, it must still be the whole one.
      if (size + 4 < dataEnd) {
        EXPECT_NE(result, ReadResult::kFound) << name << " " << size;
      }
    }
  }
}

TEST(ArcReader, TellsOtherFormatsAndFindsTheArchiveBehindAStub) {
  std::string description;
  // The third string starts with the same 1Ah mark as an ARC member, so the mark alone must not
  // decide the format.
  for (const std::string& other :
       {std::string(), std::string("PK\x03\x04 not an arc"),
        std::string("\x1AHP\x25rest of a hyper file"), std::string("ZOO 2.10 Archive.\x1A"),
        std::string("MZ a program with no archive")}) {
    EXPECT_EQ(read(other, description), ReadResult::kNotThisFormat) << other;
  }
  const std::string archive = fixture("arc521_crunched.arc");
  // A stub holding stray marks of its own.
  std::string stub =
      "MZ" + std::string(3000, '\x90') + "\x1A\x08no name" + std::string(500, '\x1A');
  // The stub has a mark with a valid method but no proper header after it, and its last 500 bytes
  // are marks that run straight into the archive's own. The search must go on past false starts,
  // one byte at a time.
  EXPECT_EQ(read(stub + archive, description), ReadResult::kFound);
  EXPECT_EQ(description, fixture("desc_crunch.diz"));
}

TEST(ArcStages, RunLengthEscapesAndRuns) {
  // 90h repeats the byte before it, and the count includes that byte: 41 90 04 gives AAAA, one A
  // and three more. A count of 0 stands for a literal 90h, which can itself be repeated, so 90 00
  // 90 03 gives three of them. "\x90" and "B" are separate literals because B would be read as
  // another hex digit.
  struct Case {
    const char* what;
    std::string packed;
    std::string expected;
  } cases[] = {
      {"literal 90h", hex("41 9000 42"),
       "A\x90"
       "B"},
      {"run", hex("41 9004 42"), "AAAAB"},
      {"run of 90h", hex("9000 9003"), "\x90\x90\x90"},
  };
  for (const Case& c : cases) {
    std::string out;
    EXPECT_TRUE(decodePacked(bytesOf(c.packed), c.expected.size(), kDescriptionCap, out)) << c.what;
    EXPECT_EQ(out, c.expected) << c.what;
  }
  std::string out;
  // One byte of input cannot fill the promised two, so running out early counts as failure.
  EXPECT_FALSE(decodePacked(bytesOf(hex("41")), 2, kDescriptionCap, out)) << "ends early";
}

}  // namespace
}  // namespace korvo::archives
