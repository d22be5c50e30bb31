#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "archives/implode.h"
#include "archives/inflate64.h"
#include "archives/reduce.h"
#include "archives/shrink.h"
#include "archives/zip.h"
#include "archives/zip_codecs.h"

namespace korvo::archives {
namespace {

std::string readFixture(const std::string& name) {
  std::ifstream file(std::string(KORVO_SOURCE_DIR) + "/tests/data/zip/" + name, std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  EXPECT_TRUE(file.good()) << name;
  return bytes.str();
}

std::uint16_t le16(const std::string& s, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(s[at]) |
                                    static_cast<std::uint8_t>(s[at + 1]) << 8);
}
std::uint32_t le32(const std::string& s, std::size_t at) {
  return le16(s, at) | static_cast<std::uint32_t>(le16(s, at + 2)) << 16;
}
void put16(std::string& s, std::uint32_t v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>(v >> 8 & 0xFF);
}
void put32(std::string& s, std::uint32_t v) {
  put16(s, v & 0xFFFF);
  put16(s, v >> 16);
}

// A member as a test writes it: the header fields the reader looks at.
struct Entry {
  std::string name;
  std::string packed;
  std::uint16_t method = 0;
  std::uint16_t flags = 0;
  std::uint32_t crc = 0;
  std::uint32_t originalSize = 0;
  std::uint16_t madeBy = 0x0014;  // MS-DOS, 2.0
  std::uint32_t attributes = 0x20;
  std::int64_t packedSizeClaim = -1;  // the packed size recorded; -1: packed.size()
};

Entry storedEntry(const std::string& name, const std::string& data) {
  Entry entry;
  entry.name = name;
  entry.packed = data;
  entry.crc = crc32Of(data.data(), data.size());
  entry.originalSize = static_cast<std::uint32_t>(data.size());
  return entry;
}

// The first member of a genuine archive, packed bytes and fields as stored.
Entry genuineEntry(const std::string& fixture) {
  const std::string zip = readFixture(fixture);
  Entry entry;
  entry.flags = le16(zip, 6);
  entry.method = le16(zip, 8);
  entry.crc = le32(zip, 14);
  entry.originalSize = le32(zip, 22);
  const std::size_t name = le16(zip, 26);
  const std::size_t data = 30 + name + le16(zip, 28);
  entry.name = zip.substr(30, name);
  entry.packed = zip.substr(data, le32(zip, 18));
  return entry;
}

struct Layout {
  std::string prefix;           // a self-extractor's stub, or any data in front
  bool offsetsInclude = false;  // stored offsets count the prefix (zip -A)
  std::string comment;
};

// Local headers, the data, the central directory and the end record. With
// flag bit 3 the local header carries no sizes and a data descriptor follows.
std::string buildZip(const std::vector<Entry>& entries, const Layout& layout = {}) {
  std::string body;
  std::string central;
  const std::uint32_t base =
      layout.offsetsInclude ? static_cast<std::uint32_t>(layout.prefix.size()) : 0;
  for (const Entry& e : entries) {
    const std::uint32_t offset = base + static_cast<std::uint32_t>(body.size());
    const bool descriptor = (e.flags & 8) != 0;
    body += "PK\3\4";
    put16(body, 20);
    put16(body, e.flags);
    put16(body, e.method);
    put32(body, 0x21A00000);
    put32(body, descriptor ? 0 : e.crc);
    put32(body, descriptor ? 0 : static_cast<std::uint32_t>(e.packed.size()));
    put32(body, descriptor ? 0 : e.originalSize);
    put16(body, static_cast<std::uint32_t>(e.name.size()));
    put16(body, 0);
    body += e.name;
    body += e.packed;
    if (descriptor) {
      body += "PK\7\10";
      put32(body, e.crc);
      put32(body, static_cast<std::uint32_t>(e.packed.size()));
      put32(body, e.originalSize);
    }
    central += "PK\1\2";
    put16(central, e.madeBy);
    put16(central, 20);
    put16(central, e.flags);
    put16(central, e.method);
    put32(central, 0x21A00000);
    put32(central, e.crc);
    put32(central, e.packedSizeClaim >= 0 ? static_cast<std::uint32_t>(e.packedSizeClaim)
                                          : static_cast<std::uint32_t>(e.packed.size()));
    put32(central, e.originalSize);
    put16(central, static_cast<std::uint32_t>(e.name.size()));
    put16(central, 0);
    put16(central, 0);
    put16(central, 0);
    put16(central, 0);
    put32(central, e.attributes);
    put32(central, offset);
    central += e.name;
  }
  std::string zip = layout.prefix + body + central + "PK\5\6";
  put16(zip, 0);
  put16(zip, 0);
  put16(zip, static_cast<std::uint32_t>(entries.size()));
  put16(zip, static_cast<std::uint32_t>(entries.size()));
  put32(zip, static_cast<std::uint32_t>(central.size()));
  put32(zip, base + static_cast<std::uint32_t>(body.size()));
  put16(zip, static_cast<std::uint32_t>(layout.comment.size()));
  return zip + layout.comment;
}

ReadResult describe(const std::string& zip, std::string& description) {
  MemorySource source(zip);
  return readZipDescription(source, description);
}

bool anyRootMember(std::string_view name) {
  return !name.empty() && name.find('/') == std::string_view::npos && name.back() != '/';
}

// Each genuine member, by the program the archive names, against the size
// and CRC-32 of what `unzip -p` (7zz e -so for LZMA) wrote for it.
struct Genuine {
  const char* fixture;
  bool plainLocalHeader;  // sizes in the local header too (not Zip64 or streamed)
  std::size_t size;
  std::uint32_t crc;
  const char* begins;
};
constexpr Genuine kGenuine[] = {
    {"SHRUNK.ZIP", true, 76, 0x393a497a, "<?xml version = '1.0'?>\n"},  // PKZIP 1.1 Shrink
    {"shrink-tect.zip", true, 15498, 0x9bd160fa, "using System;\r\n"},  // PKZIP 1.0 Shrink
    // Shrink with a partial clear every 150 codes (made here; unzip agrees).
    {"shrink-clears.zip", true, 8545, 0x1446552a, "FILE0000.ZIP "},
    {"imploding-4Kdict-2trees.zip", true, 818, 0x3222d8c7, "/*\r\n * Licensed"},  // PKZIP 1.1
    {"imploding-8Kdict-3trees.zip", true, 11560, 0x495fc599, "\r\n    "},         // PKZIP 1.1
    {"implode-text.zip", true, 15498, 0x9bd160fa, "using System;\r\n"},           // PKZIP 1.0
    {"bla.zip", true, 610, 0x0f54eacb, "<?xml version = '1.0'?>\r\n"},            // Deflate
    {"deflate64-text.zip", true, 15498, 0x9bd160fa, "using System;\r\n"},         // Deflate64
    {"bzip2.zipx", true, 912, 0xba8e3baa, "\" All system-wide"},
    {"lzma.zipx", true, 912, 0xba8e3baa, "\" All system-wide"},
    {"lzma_stream_end.zipx", true, 912, 0xba8e3baa, "\" All system-wide"},  // with an end marker
    {"zip64a.zip", false, 6, 0xfb32c645, "file0\n"},
};

TEST(ZipReader, GenuineMembersMatchUnzip) {
  for (const Genuine& g : kGenuine) {
    const std::string zip = readFixture(g.fixture);
    MemorySource source(zip);
    std::string contents;
    ASSERT_EQ(readZipMember(source, anyRootMember, contents), ReadResult::kFound) << g.fixture;
    EXPECT_EQ(contents.size(), g.size) << g.fixture;
    EXPECT_EQ(crc32Of(contents.data(), contents.size()), g.crc) << g.fixture;
    EXPECT_EQ(contents.rfind(g.begins, 0), 0u) << g.fixture;
  }
}

// The same members under the name FILE_ID.DIZ, after another member, through
// the description reader.
TEST(ZipReader, GenuineMembersReadAsDescription) {
  for (const Genuine& g : kGenuine) {
    if (!g.plainLocalHeader) continue;
    Entry entry = genuineEntry(g.fixture);
    entry.name = "file_id.diz";
    const std::string zip = buildZip({storedEntry("README.TXT", "not this"), entry});
    std::string description;
    ASSERT_EQ(describe(zip, description), ReadResult::kFound) << g.fixture;
    EXPECT_EQ(crc32Of(description.data(), description.size()), g.crc) << g.fixture;
  }
}

// Reduce: PKZIP 1.0 at factors 1 to 4, the first 4 KiB of a JPEG's packed
// data (the members are cut to keep the fixtures small). The plain bytes are
// the stored TEST.JPG of the shrink archive beside them; their first 4000
// bytes have CRC-32 FAC7F845.
TEST(ZipDecoders, ReduceFactorsMatchTheStoredCopy) {
  for (int factor = 1; factor <= 4; ++factor) {
    const std::string fixture = "reduce" + std::to_string(factor) + "-jpeg-head.zip";
    const Entry entry = genuineEntry(fixture);
    ASSERT_EQ(entry.method, factor + 1) << fixture;
    const auto* packed = reinterpret_cast<const std::uint8_t*>(entry.packed.data());
    std::string out = "x";
    ASSERT_TRUE(decodeReduce({packed, entry.packed.size()}, entry.originalSize, 4000, factor, out))
        << fixture;
    ASSERT_EQ(out.size(), 4001u);
    EXPECT_EQ(crc32Of(out.data() + 1, 4000), 0xfac7f845u) << fixture;
    EXPECT_EQ(out.substr(1, 4), "\xff\xd8\xff\xe1") << fixture;
    // Its whole original size is not there: the stream runs out.
    std::string whole;
    EXPECT_FALSE(
        decodeReduce({packed, entry.packed.size()}, entry.originalSize, 1 << 20, factor, whole));
    EXPECT_TRUE(whole.empty());
  }
}

using Bytes = std::span<const std::uint8_t>;
using Decoder = bool (*)(Bytes, std::size_t, std::size_t, std::string&);

// The decoders with their method parameters bound, as the container calls them.
bool reduce1(Bytes p, std::size_t n, std::size_t l, std::string& o) {
  return decodeReduce(p, n, l, 1, o);
}
bool implode8k3(Bytes p, std::size_t n, std::size_t l, std::string& o) {
  return decodeImplode(p, n, l, true, true, o);
}
bool implode4k2(Bytes p, std::size_t n, std::size_t l, std::string& o) {
  return decodeImplode(p, n, l, false, false, o);
}
bool inflate64(Bytes p, std::size_t n, std::size_t l, std::string& o) {
  return decodeInflate(p, n, l, true, o);
}
bool inflatePlain(Bytes p, std::size_t n, std::size_t l, std::string& o) {
  return decodeInflate(p, n, l, false, o);
}

// Every method through its decoder: the limit gives the first bytes exactly,
// and a stream cut short or a damaged one fails, leaving `out` as it was.
TEST(ZipDecoders, LimitTruncationAndDamage) {
  struct Case {
    const char* fixture;
    Decoder decode;
  };
  const Case cases[] = {
      {"shrink-tect.zip", decodeShrink},
      {"shrink-clears.zip", decodeShrink},
      {"implode-text.zip", implode8k3},
      {"imploding-8Kdict-3trees.zip", implode8k3},
      {"imploding-4Kdict-2trees.zip", implode4k2},
      {"deflate64-text.zip", inflate64},
      {"bla.zip", decodeDeflate},
      {"bla.zip", inflatePlain},
      {"bzip2.zipx", decodeBzip2},
      {"lzma.zipx", decodeZipLzma},
  };
  for (const Case& c : cases) {
    const Entry entry = genuineEntry(c.fixture);
    const auto* packed = reinterpret_cast<const std::uint8_t*>(entry.packed.data());
    const std::size_t size = entry.packed.size();
    std::string whole;
    ASSERT_TRUE(c.decode({packed, size}, entry.originalSize, 1 << 20, whole)) << c.fixture;
    ASSERT_EQ(whole.size(), entry.originalSize) << c.fixture;
    EXPECT_EQ(crc32Of(whole.data(), whole.size()), entry.crc) << c.fixture;

    std::string head = "kept";
    ASSERT_TRUE(c.decode({packed, size}, entry.originalSize, 300, head)) << c.fixture;
    EXPECT_EQ(head, "kept" + whole.substr(0, 300)) << c.fixture;

    std::string cut = "kept";
    EXPECT_FALSE(c.decode({packed, size / 2}, entry.originalSize, 1 << 20, cut)) << c.fixture;
    EXPECT_EQ(cut, "kept") << c.fixture;

    // A size that claims more than the stream holds.
    std::string more;
    EXPECT_FALSE(c.decode({packed, size}, entry.originalSize + 1000, 1 << 20, more)) << c.fixture;

    // Damage at the start (trees, tables, headers): either a failure or
    // other bytes, never a crash; the container's CRC catches the rest.
    std::string damaged = entry.packed;
    for (std::size_t at = 0; at < 12 && at < damaged.size(); ++at) damaged[at] = '\xff';
    std::string out;
    if (c.decode({reinterpret_cast<const std::uint8_t*>(damaged.data()), damaged.size()},
                 entry.originalSize, 1 << 20, out)) {
      EXPECT_NE(out, whole) << c.fixture;
    }
  }
}

// Codes packed least significant bit first, as the PKZIP methods read them.
std::string packBits(std::initializer_list<std::pair<std::uint32_t, int>> codes) {
  std::string bytes;
  std::uint64_t bits = 0;
  int count = 0;
  for (const auto& [value, width] : codes) {
    bits |= static_cast<std::uint64_t>(value) << count;
    count += width;
    for (; count >= 8; count -= 8, bits >>= 8) bytes += static_cast<char>(bits & 0xFF);
  }
  if (count > 0) bytes += static_cast<char>(bits & 0xFF);
  return bytes;
}

// Streams that break a rule of their method's format fail, leaving `out` as
// it was.
TEST(ZipDecoders, MalformedStreamsFail) {
  struct Case {
    const char* what;
    Decoder decode;
    std::string packed;
  } cases[] = {
      {"Shrink: control code 3", decodeShrink, packBits({{'A', 9}, {256, 9}, {3, 9}, {'B', 9}})},
      {"Shrink: wider than 13 bits", decodeShrink,
       packBits({{'A', 9},
                 {256, 9},
                 {1, 9},
                 {256, 10},
                 {1, 10},
                 {256, 11},
                 {1, 11},
                 {256, 12},
                 {1, 12},
                 {256, 13},
                 {1, 13},
                 {'B', 13}})},
      {"Shrink: a code not yet defined", decodeShrink, packBits({{'A', 9}, {300, 9}, {'B', 9}})},
      {"Shrink: the first code not a literal", decodeShrink, packBits({{257, 9}, {'B', 9}})},
      {"Reduce: a follower set of 33", reduce1, packBits({{33, 6}})},
      {"Implode: length tree over-subscribed", implode4k2, std::string("\x03\xF0\xF0\xF0\xF0", 5)},
      {"Implode: length tree incomplete", implode4k2, std::string("\x03\xFF\xFF\xFF\xFF", 5)},
      {"Implode: tree of 65 values", implode4k2, std::string("\x04\xF5\xF5\xF5\xF5\x05", 6)},
      {"Inflate: block type 3", inflatePlain, packBits({{1, 1}, {3, 2}})},
      {"Inflate: stored length check", inflatePlain, std::string("\x01\x05\x00\x00\x00", 5)},
      {"Inflate: match before the start", inflatePlain,
       packBits({{1, 1}, {1, 2}, {0x40, 7}, {0, 5}})},  // length 3 (code 0000001 reversed)
      {"LZMA: properties size not 5", decodeZipLzma,
       std::string("\x09\x14\x06\x00\x5d\0\0\1\0\0", 10)},
      {"bzip2: damaged block", decodeBzip2, std::string("BZh91AY&SY\x01\x02\x03\x04\x05\x06", 16)},
  };
  for (const Case& c : cases) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(c.packed.data());
    for (std::size_t size : {2, 100}) {
      std::string out = "kept";
      EXPECT_FALSE(c.decode({bytes, c.packed.size()}, size, 1 << 20, out)) << c.what << " " << size;
      EXPECT_EQ(out, "kept") << c.what;
    }
  }
}

// The Deflate64 extensions a short text never needs: matches of length code
// 285 with its 16 extra bits, one reaching back with distance code 30. A
// fixed Huffman block; `7zz e -so` gave the same 41103 bytes for this stream
// as a method 9 member.
TEST(ZipDecoders, Deflate64LongMatchAndFarDistance) {
  std::vector<std::uint8_t> bytes;
  std::uint64_t bits = 0;
  int count = 0;
  auto put = [&](std::uint32_t value, int n) {  // LSB first
    bits |= static_cast<std::uint64_t>(value) << count;
    count += n;
    while (count >= 8) {
      bytes.push_back(static_cast<std::uint8_t>(bits));
      bits >>= 8;
      count -= 8;
    }
  };
  auto putCode = [&](std::uint32_t code, int n) {  // Huffman codes MSB first
    for (int i = n - 1; i >= 0; --i) put(code >> i & 1, 1);
  };
  auto literal = [&](int c) { putCode(0x30 + static_cast<std::uint32_t>(c), 8); };
  put(1, 1);  // final
  put(1, 2);  // fixed codes
  literal('a');
  literal('b');
  putCode(0xC5, 8);  // 285: fixed code 11000101
  put(997, 16);
  putCode(1, 5);  // distance code 1: 2
  // 40000 bytes of 'c' then a copy from 33000 back (distance code 30).
  literal('c');
  for (int i = 0; i < 4; ++i) {
    putCode(0xC5, 8);
    put(9997, 16);  // 10000 each
    putCode(0, 5);  // distance 1
  }
  putCode(0xC5, 8);
  put(97, 16);     // 100 bytes
  putCode(30, 5);  // 32769 + extra
  put(33000 - 32769, 14);
  putCode(0, 7);  // end of block
  put(0, 7);
  std::string out;
  const std::size_t size = 2 + 1000 + 1 + 40000 + 100;
  ASSERT_TRUE(decodeInflate(bytes, size, 1 << 20, true, out));
  ASSERT_EQ(out.size(), size);
  std::string expected = "ab";
  while (expected.size() < 1002) expected += expected.substr(expected.size() - 2, 1);
  expected += std::string(40001, 'c');
  for (int i = 0; i < 100; ++i) expected += expected[expected.size() - 33000];
  EXPECT_EQ(out, expected);
  // Plain Deflate knows neither: code 285 is length 258 with no extra bits.
  std::string plain;
  EXPECT_FALSE(decodeInflate(bytes, size, 1 << 20, false, plain));
}

// Archives Info-ZIP zip 3.0 wrote with a FILE_ID.DIZ among other members
// (the Zip64 one with -fz: sizes in extra fields, a Zip64 end record), also
// behind a stub that the stored offsets do not count.
TEST(ZipReader, InfoZipArchivesHoldTheDescription) {
  const std::string expected = "KORVO TEST ARCHIVE v1.0\r\n";
  std::string stub = "MZ";
  stub.resize(3000, '\0');
  for (const char* fixture :
       {"infozip-stored.zip", "infozip-deflated.zip", "infozip-bzip2.zip", "infozip-zip64.zip"})
    for (const std::string& prefix : {std::string(), stub}) {
      std::string description;
      ASSERT_EQ(describe(prefix + readFixture(fixture), description), ReadResult::kFound)
          << fixture << " " << prefix.size();
      EXPECT_EQ(description.size(), 132u) << fixture;
      EXPECT_EQ(description.rfind(expected, 0), 0u) << fixture;
      EXPECT_EQ(crc32Of(description.data(), description.size()), 0x9cab6488u) << fixture;
    }
}

TEST(ZipReader, WhichMemberIsTheDescription) {
  const std::string text = "The description.\r\n";
  const Entry diz = storedEntry("FILE_ID.DIZ", text);
  Entry other = diz;
  other.name = "File_Id.Diz";
  other.packed = "Another one.\r\n";
  other.crc = crc32Of(other.packed.data(), other.packed.size());
  other.originalSize = static_cast<std::uint32_t>(other.packed.size());
  auto with = [&](auto change) {
    Entry e = diz;
    change(e);
    return e;
  };
  struct Case {
    const char* what;
    std::vector<Entry> entries;
    ReadResult result;
    const char* description;
  } cases[] = {
      {"plain", {diz}, ReadResult::kFound, "The description.\r\n"},
      {"first of two wins", {diz, other}, ReadResult::kFound, "The description.\r\n"},
      {"second is never tried",
       {with([](Entry& e) { e.crc ^= 1; }), other},
       ReadResult::kNoDescription,
       ""},
      {"in a subdirectory only",
       {with([](Entry& e) { e.name = "SUB/FILE_ID.DIZ"; })},
       ReadResult::kNoDescription,
       ""},
      {"DOS subdirectory only",
       {with([](Entry& e) { e.name = "SUB\\FILE_ID.DIZ"; })},
       ReadResult::kNoDescription,
       ""},
      {"subdirectory first",
       {with([](Entry& e) { e.name = "SUB/FILE_ID.DIZ"; }), other},
       ReadResult::kFound,
       "Another one.\r\n"},
      {"none", {storedEntry("README.TXT", "x")}, ReadResult::kNoDescription, ""},
      {"empty archive", {}, ReadResult::kNoDescription, ""},
      {"empty description", {storedEntry("FILE_ID.DIZ", "")}, ReadResult::kFound, ""},
      {"encrypted", {with([](Entry& e) { e.flags = 1; })}, ReadResult::kNoDescription, ""},
      {"CRC wrong", {with([](Entry& e) { e.crc ^= 0x80000000; })}, ReadResult::kNoDescription, ""},
      {"unknown method", {with([](Entry& e) { e.method = 7; })}, ReadResult::kNoDescription, ""},
      {"Unix symbolic link",
       {with([](Entry& e) {
         e.madeBy = 0x031E;
         e.attributes = 0120777u << 16;
       })},
       ReadResult::kNoDescription,
       ""},
      {"Unix regular file",
       {with([](Entry& e) {
         e.madeBy = 0x031E;
         e.attributes = 0100644u << 16;
       })},
       ReadResult::kFound,
       "The description.\r\n"},
      {"link bits from a DOS archiver mean nothing",
       {with([](Entry& e) { e.attributes = 0120777u << 16; })},
       ReadResult::kFound,
       "The description.\r\n"},
      {"DOS directory",
       {with([](Entry& e) { e.attributes = 0x10; })},
       ReadResult::kNoDescription,
       ""},
      {"volume label",
       {with([](Entry& e) { e.attributes = 0x08; })},
       ReadResult::kNoDescription,
       ""},
      {"data descriptor (bit 3)",
       {with([](Entry& e) { e.flags = 8; })},
       ReadResult::kFound,
       "The description.\r\n"},
      {"stored data shorter than its size",
       {with([](Entry& e) { e.originalSize += 5; })},
       ReadResult::kNoDescription,
       ""},
      {"huge size claimed",
       {with([](Entry& e) { e.originalSize = 0xFFFFFFF0; })},
       ReadResult::kNoDescription,
       ""},
  };
  for (const Case& c : cases) {
    std::string description = "left over";
    EXPECT_EQ(describe(buildZip(c.entries), description), c.result) << c.what;
    EXPECT_EQ(description, c.description) << c.what;
  }
}

TEST(ZipReader, GenuineSymbolicLinkIsNoDescription) {
  // libarchive's symlink.zip: "file" and "symlink" (Unix mode 120755).
  const std::string zip = readFixture("symlink.zip");
  MemorySource source(zip);
  std::string contents;
  EXPECT_EQ(readZipMember(
                source, [](std::string_view n) { return n == "symlink"; }, contents),
            ReadResult::kNoDescription);
  EXPECT_EQ(readZipMember(
                source, [](std::string_view n) { return n == "file"; }, contents),
            ReadResult::kFound);
  EXPECT_EQ(contents, "file\n");
}

TEST(ZipReader, DataInFrontAndComments) {
  const std::string text = "Behind a stub.\r\n";
  const std::vector<Entry> entries = {storedEntry("README.TXT", std::string(300, 'r')),
                                      storedEntry("FILE_ID.DIZ", text)};
  std::string stub = "MZ";
  stub.resize(6000, '\0');
  std::string fakeEnd = "PK\5\6";
  fakeEnd.resize(22, '\x7f');
  struct Case {
    const char* what;
    Layout layout;
  } cases[] = {
      {"stub, offsets from the archive's start", {stub, false, ""}},
      {"stub, offsets from the file's start", {stub, true, ""}},
      {"comment", {"", false, "Uploaded to THE BBS"}},
      {"comment with a false end record", {"", false, "x" + fakeEnd + "y"}},
      {"longest comment", {stub, false, std::string(0xFFFF, 'c')}},
      {"a false end record near the end, the true one 12 KB before it",
       {"", false, std::string(12000, 'c') + fakeEnd + std::string(100, 'y')}},
  };
  for (const Case& c : cases) {
    std::string description;
    EXPECT_EQ(describe(buildZip(entries, c.layout), description), ReadResult::kFound) << c.what;
    EXPECT_EQ(description, text) << c.what;
  }
}

TEST(ZipReader, NotAZip) {
  std::string stub = "MZ";
  stub.resize(5000, 'm');
  const std::string zip = buildZip({storedEntry("FILE_ID.DIZ", "x")});
  std::string endOnly = "PK\5\6";
  endOnly.resize(22, '\x33');  // its directory is nowhere
  for (const std::string& bytes :
       {std::string(), std::string("PK\3\4"), stub, endOnly, stub + endOnly,
        zip + std::string(0x10000, '\0'),  // the record too far from the end
        zip.substr(0, zip.size() - 22)}) {
    std::string description = "left over";
    EXPECT_EQ(describe(bytes, description), ReadResult::kNotThisFormat) << bytes.size();
    EXPECT_EQ(description, "");
  }
}

// Members whose packed data was cut short, every method: never a text.
TEST(ZipReader, TruncatedMembersNeverGiveText) {
  for (const Genuine& g : kGenuine) {
    if (!g.plainLocalHeader) continue;
    const Entry whole = genuineEntry(g.fixture);
    for (std::size_t keep :
         {std::size_t{0}, whole.packed.size() / 3, whole.packed.size() * 2 / 3}) {
      Entry entry = whole;
      entry.name = "FILE_ID.DIZ";
      entry.packed.resize(keep);
      std::string description;
      EXPECT_EQ(describe(buildZip({entry}), description), ReadResult::kNoDescription)
          << g.fixture << " " << keep;
      EXPECT_EQ(description, "") << g.fixture;
    }
  }
}

TEST(ZipReader, LongDescriptionIsCut) {
  std::string text;
  for (int i = 0; text.size() < kDescriptionCap + 5000; ++i)
    text += "line " + std::to_string(i) + "\r\n";
  Entry entry = storedEntry("FILE_ID.DIZ", text);
  entry.crc ^= 1;  // not checked: the member is not read whole
  std::string description;
  ASSERT_EQ(describe(buildZip({entry}), description), ReadResult::kFound);
  EXPECT_EQ(description, text.substr(0, kDescriptionCap));
}

// A source that counts the bytes its reads ask for.
class CountingSource final : public ArchiveSource {
 public:
  // `bytes` must outlive the source.
  explicit CountingSource(std::string_view bytes) : inner_(bytes) {}
  std::uint64_t size() const override { return inner_.size(); }
  bool atHand() const override { return !onDisk; }
  std::size_t asked = 0;
  std::size_t reads = 0;
  bool onDisk = false;  // no read without waiting: a file not in the page cache

 protected:
  std::int64_t readBytes(std::uint64_t offset, void* buffer, std::size_t length) override {
    asked += length;
    ++reads;
    return inner_.readAt(offset, buffer, length);
  }


 private:
  MemorySource inner_;
};

// An archive of 50 KB gives its description for its tail and the member, not
// for a read of the whole file; from the disk it is read whole, in one read.
TEST(ZipReader, ReadsTheTailAndTheMemberOnly) {
  const std::string text = "A short description.\r\n";
  std::string program;
  for (std::uint32_t i = 0; program.size() < 50000; ++i)
    program += static_cast<char>(i * 2654435761u >> 24);
  for (const bool first : {true, false}) {
    std::vector<Entry> entries = {storedEntry("GAME.EXE", program),
                                  storedEntry("README.TXT", std::string(300, 'r'))};
    entries.insert(first ? entries.begin() : entries.end(), storedEntry("FILE_ID.DIZ", text));
    const std::string zip = buildZip(entries);
    CountingSource source(zip);
    std::string description;
    ASSERT_EQ(readZipDescription(source, description), ReadResult::kFound) << first;
    EXPECT_EQ(description, text);
    EXPECT_LT(source.asked, 10000u) << first;

    CountingSource onDisk(zip);
    onDisk.onDisk = true;
    ASSERT_EQ(readZipDescription(onDisk, description), ReadResult::kFound) << first;
    EXPECT_EQ(description, text);
    EXPECT_EQ(onDisk.reads, 1u) << first;
    EXPECT_EQ(onDisk.asked, zip.size()) << first;
  }
}

// An archive larger than the reader's window: a central directory of 3000
// entries read in pieces, and the description's local header and data far
// from the tail.
TEST(ZipReader, LargeArchiveThroughTheWindow) {
  std::string big;
  for (std::uint32_t i = 0; big.size() < 300000; ++i)
    big += static_cast<char>(i * 2654435761u >> 24);
  std::vector<Entry> entries;
  for (int i = 0; i < 3000; ++i)
    entries.push_back(storedEntry("F" + std::to_string(i) + ".TXT", "x"));
  entries.push_back(storedEntry("BIG.BIN", big));
  entries.push_back(storedEntry("FILE_ID.DIZ", "After the big one.\r\n"));
  Layout layout;
  layout.comment = std::string(40000, 'c');
  std::string description;
  ASSERT_EQ(describe(buildZip(entries, layout), description), ReadResult::kFound);
  EXPECT_EQ(description, "After the big one.\r\n");
}

}  // namespace
}  // namespace korvo::archives
