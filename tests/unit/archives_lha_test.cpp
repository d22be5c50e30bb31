#include "archives/lha.h"

#include <gtest/gtest.h>

#include "fixtures.h"

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "archives/lzh_decoder.h"

namespace korvo::archives {
namespace {

std::string fixture(const std::string& name) { return testing::dataFile("lzh/" + name); }

using testing::bytesOf;

std::uint16_t crc16(const std::string& bytes) { return crc16Of(bytes.data(), bytes.size()); }

// A level-0 member: `name` (with "\" for a path), its data as stored, the CRC
// given or that of `original`.
std::string level0Member(const std::string& name, const std::string& packed,
                         const std::string& method = "-lh0-", std::uint8_t attribute = 0x20,
                         std::int64_t originalSize = -1, int crc = -1,
                         const std::string& original = "") {
  const std::string& plain = original.empty() ? packed : original;
  const std::uint32_t size =
      static_cast<std::uint32_t>(originalSize < 0 ? plain.size() : originalSize);
  const std::uint16_t dataCrc = static_cast<std::uint16_t>(crc < 0 ? crc16(plain) : crc);
  std::string h(2, '\0');
  h += method;
  auto le32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) h.push_back(static_cast<char>(v >> (8 * i)));
  };
  le32(static_cast<std::uint32_t>(packed.size()));
  le32(size);
  le32(0x21A35A40);
  h.push_back(static_cast<char>(attribute));
  h.push_back(0);
  h.push_back(static_cast<char>(name.size()));
  h += name;
  h.push_back(static_cast<char>(dataCrc & 0xFF));
  h.push_back(static_cast<char>(dataCrc >> 8));
  h[0] = static_cast<char>(h.size() - 2);
  std::uint8_t sum = 0;
  for (std::size_t i = 2; i < h.size(); ++i) sum = static_cast<std::uint8_t>(sum + h[i]);
  h[1] = static_cast<char>(sum);
  return h + packed;
}

// A genuine level-0 archive's first member under another name, header checksum
// made anew: genuine packed bytes behind the name FILE_ID.DIZ.
std::string renamedLevel0(const std::string& archive, const std::string& name) {
  const std::size_t headerSize = static_cast<std::uint8_t>(archive[0]);
  const std::size_t nameLength = static_cast<std::uint8_t>(archive[21]);
  EXPECT_EQ(archive[20], 0);
  std::string h = archive.substr(0, 21);
  h.push_back(static_cast<char>(name.size()));
  h += name;
  h += archive.substr(22 + nameLength, headerSize + 2 - 22 - nameLength);
  h[0] = static_cast<char>(h.size() - 2);
  std::uint8_t sum = 0;
  for (std::size_t i = 2; i < h.size(); ++i) sum = static_cast<std::uint8_t>(sum + h[i]);
  h[1] = static_cast<char>(sum);
  return h + archive.substr(headerSize + 2);
}

ReadResult firstRegular(const std::string& bytes, std::string& out, LhaMember* picked = nullptr) {
  MemorySource source(bytes);
  return readLhaMember(
      source,
      [&](const LhaMember& member) {
        if (picked != nullptr) *picked = member;
        return member.regular;
      },
      out);
}

ReadResult description(const std::string& bytes, std::string& out) {
  MemorySource source(bytes);
  return readLhaDescription(source, out);
}

// Genuine archives of the period (lhasa's test set); all but the last hold the
// GPL-2 text of 18,092 bytes, CRC-16 A33Ah as 7-Zip and LHA list it.
TEST(LhaReader, DecodesEveryMethodAndHeaderLevelOfGenuineArchives) {
  struct Case {
    const char* file;
    const char* method;
    int level;
    const char* name;
    std::size_t size;
    std::uint16_t crc;
  } cases[] = {
      {"lharc113_lh1.lzh", "-lh1-", 0, "GPL-2", 18092, 0xA33A},
      {"lha_amiga_122_lh4.lzh", "-lh4-", 0, "gpl-2", 18092, 0xA33A},
      {"lha213_lh5.lzh", "-lh5-", 1, "GPL-2", 18092, 0xA33A},
      {"lha_unix114i_h2_lh5.lzh", "-lh5-", 2, "gpl-2", 18092, 0xA33A},
      {"lha_os2_208_h3_lh5.lzh", "-lh5-", 3, "GPL-2", 18092, 0xA33A},
      {"lha_unix114i_h0_lh6.lzh", "-lh6-", 0, "gpl-2", 18092, 0xA33A},
      {"lha_unix114i_h1_lh7.lzh", "-lh7-", 1, "gpl-2", 18092, 0xA33A},
      {"larc333_lz5.lzs", "-lz5-", 0, "GPL-2", 18092, 0xA33A},
      {"generated_lzs_lzs.lzs", "-lzs-", 0, "GPL-2", 18092, 0xA33A},
      {"larc333_lz4.lzs", "-lz4-", 0, "GPL-2.GZ", 6829, 0xB6D5},
      // UNLHA32 2.67a's -lh2- and -lh3- (LHA 2.x's 8 KiB methods).
      {"unlha32_lh2.lzh", "-lh2-", 2, "LICENSE.MIT", 2853, 0xD157},
      {"unlha32_lh3.lzh", "-lh3-", 2, "LICENSE.MIT", 2853, 0xD157},
      // LArc's whole initial window, dumped by a crafted -lz5- stream.
      {"larc333_initial.lzs", "-lz5-", 0, "initial.bin", 4234, 0x6005},
      // Self-extractors: LHA 2.13's .EXE, LArc 3.33's .COM.
      {"lha213_sfx.exe", "-lh5-", 0, "GPL-2", 18092, 0xA33A},
      {"larc333_sfx.com", "-lz4-", 0, "GPL-2.GZ", 6829, 0xB6D5},
  };
  for (const Case& c : cases) {
    std::string out;
    LhaMember member;
    ASSERT_EQ(firstRegular(fixture(c.file), out, &member), ReadResult::kFound) << c.file;
    EXPECT_EQ(member.method, c.method) << c.file;
    EXPECT_EQ(member.level, c.level) << c.file;
    EXPECT_EQ(member.name, c.name) << c.file;
    EXPECT_EQ(out.size(), c.size) << c.file;
    EXPECT_EQ(crc16(out), c.crc) << c.file;
    if (c.crc == 0xA33A) {
      EXPECT_NE(out.find("GNU GENERAL PUBLIC LICENSE"), std::string::npos) << c.file;
    }
  }
}

TEST(LhaReader, KeepsDirectoryPartsOfEveryHeaderLevel) {
  struct Case {
    const char* file;
    const char* name;
  } cases[] = {
      {"larc333_subdir.lzs", "SUBDIR/SUBDIR2/HELLO.TXT"},       // level 0, "\"
      {"lha213_subdir.lzh", "SUBDIR/SUBDIR2/HELLO.TXT"},        // level 1, directory header
      {"lha_os2_208_h3_subdir.lzh", "subdir/subdir2/HELLO.TXT"},  // level 3
  };
  for (const Case& c : cases) {
    std::string out;
    LhaMember member;
    ASSERT_EQ(firstRegular(fixture(c.file), out, &member), ReadResult::kFound) << c.file;
    EXPECT_EQ(member.name, c.name) << c.file;
    EXPECT_EQ(out.substr(0, 11), "hello world") << c.file;
  }
}

// Made with `lha a` of jlha-utils; the text is tests/data/lzh/FILE_ID.DIZ.
TEST(LhaReader, ReadsTheDescriptionOfEachMethodAndLevel) {
  const std::string expected = fixture("FILE_ID.DIZ");
  for (const char* file : {"diz_lh5_h0.lzh", "diz_lh6_h1.lzh", "diz_lh7_h2.lzh"}) {
    std::string out;
    EXPECT_EQ(description(fixture(file), out), ReadResult::kFound) << file;
    EXPECT_EQ(out, expected) << file;
  }
}

TEST(LhaReader, ReadsGenuinePackedBytesUnderTheDescriptionName) {
  for (const char* file : {"lharc113_lh1.lzh", "larc333_lz5.lzs", "generated_lzs_lzs.lzs",
                           "lha_amiga_122_lh4.lzh", "lha_unix114i_h0_lh6.lzh"}) {
    std::string out;
    EXPECT_EQ(description(renamedLevel0(fixture(file), "file_id.diz"), out), ReadResult::kFound)
        << file;
    EXPECT_EQ(crc16(out), 0xA33A) << file;
  }
}

// The genuine packed bytes of a level-2 member and what they decode to.
struct GenuineStream {
  const char* file;
  bool (*decode)(std::span<const std::uint8_t>, std::size_t, std::size_t, std::string&);
  LhaMember member;
  std::string packed;
};

std::vector<GenuineStream> lha2xStreams() {
  std::vector<GenuineStream> streams = {{"unlha32_lh2.lzh", decodeLh2, {}, {}},
                                        {"unlha32_lh3.lzh", decodeLh3, {}, {}}};
  for (GenuineStream& s : streams) {
    const std::string archive = fixture(s.file);
    std::string out;
    EXPECT_EQ(firstRegular(archive, out, &s.member), ReadResult::kFound) << s.file;
    s.packed = archive.substr(s.member.dataOffset, s.member.packedSize);
  }
  return streams;
}

// Checked against `unar` (-lh2-) and `lha x` of jlha-utils (-lh3-), which give
// the same 2,853 bytes; 7-Zip lists CRC-16 D157h for both.
TEST(LzhDecoder, DecodesLha2xMethodsAndFailsOnTruncatedStreams) {
  for (const GenuineStream& s : lha2xStreams()) {
    const std::size_t size = s.member.originalSize;
    std::string whole;
    ASSERT_TRUE(s.decode(bytesOf(s.packed), size, size, whole)) << s.file;
    EXPECT_EQ(whole.size(), size) << s.file;
    EXPECT_EQ(crc16(whole), s.member.crc) << s.file;
    EXPECT_EQ(whole.substr(0, 21), "The MIT License (MIT)") << s.file;

    std::string prefix = "kept:";
    ASSERT_TRUE(s.decode(bytesOf(s.packed), size, 1000, prefix)) << s.file;
    EXPECT_EQ(prefix, "kept:" + whole.substr(0, 1000)) << s.file;

    for (std::size_t cut :
         {std::size_t{1}, std::size_t{10}, s.packed.size() / 2, s.packed.size()}) {
      std::string out;
      EXPECT_FALSE(s.decode(bytesOf(s.packed.substr(0, s.packed.size() - cut)), size, size, out))
          << s.file << " cut " << cut;
    }
    // A size far past what the stream holds runs it out.
    std::string out;
    EXPECT_FALSE(s.decode(bytesOf(s.packed), std::size_t{1} << 40, std::size_t{1} << 40, out))
        << s.file;
  }
}

// Bits most significant first, as -lh3- block headers are written.
class BitWriter {
 public:
  BitWriter& put(unsigned value, unsigned count) {
    for (unsigned bit = count; bit-- > 0;) {
      if (used_ % 8 == 0) bytes_.push_back('\0');
      // A field wider than `value` is zeros in front of it.
      if (bit < 32 && (value >> bit & 1) != 0)
        bytes_.back() = static_cast<char>(bytes_.back() | 0x80 >> used_ % 8);
      ++used_;
    }
    return *this;
  }
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
  unsigned used_ = 0;
};

TEST(LzhDecoder, Lh3BlockHeaders) {
  // A block of 4 symbols whose literal code is "A" alone (three lengths of 1,
  // then the symbol), with the fixed position code.
  BitWriter single;
  single.put(4, 16).put(0b10000, 5).put(0b10000, 5).put(0b10000, 5).put('A', 9).put(0, 1);
  // Lengths 1, 1, 2: more codes than there are.
  BitWriter oversubscribed;
  oversubscribed.put(4, 16).put(0b10000, 5).put(0b10000, 5).put(0b10001, 5).put(0, 283);
  oversubscribed.put(0, 1).put(0, 16);
  // The literal code alone, as a symbol past the 286 there are.
  BitWriter pastTheAlphabet;
  pastTheAlphabet.put(4, 16).put(0b10000, 5).put(0b10000, 5).put(0b10000, 5).put(300, 9);
  pastTheAlphabet.put(0, 1);
  // No literal code at all: the first symbol has none.
  BitWriter empty;
  empty.put(4, 16).put(0, 286).put(0, 1).put(0, 16);
  struct Case {
    const char* what;
    std::string stream;
    bool ok;
  } cases[] = {
      {"single literal", single.bytes(), true},
      {"oversubscribed lengths", oversubscribed.bytes(), false},
      {"single symbol past the alphabet", pastTheAlphabet.bytes(), false},
      {"empty code", empty.bytes(), false},
      {"no stream", "", false},
  };
  for (const Case& c : cases) {
    std::string out;
    EXPECT_EQ(decodeLh3(bytesOf(c.stream), 4, 4, out), c.ok) << c.what;
    if (c.ok) {
      EXPECT_EQ(out, "AAAA") << c.what;
    }
  }
  // -lh2- reads any bits as some symbol: only running out ends it.
  for (const std::string& stream : {std::string(), std::string(64, '\0'), std::string(64, '\xff')}) {
    std::string out;
    EXPECT_FALSE(decodeLh2(bytesOf(stream), 100000, 100000, out)) << stream.size();
  }
}

TEST(LhaReader, ReadsLha2xMethodsUnderTheDescriptionNameAndRefusesThemDamaged) {
  for (const GenuineStream& s : lha2xStreams()) {
    const std::string archive =
        level0Member("FILE_ID.DIZ", s.packed, s.member.method, 0x20,
                     static_cast<std::int64_t>(s.member.originalSize), s.member.crc) +
        '\0';
    std::string expected;
    ASSERT_EQ(description(archive, expected), ReadResult::kFound) << s.file;
    ASSERT_EQ(crc16(expected), s.member.crc) << s.file;
    // Every packed byte in turn made wrong: refused, or the true text.
    const std::size_t dataStart = archive.size() - 1 - s.packed.size();
    for (std::size_t i = dataStart; i + 1 < archive.size(); ++i) {
      for (std::uint8_t flip : {0x01, 0x80, 0xFF}) {
        std::string damaged = archive;
        damaged[i] = static_cast<char>(damaged[i] ^ flip);
        std::string out;
        if (description(damaged, out) == ReadResult::kFound) {
          EXPECT_EQ(out, expected) << s.file << " byte " << i;
        }
      }
    }
  }
}

// Written by tests/data/lzh/lh2_encoder.py and lh3_encoder.py for what the
// genuine members do not reach: 54,310 -lh2- symbols, so that the literal/length
// tree halves its counts and rebuilds once (unar gives the same bytes); three
// -lh3- blocks, the middle one with the fixed position code (lha x of
// jlha-utils gives the same bytes). 7-Zip lists the sizes and CRCs.
TEST(LhaReader, ReadsMadeLha2xDescriptionsOfManySymbolsAndBlocks) {
  struct Case {
    const char* file;
    std::size_t size;
    std::uint16_t crc;
  } cases[] = {
      {"made_lh2_rebuild.lzh", 60000, 0xE88F},
      {"made_lh3_blocks.lzh", 20000, 0x5E39},
  };
  for (const Case& c : cases) {
    std::string out;
    ASSERT_EQ(description(fixture(c.file), out), ReadResult::kFound) << c.file;
    EXPECT_EQ(out.size(), c.size) << c.file;
    EXPECT_EQ(crc16(out), c.crc) << c.file;
  }
}

TEST(LhaReader, TakesOnlyTheFirstCapOfALongDescription) {
  // 100,000 bytes of text: the first 65,536 come back (CRC-16 of that prefix
  // taken from the text itself); decoded whole, the member matches its CRC.
  const std::string archive = fixture("diz_big_lh5.lzh");
  std::string out;
  ASSERT_EQ(description(archive, out), ReadResult::kFound);
  EXPECT_EQ(out.size(), kDescriptionCap);
  EXPECT_EQ(crc16(out), 0xE61E);

  LhaMember member;
  ASSERT_EQ(firstRegular(archive, out, &member), ReadResult::kFound);
  ASSERT_EQ(member.originalSize, 100000u);
  const std::string packed = archive.substr(member.dataOffset, member.packedSize);
  std::string whole;
  ASSERT_TRUE(decodeLzh(std::span(reinterpret_cast<const std::uint8_t*>(packed.data()),
                                  packed.size()),
                        100000, 100000, whole, kLh5Parameters));
  EXPECT_EQ(crc16(whole), member.crc);
}

TEST(LhaReader, FindsTheArchiveBehindAStub) {
  std::string stub = "MZ";
  stub += std::string(3000, '\x90');
  // Method names in the stub's own code are no archive.
  stub += "-lh5--lh0--lz5-  -lh1-";
  stub += std::string(100, '\0');
  std::string out;
  EXPECT_EQ(description(stub + fixture("diz_lh5_h0.lzh"), out), ReadResult::kFound);
  EXPECT_EQ(out, fixture("FILE_ID.DIZ"));
  EXPECT_EQ(description(stub, out), ReadResult::kNotThisFormat);
}

TEST(LhaReader, RefusesEverythingButTheFirstRootDescription) {
  const std::string text = "the description\r\n";
  const std::string other = "other text\r\n";
  const std::string diz = fixture("diz_lh5_h0.lzh");
  std::string truncated = level0Member("FILE_ID.DIZ", text);
  truncated.resize(truncated.size() - 3);
  std::string badChecksum = level0Member("FILE_ID.DIZ", text);
  badChecksum[1] = static_cast<char>(badChecksum[1] + 1);
  // A header size of 3 whose checksum matches: too short to hold a name length.
  std::string shortHeader = level0Member("FILE_ID.DIZ", text);
  shortHeader[0] = 3;
  shortHeader[1] = static_cast<char>(shortHeader[2] + shortHeader[3] + shortHeader[4]);
  struct Case {
    const char* what;
    std::string archive;
    ReadResult result;
    std::string text;
  } cases[] = {
      {"stored", level0Member("FILE_ID.DIZ", text) + '\0', ReadResult::kFound, text},
      {"no end marker", level0Member("file_id.diz", text), ReadResult::kFound, text},
      {"empty", level0Member("FILE_ID.DIZ", "") + '\0', ReadResult::kFound, ""},
      {"after another member",
       level0Member("README", other) + level0Member("FILE_ID.DIZ", text) + '\0',
       ReadResult::kFound, text},
      {"only in a directory", level0Member("SUB\\FILE_ID.DIZ", text) + '\0',
       ReadResult::kNoDescription, ""},
      {"root one after a directory's",
       level0Member("SUB\\FILE_ID.DIZ", other) + level0Member("FILE_ID.DIZ", text) + '\0',
       ReadResult::kFound, text},
      {"second one ignored",
       level0Member("FILE_ID.DIZ", text) + level0Member("FILE_ID.DIZ", other) + '\0',
       ReadResult::kFound, text},
      {"directory attribute first",
       level0Member("FILE_ID.DIZ", "", "-lh0-", 0x10) + level0Member("FILE_ID.DIZ", text),
       ReadResult::kNoDescription, ""},
      {"directory method", level0Member("FILE_ID.DIZ", "", "-lhd-"), ReadResult::kNoDescription,
       ""},
      {"volume label", level0Member("FILE_ID.DIZ", text, "-lh0-", 0x08),
       ReadResult::kNoDescription, ""},
      {"wrong CRC", level0Member("FILE_ID.DIZ", text, "-lh0-", 0x20, -1, 0x1234),
       ReadResult::kNoDescription, ""},
      {"unknown method", level0Member("FILE_ID.DIZ", text, "-lh9-"), ReadResult::kNoDescription,
       ""},
      {"PMarc method", level0Member("FILE_ID.DIZ", text, "-pm2-"), ReadResult::kNotThisFormat,
       ""},
      {"data cut short", truncated, ReadResult::kNoDescription, ""},
      {"stored shorter than its size",
       level0Member("FILE_ID.DIZ", text, "-lh0-", 0x20, 1000), ReadResult::kNoDescription, ""},
      {"bad header checksum", badChecksum, ReadResult::kNoDescription, ""},
      {"header size too small for its fields", shortHeader, ReadResult::kNoDescription, ""},
      {"bad header checksum, a good one after", badChecksum + level0Member("FILE_ID.DIZ", other),
       ReadResult::kNoDescription, ""},
      {"-lh5- claiming 4 GiB",
       renamedLevel0(diz.substr(0, 11) + std::string("\xff\xff\xff\xff", 4) + diz.substr(15),
                     "FILE_ID.DIZ"),
       ReadResult::kNoDescription, ""},
      {"-lh5- stream cut short",
       renamedLevel0(diz.substr(0, 7) + std::string("\x30\0\0\0", 4) + diz.substr(11, 24 + 0x30),
                     "FILE_ID.DIZ"),
       ReadResult::kNoDescription, ""},
      {"file cut short", diz.substr(0, diz.size() - 10), ReadResult::kNoDescription, ""},
      {"empty", "", ReadResult::kNotThisFormat, ""},
      {"a ZIP", std::string("PK\3\4", 4) + std::string(40, '\0'), ReadResult::kNotThisFormat, ""},
      {"a Unix symbolic link", fixture("lha_unix114i_h1_symlink.lzh"),
       ReadResult::kNoDescription, ""},
  };
  for (const Case& c : cases) {
    std::string out;
    EXPECT_EQ(description(c.archive, out), c.result) << c.what;
    if (c.result == ReadResult::kFound) {
      EXPECT_EQ(out, c.text) << c.what;
    }
  }
}

TEST(LhaReader, DamagedHeadersAndStreamsNeverGiveAWrongText) {
  // Every byte of each archive in turn made wrong: the reader either refuses it
  // or (a byte it does not read) still gives the true text.
  const std::string expected = fixture("FILE_ID.DIZ");
  for (const char* file : {"diz_lh5_h0.lzh", "diz_lh6_h1.lzh", "diz_lh7_h2.lzh"}) {
    const std::string archive = fixture(file);
    for (std::size_t i = 0; i < archive.size(); ++i) {
      for (std::uint8_t flip : {0x01, 0x80, 0xFF}) {
        std::string damaged = archive;
        damaged[i] = static_cast<char>(damaged[i] ^ flip);
        std::string out;
        if (description(damaged, out) == ReadResult::kFound) {
          EXPECT_EQ(out, expected) << file << " byte " << i;
        }
      }
    }
  }
}

}  // namespace
}  // namespace korvo::archives
