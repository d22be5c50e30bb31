/*
 * Checks readArjDescription against fixture archives and against archives built byte by byte in
 * memory. An Entry describes one member; arjHeader turns it into a header plus data, arjArchive
 * puts a main header before the entries and an end mark after them, and description hands the
 * bytes to the reader through a MemorySource. The fixtures mainly cover decoding, while the built
 * archives vary single fields and the order of members to pin down which member counts and which
 * ReadResult is due. The last test damages two fixtures byte by byte and accepts either a refusal
 * or the exact text.
 */
#include "archives/arj.h"

#include <gtest/gtest.h>

#include "fixtures.h"

#include <fstream>
#include <sstream>
#include <string>

namespace korvo::archives {
namespace {

std::string fixture(const std::string& name) { return testing::dataFile("arj/" + name); }

// Low byte first: 0xEA60 becomes 60 EA. Bits above the low 16 are dropped, so a basic header must
// stay under 64 KiB for its size field to be right.
void put16(std::string& to, std::uint32_t v) {
  to.push_back(static_cast<char>(v & 0xFF));
  to.push_back(static_cast<char>(v >> 8 & 0xFF));
}
// Low half first, so 0x12345678 is written 78 56 34 12.
void put32(std::string& to, std::uint32_t v) {
  put16(to, v & 0xFFFF);
  put16(to, v >> 16);
}

// The case tables fill this by position, so a field added or moved in the middle changes what
// their lists mean: {"FILE_ID.DIZ", text, 0, 0x04} sets type 0 and flags 04h.
struct Entry {
  std::string name;
  std::string packed;
  std::uint8_t type = 0;  // 0 binary, 2 main header, 3 directory, 4 label
  std::uint8_t flags = 0;
  std::uint8_t method = 0;
  // Negative means "take it from packed". With 64 bits a claimed size of 0xFFFFFFFF stays distinct
  // from that -1.
  std::int64_t originalSize = -1;
  std::int64_t crc = -1;
};

// One header and its data as ARJ writes them: 60h EAh, the basic header with
// its CRC-32, no extended header.
std::string arjHeader(const Entry& e) {
  std::string basic;
  // Length of the fixed part, this byte included: eight single bytes, four 32-bit and three 16-bit
  // fields give 8 + 16 + 6 = 30, and the name follows directly. A field added below must be
  // counted here.
  basic.push_back(30);
  basic += std::string("\x0b\x01\x00", 3);
  basic.push_back(static_cast<char>(e.flags));
  basic.push_back(static_cast<char>(e.method));
  basic.push_back(static_cast<char>(e.type));
  basic.push_back(0);
  put32(basic, 0x5A3B21A3);
  put32(basic, static_cast<std::uint32_t>(e.packed.size()));
  put32(basic, static_cast<std::uint32_t>(e.originalSize < 0 ? e.packed.size() : e.originalSize));
  // The default is the CRC-32 of the packed bytes, which is the text's own only when the member is
  // stored. Entries with another method need crc set if their text is meant to pass.
  put32(basic, static_cast<std::uint32_t>(
                   e.crc < 0 ? crc32Of(e.packed.data(), e.packed.size()) : e.crc));
  put16(basic, 0);
  put16(basic, 0x20);
  put16(basic, 0);
  basic += e.name;
  basic.push_back(0);
  basic.push_back(0);  // comment
  std::string h = "\x60\xea";
  put16(h, static_cast<std::uint32_t>(basic.size()));
  h += basic;
  // Covers the basic header alone, not the mark and size before it. Being made last, it matches
  // even when a flag, type or size is odd, so a refusal cannot be put down to a broken header.
  put32(h, crc32Of(basic.data(), basic.size()));
  put16(h, 0);
  return h + (e.type == 2 ? "" : e.packed);
}

std::string arjArchive(const std::vector<Entry>& entries) {
  Entry main;
  main.name = "TEST.ARJ";
  main.type = 2;
  std::string out = arjHeader(main);
  for (const Entry& e : entries) out += arjHeader(e);
  // A mark followed by a basic header size of zero ends the archive. The explicit length keeps the
  // two NULs, which a plain literal would lose.
  return out + std::string("\x60\xea\0\0", 4);
}

ReadResult description(const std::string& bytes, std::string& out) {
  MemorySource source(bytes);
  return readArjDescription(source, out);
}

// Debian's arj 3.10 (`arj a -mN`, N = 0..4) and the genuine ARJ32 archives of
// SharpCompress's test set cut to their TECT.TXT member under the name
// FILE_ID.DIZ; 7-Zip and arj decode each to the bytes checked here.
TEST(ArjReader, DecodesEveryMethod) {
  const std::string small = fixture("FILE_ID.DIZ");
  for (const char* file : {"diz_m0.arj", "diz_m1.arj", "diz_m2.arj", "diz_m3.arj",
                           "diz_m4.arj"}) {
    std::string out;
    EXPECT_EQ(description(fixture(file), out), ReadResult::kFound) << file;
    EXPECT_EQ(out, small) << file;
  }
  for (const char* file : {"diz_sc_method1.arj", "diz_sc_method2.arj", "diz_sc_method3.arj",
                           "diz_sc_method4.arj"}) {
    std::string out;
    EXPECT_EQ(description(fixture(file), out), ReadResult::kFound) << file;
    EXPECT_EQ(out.size(), 15498u) << file;
    EXPECT_EQ(crc32Of(out.data(), out.size()), 0x9BD160FAu) << file;
    EXPECT_EQ(out.substr(0, 13), "using System;") << file;
  }
}

TEST(ArjReader, FindsTheArchiveBehindAStub) {
  std::string stub = "MZ";
  stub += std::string(2000, '\x90');
  // The false mark declares a basic header of 0x0140 = 320 bytes, and the 500 zeros after it
  // supply that many, so a lack of bytes cannot be what rejects it.
  stub += "\x60\xea\x40\x01 no header";  // ARJ's mark in the stub's own bytes
  stub += std::string(500, '\0');
  std::string out;
  EXPECT_EQ(description(stub + fixture("diz_m1.arj"), out), ReadResult::kFound);
  EXPECT_EQ(out, fixture("FILE_ID.DIZ"));
  EXPECT_EQ(description(stub, out), ReadResult::kNotThisFormat);
}

TEST(ArjReader, RefusesEverythingButTheFirstRootDescription) {
  const std::string text = "the description\r\n";
  const std::string other = "other text\r\n";
  std::string badHeaderCrc = fixture("diz_m1.arj");
  badHeaderCrc[60] = static_cast<char>(badHeaderCrc[60] ^ 1);
  std::string badMainCrc = fixture("diz_m1.arj");
  // Byte 10 is the type: four bytes of mark and size, then offset 6 of the basic header. The file
  // still counts as ARJ, hence kNoDescription in the table and not kNotThisFormat.
  badMainCrc[10] = static_cast<char>(badMainCrc[10] ^ 1);
  std::string cut = fixture("diz_m1.arj");
  cut.resize(cut.size() - 20);
  std::string large(100000, 'x');
  // Line breaks at 0, 61, 122 and so on make a shifted piece show up in the comparison; a run of
  // one letter would hide it.
  for (std::size_t i = 0; i < large.size(); i += 61) large[i] = '\n';
  // The first root entry with the name settles the answer even if it is unusable: a directory
  // called FILE_ID.DIZ gives kNoDescription although a good member follows. Only entries with a
  // path are passed over.
  struct Case {
    const char* what;
    std::string archive;
    ReadResult result;
    std::string text;
  } cases[] = {
      {"stored", arjArchive({{"FILE_ID.DIZ", text}}), ReadResult::kFound, text},
      {"text type, lower case", arjArchive({{"file_id.diz", text, 1}}), ReadResult::kFound, text},
      {"empty member", arjArchive({{"FILE_ID.DIZ", ""}}), ReadResult::kFound, ""},
      {"after another member", arjArchive({{"README", other}, {"FILE_ID.DIZ", text}}),
       ReadResult::kFound, text},
      {"only with a path", fixture("diz_sub.arj"), ReadResult::kNoDescription, ""},
      {"root one after a path's",
       arjArchive({{"SUB/FILE_ID.DIZ", other}, {"FILE_ID.DIZ", text}}), ReadResult::kFound, text},
      {"second one ignored", arjArchive({{"FILE_ID.DIZ", text}, {"FILE_ID.DIZ", other}}),
       ReadResult::kFound, text},
      {"directory first", arjArchive({{"FILE_ID.DIZ", "", 3}, {"FILE_ID.DIZ", text}}),
       ReadResult::kNoDescription, ""},
      {"volume label", arjArchive({{"FILE_ID.DIZ", "", 4}}), ReadResult::kNoDescription, ""},
      {"garbled", fixture("diz_garbled.arj"), ReadResult::kNoDescription, ""},
      {"continued in the next volume", arjArchive({{"FILE_ID.DIZ", text, 0, 0x04}}),
       ReadResult::kNoDescription, ""},
      {"begun in the last volume", arjArchive({{"FILE_ID.DIZ", text, 0, 0x08}}),
       ReadResult::kNoDescription, ""},
      {"unknown method", arjArchive({{"FILE_ID.DIZ", text, 0, 0, 5}}),
       ReadResult::kNoDescription, ""},
      {"wrong CRC", arjArchive({{"FILE_ID.DIZ", text, 0, 0, 0, -1, 0x12345678}}),
       ReadResult::kNoDescription, ""},
      {"stored shorter than its size", arjArchive({{"FILE_ID.DIZ", text, 0, 0, 0, 5000}}),
       ReadResult::kNoDescription, ""},
      {"method 1 claiming 4 GiB",
       arjArchive({{"FILE_ID.DIZ", fixture("diz_m1.arj").substr(125, 84), 0, 0, 1, 0xFFFFFFFF}}),
       ReadResult::kNoDescription, ""},
      {"method 4 stream of zeros", arjArchive({{"FILE_ID.DIZ", std::string(40, '\0'), 0, 0, 4,
                                                1000}}),
       ReadResult::kNoDescription, ""},
      {"long one cut to the cap", arjArchive({{"FILE_ID.DIZ", large}}), ReadResult::kFound,
       large.substr(0, kDescriptionCap)},
      {"bad member header CRC", badHeaderCrc, ReadResult::kNoDescription, ""},
      {"bad main header CRC", badMainCrc, ReadResult::kNoDescription, ""},
      {"file cut short", cut, ReadResult::kNoDescription, ""},
      {"empty", "", ReadResult::kNotThisFormat, ""},
      {"an LHA archive", std::string("\x21\x73-lh5-", 7) + std::string(40, '\0'),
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

TEST(ArjReader, DamagedArchivesNeverGiveAWrongText) {
  const std::string expected = fixture("FILE_ID.DIZ");
  for (const char* file : {"diz_m1.arj", "diz_m4.arj"}) {
    const std::string archive = fixture(file);
    for (std::size_t i = 0; i < archive.size(); ++i) {
      for (std::uint8_t flip : {0x01, 0x80, 0xFF}) {
        std::string damaged = archive;
        damaged[i] = static_cast<char>(damaged[i] ^ flip);
        std::string out;
        // kFound is allowed because a flip may land on a byte that does not affect the text. The
        // three masks change the lowest bit, the highest bit and all eight.
        if (description(damaged, out) == ReadResult::kFound) {
          EXPECT_EQ(out, expected) << file << " byte " << i;
        }
      }
    }
  }
}

}  // namespace
}  // namespace korvo::archives
