/*
 * Checks both layers of HYPER support: readHyperDescription, which finds the archive's
 * description, and decodeHyper, which unpacks one member's data. The member and stored helpers
 * build archives in memory, while membersOf takes fixtures apart so that tests can reach a
 * member's packed bytes, sizes and version or damage a chosen header field. The method tests
 * compare decoded members with known sizes and CRC-32 values and feed in broken streams. The
 * reader tests settle which member counts, what happens to the output string on refusal, and when
 * a file is not this format at all.
 */
#include "archives/hyper.h"

#include <gtest/gtest.h>

#include "fixtures.h"

#include <fstream>
#include <iterator>
#include <span>
#include <string>

#include "archives/hyper_method.h"

namespace korvo::archives {
namespace {

std::string fixture(const std::string& name) { return testing::dataFile("hyper/" + name); }

using testing::bytesOf;

// Overwrites four bytes that must already exist, low byte first; nothing is appended.
void putLe32(std::string& bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
}
std::uint32_t le32At(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  // Starts with the highest byte and shifts it up. The cast to an unsigned byte stops a value
  // above 7Fh from filling the upper bits with ones.
  for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<std::uint8_t>(bytes[at + i]);
  return value;
}

// One member as HYPER writes it, its checksum made from `data`.
std::string member(std::string_view method, std::string_view name, std::string_view data,
                   std::uint32_t originalSize, std::uint8_t attribute = 0x20,
                   std::uint8_t version = 0x26) {
  // The fixed header is 22 bytes: mark, two-letter method and version in 0 to 3, four 32-bit
  // fields from 4, attribute at 20, name length at 21. `method` must be exactly two characters, or
  // the offsets used below no longer hold.
  std::string bytes = "\x1A";
  bytes += method;
  bytes += static_cast<char>(version);
  bytes.append(16, '\0');
  putLe32(bytes, 4, static_cast<std::uint32_t>(data.size()));
  putLe32(bytes, 8, originalSize);
  putLe32(bytes, 12, 0x5D944495);
  // The checksum is taken over the data as packed, not over the original text, so it says nothing
  // about `originalSize`.
  putLe32(bytes, 16, hyperChecksumOf(bytesOf(data)));
  bytes += static_cast<char>(attribute);
  // One byte holds the length, so a name can have at most 255 characters.
  bytes += static_cast<char>(name.size());
  bytes += name;
  bytes += data;
  return bytes;
}
std::string stored(std::string_view name, std::string_view data, std::uint8_t attribute = 0x20) {
  return member("ST", name, data, static_cast<std::uint32_t>(data.size()), attribute);
}

// The members of an archive: their offsets, for taking one apart.
struct Member {
  std::size_t offset;
  std::string name;
  // A view into the string given to membersOf, not a copy. That string has to outlive the Member,
  // which is why the tests keep the archive in a named variable.
  std::string_view data;
  std::uint32_t originalSize;
  std::uint8_t version;
};
std::vector<Member> membersOf(const std::string& archive) {
  std::vector<Member> members;
  // Steps from header to header by 22 + name length + packed size and does not look at the mark,
  // so the archive must begin at byte 0 with no stub. A packed size past the end yields a shorter
  // view and ends the loop.
  for (std::size_t at = 0; at + 22 <= archive.size();) {
    const std::size_t nameLength = static_cast<std::uint8_t>(archive[at + 21]);
    const std::size_t packed = le32At(archive, at + 4);
    members.push_back({at, archive.substr(at + 22, nameLength),
                       std::string_view(archive).substr(at + 22 + nameLength, packed),
                       le32At(archive, at + 8), static_cast<std::uint8_t>(archive[at + 3])});
    at += 22 + nameLength + packed;
  }
  return members;
}

ReadResult read(const std::string& archive, std::string& description) {
  MemorySource source(archive);
  return readHyperDescription(source, description);
}

TEST(HyperReader, ReadsTheDescriptionsHyperMade) {
  // Made by HYPER.EXE 2.6: a packed FILE_ID.DIZ of 459 bytes, a stored one of 16.
  struct Case {
    const char* archive;
    const char* text;
  } cases[] = {{"comp.hyp", "comp.diz"}, {"stored.hyp", "stored.diz"}};
  for (const Case& c : cases) {
    std::string description;
    EXPECT_EQ(read(fixture(c.archive), description), ReadResult::kFound) << c.archive;
    EXPECT_EQ(description, fixture(c.text)) << c.archive;
  }
}

TEST(HyperReader, DescriptionStoredWithItsPathIsNotTheArchives) {
  // HYPER -a -r -p: SUB\FILE_ID.DIZ and ORDER.TXT.
  const std::string archive = fixture("paths.hyp");
  // Confirms what the fixture holds first; without the path in the name, the kNoDescription
  // expected below would prove nothing about paths.
  ASSERT_EQ(membersOf(archive).front().name, "SUB\\FILE_ID.DIZ");
  std::string description;
  EXPECT_EQ(read(archive, description), ReadResult::kNoDescription);
  // A root-level one after it is the archive's.
  EXPECT_EQ(read(archive + stored("FILE_ID.DIZ", "root\r\n"), description), ReadResult::kFound);
  EXPECT_EQ(description, "root\r\n");
}

TEST(HyperMethod, DecodesGenuineMembersToTheirKnownText) {
  // Each packed member against the CRC-32 of the file that went in: unarc-rs's
  // license.hyp (HYPER 2.5) holds its own LICENSE; big.hyp (HYPER 2.6) packs
  // 60 KB in ten blocks, the second after a full table was compacted.
  struct Case {
    const char* archive;
    const char* name;
    std::size_t size;
    std::uint32_t crc;
  } cases[] = {
      {"unarc-license.hyp", "LICENSE", 11357, 0x7B5D04BC},
      {"big.hyp", "BIG.TXT", 60119, 0x2C16E833},
      {"comp.hyp", "NOTES.TXT", 1822, 0x6FFBFB61},
      {"paths.hyp", "SUB\\FILE_ID.DIZ", 51, 0xB713FA75},
      {"stored.hyp", "ORDER.TXT", 98, 0xA01500AF},
      {"unarc-stored.hyp", "B", 14, crc32Of("aaaaaaaaaaaa\r\n", 14)},
  };
  for (const Case& c : cases) {
    const std::string archive = fixture(c.archive);
    // Without this flag a name missing from the fixture would skip every check and the case would
    // pass.
    bool seen = false;
    for (const Member& m : membersOf(archive)) {
      if (m.name != c.name) continue;
      seen = true;
      // Ties the checksum routine to genuine data: the value at offset 16 was written by the
      // archiver, not by the helper above.
      EXPECT_EQ(hyperChecksumOf(bytesOf(m.data)), le32At(archive, m.offset + 16)) << c.name;
      std::string out;
      // The limit is kDescriptionCap, so a member added to the table must not be larger, or its
      // size and CRC-32 would be those of a prefix.
      ASSERT_TRUE(decodeHyper(bytesOf(m.data), m.originalSize, kDescriptionCap, out, m.version))
          << c.name;
      EXPECT_EQ(out.size(), c.size) << c.name;
      EXPECT_EQ(crc32Of(out.data(), out.size()), c.crc) << c.name;
    }
    EXPECT_TRUE(seen) << c.name;
  }
}

TEST(HyperMethod, StopsAtTheLimit) {
  const std::string archive = fixture("big.hyp");
  const Member m = membersOf(archive).front();
  // Decoded bytes are appended and the limit counts only them: 4 already there plus 1000 new make
  // 1004. The CRC-32 therefore starts at offset 4.
  std::string out = "kept";
  ASSERT_TRUE(decodeHyper(bytesOf(m.data), m.originalSize, 1000, out, m.version));
  ASSERT_EQ(out.size(), 1004u);
  EXPECT_EQ(crc32Of(out.data() + 4, 1000), 0xCE452493u);
}

TEST(HyperMethod, DamagedStreamsFail) {
  const std::string archive = fixture("comp.hyp");
  const Member m = membersOf(archive).front();
  const std::string packed(m.data);
  // The last case pairs an intact stream with another version byte, so the failure can come only
  // from the version. The one before it claims 200 bytes more than the stream yields, which must
  // fail and not return a short text.
  struct Case {
    const char* what;
    std::string packed;
    std::uint32_t originalSize;
    std::uint8_t version;
  } cases[] = {
      {"cut in half", packed.substr(0, packed.size() / 2), m.originalSize, m.version},
      {"more bytes claimed than it holds", packed, m.originalSize + 200, m.version},
      {"no stream", "", 10, m.version},
      {"end mark first", std::string("\xFF\x00", 2), 10, m.version},
      {"too few entries", std::string("\x10\x00", 2), 10, m.version},
      {"version 3", packed, m.originalSize, 0x30},
  };
  for (const Case& c : cases) {
    std::string out;
    EXPECT_FALSE(decodeHyper(bytesOf(c.packed), c.originalSize, kDescriptionCap, out, c.version))
        << c.what;
  }
}

TEST(HyperReader, HostileArchivesGiveNoDescription) {
  const std::string comp = fixture("comp.hyp");
  const Member first = membersOf(comp).front();
  // Offsets follow the 22-byte header: checksum at 16, data after the name. They are taken from
  // the first member, which the cases below treat as the description.
  const std::size_t checksumAt = first.offset + 16;
  const std::size_t dataAt = first.offset + 22 + first.name.size();
  // Each call works on a fresh copy of the fixture, so damage from one case does not carry over
  // into the next.
  const auto changed = [&](std::size_t at, char value) {
    std::string bytes = comp;
    bytes[at] = value;
    return bytes;
  };
  const auto withLe32 = [&](std::size_t at, std::uint32_t value) {
    std::string bytes = comp;
    putLe32(bytes, at, value);
    return bytes;
  };
  // All of these are still recognised as HYPER, even the one cut to 10 bytes, so the answer is
  // kNoDescription. Garbage after a good member gives the same result. In "stored sizes differ"
  // the header claims 5 bytes for 4 of data.
  struct Case {
    const char* what;
    std::string archive;
  } cases[] = {
      {"cut in the description", comp.substr(0, dataAt + 100)},
      {"cut in the header", comp.substr(0, 10)},
      {"checksum wrong", changed(checksumAt, static_cast<char>(comp[checksumAt] ^ 1))},
      {"packed byte changed", changed(dataAt + 40, static_cast<char>(comp[dataAt + 40] ^ 0x10))},
      {"packed size past the end", withLe32(first.offset + 4, 0x7FFFFFF0)},
      {"original size beyond the stream", withLe32(first.offset + 8, 5000)},
      {"unknown version", changed(first.offset + 3, 0x41)},
      {"stored sizes differ", member("ST", "FILE_ID.DIZ", "text", 5)},
      {"only in a subdirectory", stored("DIR\\FILE_ID.DIZ", "sub\r\n")},
      {"a directory of that name", stored("FILE_ID.DIZ", "", 0x10)},
      {"no such member", stored("README.TXT", "text")},
      {"garbage after a member", stored("README.TXT", "text") + "garbage"},
  };
  for (const Case& c : cases) {
    // The starting text shows that a refused archive leaves the caller's string as it was, with no
    // partly decoded bytes in it.
    std::string description = "untouched";
    EXPECT_EQ(read(c.archive, description), ReadResult::kNoDescription) << c.what;
    EXPECT_EQ(description, "untouched") << c.what;
  }
}

TEST(HyperReader, OnlyTheFirstRootDescriptionCounts) {
  std::string description;
  // Two archives joined end to end read as one list of members. The lower-case name matches as
  // well, and being first it wins over the one in the fixture.
  const std::string twice = stored("file_id.diz", "first\r\n") + fixture("comp.hyp");
  EXPECT_EQ(read(twice, description), ReadResult::kFound);
  EXPECT_EQ(description, "first\r\n");
  // A broken first one is not passed over for the second.
  std::string broken = stored("FILE_ID.DIZ", "first\r\n");
  // Offset 16 is the low byte of the checksum, so the data is intact but no longer agrees with its
  // header.
  broken[16] ^= 1;
  EXPECT_EQ(read(broken + stored("FILE_ID.DIZ", "second\r\n"), description),
            ReadResult::kNoDescription);
}

TEST(HyperReader, AnEmptyDescriptionIsFoundEmpty) {
  std::string description = "untouched";
  // Empty is a result of its own: kFound with the old content cleared, unlike a refusal, which
  // leaves the string alone.
  EXPECT_EQ(read(stored("FILE_ID.DIZ", ""), description), ReadResult::kFound);
  EXPECT_EQ(description, "");
}

TEST(HyperReader, KeepsTheFirstBytesOfAHugeDescription) {
  // 5000 bytes over the cap: the reader still reports kFound and keeps exactly kDescriptionCap
  // bytes.
  const std::string text(kDescriptionCap + 5000, 'x');
  std::string description;
  EXPECT_EQ(read(stored("FILE_ID.DIZ", text), description), ReadResult::kFound);
  EXPECT_EQ(description.size(), kDescriptionCap);
}

TEST(HyperReader, FindsTheArchiveBehindAStub) {
  std::string stub = "MZ";
  stub.append(3000, '\0');
  std::string description;
  EXPECT_EQ(read(stub + fixture("comp.hyp"), description), ReadResult::kFound);
  EXPECT_EQ(description, fixture("comp.diz"));
  // The string still holds the text from the call before; only the result matters here.
  EXPECT_EQ(read(stub, description), ReadResult::kNotThisFormat);
}

TEST(HyperReader, OtherFilesAreNotThisFormat) {
  // An unknown method after the mark means another format, whereas an unknown version after a
  // known method, tested above, is a HYPER archive without a usable description. The lone mark
  // covers input that ends before the method.
  for (const std::string& bytes : {std::string(), std::string("PK\x03\x04 zip"),
                                  std::string("\x1AXX\x26 not a method"), std::string("\x1A")}) {
    std::string description;
    EXPECT_EQ(read(bytes, description), ReadResult::kNotThisFormat) << bytes;
  }
}

}  // namespace
}  // namespace korvo::archives
