/*
 * Checks readZooDescription and decodeZooLzw against stored fixtures and against archives built in
 * memory. Fixture archives cover real compressed data, with their first entry renamed in place so
 * that the reader picks it up. For everything else zooArchive lays out a list of Member values
 * byte by byte, and read hands the result to the reader. The tests then vary one property at a
 * time, such as a flag, a link in the entry chain, the total length or the bytes in front, and
 * compare both the result code and the text.
 */
#include <gtest/gtest.h>

#include "fixtures.h"

#include <cstdint>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "archives/arc_lzw.h"
#include "archives/zoo.h"

namespace korvo::archives {
namespace {

std::string fixture(const std::string& path) { return testing::dataFile(path); }

// Reads four bytes, lowest first. There is no bounds check, so at + 4 must not exceed the size.
// The top byte is cast before its shift because shifting it as an int could reach the sign bit.
std::uint32_t le32(const std::string& bytes, std::size_t at) {
  const auto* b = reinterpret_cast<const std::uint8_t*>(bytes.data()) + at;
  return b[0] | b[1] << 8 | b[2] << 16 | static_cast<std::uint32_t>(b[3]) << 24;
}

void putLe(std::string& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>(value >> (8 * i)));
}
// Overwrites four bytes in place, unlike putLe, which appends. The length stays the same, so
// offsets stored elsewhere in the archive remain valid.
void setLe(std::string& out, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i)
    out[at + static_cast<std::size_t>(i)] = static_cast<char>(value >> (8 * i));
}

ReadResult read(const std::string& archive, std::string& description) {
  MemorySource source(archive);
  return readZooDescription(source, description);
}

// The first entry of a genuine archive, renamed to the description.
std::string renamedToDescription(std::string archive) {
  // The header keeps the first entry's offset at byte 24, and an entry keeps its name in the 13
  // bytes from 38 on. Eleven characters plus two NULs fill that field exactly, so nothing after it
  // moves.
  archive.replace(le32(archive, 24) + 38, 13, std::string("FILE_ID.DIZ\0\0", 13));
  return archive;
}

// The defaults describe a live, stored type 2 entry with a correct CRC. Changing method alters
// only the method byte, as data is written unpacked whatever it says. The directory and longName
// are written for type 2 only.
struct Member {
  std::string name;
  std::string data;
  std::string directory;
  std::string longName;
  int method = 0;
  bool deleted = false;
  int type = 2;
  bool badCrc = false;
};

Member named(const char* name, const char* data) {
  Member member;
  member.name = name;
  member.data = data;
  return member;
}

// A Zoo 2.10 archive of stored members with the given names and directories;
// `entries` gets each entry's offset. Offsets count from `base` on.
std::string zooArchive(const std::vector<Member>& members,
                       std::vector<std::size_t>* entries = nullptr, std::uint32_t base = 0) {
  std::string out = "ZOO 2.10 Archive.\x1A";
  // The text is 18 bytes long, so two bytes of padding put the tag at offset 20 and the first
  // entry's offset at 24.
  out.resize(20, '\0');
  putLe(out, 0xFDC4A7DC, 4);
  putLe(out, base + 42, 4);
  // The negated offset makes the pair sum to zero in 32 bits: with base 0, 42 is followed by
  // FFFFFFD6h.
  putLe(out, static_cast<std::uint32_t>(-static_cast<std::int32_t>(base + 42)), 4);
  out += std::string("\x02\x00", 2);
  out.resize(42, '\0');
  for (const Member& m : members) {
    const std::size_t at = out.size();
    if (entries != nullptr) entries->push_back(at);
    std::string variable;
    if (m.type == 2) {
      // Each length counts the closing NUL, and 0 means the name is absent: SUB gives 4,
      // FILE_ID.DIZ gives 12.
      variable.push_back(static_cast<char>(m.longName.empty() ? 0 : m.longName.size() + 1));
      variable.push_back(static_cast<char>(m.directory.empty() ? 0 : m.directory.size() + 1));
      if (!m.longName.empty()) variable += m.longName + '\0';
      if (!m.directory.empty()) variable += m.directory + '\0';
      variable += std::string(8, '\0');
    }
    // With no long name or directory the variable part is 2 + 8 = 10 bytes, so a type 2 header
    // takes 66. A first entry at 42 then has its data at 108, and one byte of data puts the next
    // entry at 109.
    const std::size_t headerSize = (m.type == 2 ? 56 : 51) + variable.size();
    const std::uint32_t dataAt = static_cast<std::uint32_t>(at + headerSize);
    const std::uint32_t next = static_cast<std::uint32_t>(dataAt + m.data.size());
    std::uint16_t crc = crc16Of(m.data.data(), m.data.size());
    // Flipping a single bit guarantees a mismatch whatever the data is.
    if (m.badCrc) crc ^= 1;
    putLe(out, 0xFDC4A7DC, 4);
    out.push_back(static_cast<char>(m.type));
    out.push_back(static_cast<char>(m.method));
    putLe(out, base + next, 4);
    putLe(out, base + dataAt, 4);
    putLe(out, 0x5994, 2);
    putLe(out, 0x4000, 2);
    putLe(out, crc, 2);
    putLe(out, static_cast<std::uint32_t>(m.data.size()), 4);
    putLe(out, static_cast<std::uint32_t>(m.data.size()), 4);
    out += std::string("\x02\x01", 2);
    out.push_back(m.deleted ? '\x01' : '\0');
    out.push_back('\0');
    putLe(out, 0, 4);  // no comment: its offset
    putLe(out, 0, 2);  // and its size
    std::string name = m.name;
    // Pads to the fixed field width. A name may have at most 12 characters if it is to keep its
    // closing NUL.
    name.resize(13, '\0');
    out += name;
    if (m.type == 2) {
      putLe(out, static_cast<std::uint32_t>(variable.size()), 2);
      out.push_back('\x7F');
      putLe(out, 0, 2);
      out += variable;
    }
    out += m.data;
  }
  // The chain ends in an empty entry with no successor.
  putLe(out, 0xFDC4A7DC, 4);
  // With the tag this makes 51 bytes, the length of an entry without a variable part. The zeros
  // include the next offset, which is what marks the end.
  out += std::string(47, '\0');
  return out;
}

TEST(ZooReader, ReadsGenuineMembersOfEachMethod) {
  const std::string license = fixture("arc/license.txt");
  std::string description;
  // default.zoo holds one LZW member named license.
  EXPECT_EQ(read(fixture("zoo/default.zoo"), description), ReadResult::kNoDescription);
  EXPECT_EQ(read(renamedToDescription(fixture("zoo/default.zoo")), description),
            ReadResult::kFound);
  EXPECT_EQ(description, license);

  // store.zoo keeps its member in "..": below the root of nothing, never the root.
  const std::string stored = renamedToDescription(fixture("zoo/store.zoo"));
  EXPECT_EQ(read(stored, description), ReadResult::kNoDescription);
  std::string atRoot = stored;
  // The explicit length of 3 keeps the NUL in the search string, so only a name ending in two dots
  // matches.
  const std::size_t directory = atRoot.find(std::string("..\0", 3), 56);
  ASSERT_NE(directory, std::string::npos);
  // Cutting \"..\" down to \".\" turns the parent directory into the current one, which counts as
  // the root, without shifting any byte.
  atRoot[directory + 1] = '\0';
  EXPECT_EQ(read(atRoot, description), ReadResult::kFound);
  EXPECT_EQ(description, license);

  // Method 2 is -lh5-.
  std::string lh5 = renamedToDescription(fixture("zoo/high_per.zoo"));
  lh5[lh5.find(std::string("..\0", 3), 56) + 1] = '\0';
  EXPECT_EQ(read(lh5, description), ReadResult::kFound);
  EXPECT_EQ(description, license);
}

TEST(ZooLzw, StopsAtTheLimitAndKeepsTheFirstBytes) {
  const std::string archive = fixture("zoo/default.zoo");
  const std::size_t entry = le32(archive, 24);
  // Within an entry, offset 10 holds where the data starts and offset 24 its packed size.
  const std::string packed = archive.substr(le32(archive, entry + 10), le32(archive, entry + 24));
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(packed.data()),
                                            packed.size());
  const std::string license = fixture("arc/license.txt");
  for (const std::size_t limit : {std::size_t{1}, std::size_t{4000}, license.size()}) {
    std::string out;
    // Reaching the limit before the full size is a success, not an error. Input that runs out
    // early, as with the halved data below, is a failure.
    EXPECT_TRUE(decodeZooLzw(bytes, license.size(), limit, out)) << limit;
    EXPECT_EQ(out, license.substr(0, limit)) << limit;
  }
  std::string out;
  EXPECT_FALSE(decodeZooLzw(bytes.first(bytes.size() / 2), license.size(), kDescriptionCap, out));
  // 9-bit code 1FFh first: no such string.
  const std::uint8_t outOfRange[] = {0xFF, 0x01};
  EXPECT_FALSE(decodeZooLzw(outOfRange, 10, kDescriptionCap, out));
}

TEST(ZooReader, OnlyTheFirstRootLevelLiveDescriptionCounts) {
  const Member first = named("FILE_ID.DIZ", "first");
  const Member second = named("file_id.diz", "second");
  Member deleted = first;
  deleted.deleted = true;
  Member inSub = first;
  inSub.directory = "SUB";
  Member inDot = first;
  inDot.directory = ".";
  Member longOther = first;
  longOther.longName = "file_id.diz.old";
  // The short name alone would not match here, so finding this entry shows that the long name
  // takes precedence. The member above checks the opposite case.
  Member longDescription = named("FILE_I~1.DIZ", "long");
  longDescription.longName = "FILE_ID.DIZ";
  Member readmeOfTypeOne = named("README", "x");
  readmeOfTypeOne.type = 1;
  Member typeOne = first;
  typeOne.type = 1;
  // The data is plain text, so unpacking it as -lh5- has to fail. The first match decides the
  // outcome: the reader must not fall back to the second description.
  Member lh5 = first;
  lh5.method = 2;
  Member badCrc = first;
  badCrc.badCrc = true;
  struct Case {
    const char* what;
    std::vector<Member> members;
    ReadResult result;
    const char* text;
  } cases[] = {
      {"two at the root", {first, second}, ReadResult::kFound, "first"},
      {"deleted first", {deleted, second}, ReadResult::kFound, "second"},
      {"in a directory", {inSub}, ReadResult::kNoDescription, ""},
      {"in a directory, then the root", {inSub, second}, ReadResult::kFound, "second"},
      {"in the current directory", {inDot}, ReadResult::kFound, "first"},
      {"long name another", {longOther}, ReadResult::kNoDescription, ""},
      {"long name the description", {longDescription}, ReadResult::kFound, "long"},
      {"type 1 entry", {readmeOfTypeOne, typeOne}, ReadResult::kFound, "first"},
      {"first in -lh5-", {lh5, second}, ReadResult::kNoDescription, ""},
      {"first with a wrong CRC", {badCrc, second}, ReadResult::kNoDescription, ""},
      {"none", {named("README", "x")}, ReadResult::kNoDescription, ""},
  };
  for (const Case& c : cases) {
    // Old text must not survive a read that finds nothing, so the cases without a description
    // expect an empty string.
    std::string description = "stale";
    EXPECT_EQ(read(zooArchive(c.members), description), c.result) << c.what;
    EXPECT_EQ(description, c.text) << c.what;
  }
}

TEST(ZooReader, BrokenChainsEnd) {
  const Member readme = named("README", "x");
  std::vector<std::size_t> entries;
  const std::string archive = zooArchive({readme, readme, named("FILE_ID.DIZ", "late")}, &entries);
  std::string description;
  // Proves the intact chain leads to the third entry, so that a failure below comes from the
  // altered link alone.
  ASSERT_EQ(read(archive, description), ReadResult::kFound);
  struct Case {
    const char* what;
    std::size_t entry;
    std::uint32_t next;
  } cases[] = {
      {"entry naming itself", entries[1], static_cast<std::uint32_t>(entries[1])},
      {"entry naming an earlier one", entries[1], static_cast<std::uint32_t>(entries[0])},
      {"entry naming no entry", entries[0], 7},
      {"entry naming past the end", entries[0], 0xFFFFFF00},
  };
  for (const Case& c : cases) {
    std::string broken = archive;
    // The offset of the next entry sits 6 bytes into an entry. Cases that loop back also check
    // that the reader terminates.
    setLe(broken, c.entry + 6, c.next);
    EXPECT_EQ(read(broken, description), ReadResult::kNoDescription) << c.what;
  }
  // Tries every possible truncation. A cut may lose the description, but must never yield partial
  // text.
  for (std::size_t size = 0; size < archive.size(); ++size) {
    const ReadResult result = read(archive.substr(0, size), description);
    if (result == ReadResult::kFound) {
      EXPECT_EQ(description, "late") << size;
    }
    // The last member's header is 66 bytes long, so a cut before its byte 60 leaves the header
    // incomplete and nothing can be found.
    if (size < entries[2] + 60) {
      EXPECT_NE(result, ReadResult::kFound) << size;
    }
  }
}

TEST(ZooReader, TellsOtherFormatsAndFindsTheArchiveBehindAStub) {
  std::string description;
  // The third literal is split after \x08 because the F of FILE_ID would otherwise be read as
  // another hex digit of the escape.
  for (const std::string& other : {std::string(), std::string("ZOO 2.10 Archive.\x1A but no tag"),
                                   std::string("\x1A\x08"
                                               "FILE_ID.DIZ"),
                                   std::string("MZ no archive")}) {
    EXPECT_EQ(read(other, description), ReadResult::kNotThisFormat) << other;
  }
  const Member member = named("FILE_ID.DIZ", "behind a stub");
  // A stub that holds the tag itself, away from any header text.
  const std::string stub =
      "MZ" + std::string(5000, 'x') + "\xDC\xA7\xC4\xFD" + std::string(100, 'y');
  // Here base is 0, so the stored offsets count from the archive's own start and the reader has to
  // add the stub's length.
  EXPECT_EQ(read(stub + zooArchive({member}), description), ReadResult::kFound);
  EXPECT_EQ(description, "behind a stub");
  // Offsets counted from the start of the file.
  description.clear();
  // The stub is 5106 bytes long, so the first entry's offset is stored as 5148 instead of 42.
  // Clearing the text beforehand keeps the previous result from passing as this one.
  EXPECT_EQ(read(stub + zooArchive({member}, nullptr, static_cast<std::uint32_t>(stub.size())),
                 description),
            ReadResult::kFound);
  EXPECT_EQ(description, "behind a stub");
}

}  // namespace
}  // namespace korvo::archives
