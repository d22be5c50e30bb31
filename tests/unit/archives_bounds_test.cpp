// The work an archive may cost, the stop a run may ask for, and reads that
// fail: hostile archives made here byte by byte, genuine ones from tests/data.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "archives/arc.h"
#include "archives/arj.h"
#include "archives/hyper.h"
#include "archives/lha.h"
#include "archives/rar_old.h"
#include "archives/rar_unpack20.h"
#include "archives/source.h"
#include "archives/zip.h"
#include "archives/zoo.h"
#include "fixtures.h"

namespace korvo::archives {
namespace {

// An archive in memory that counts the reads that reach it, and fails one of
// them (and every later one) the way a disk or the allocator may, or asks
// for a stop when it comes to it.
class ProbeSource final : public ArchiveSource {
 public:
  enum class Fault { kNone, kReadError, kNoMemory, kStop };

  explicit ProbeSource(std::string bytes) : bytes_(std::move(bytes)) { sizeBudget(bytes_.size()); }
  std::uint64_t size() const override { return bytes_.size(); }

  void failFrom(std::uint64_t read, Fault fault) {
    faultAt_ = read;
    fault_ = fault;
  }
  // The budget with its own stop flag, so that a stop asked for here stays here.
  void watchOwnStop() {
    stopBudget_ = ReadBudget(ReadBudget::allowanceFor(bytes_.size()), &stop_);
    useBudget(stopBudget_);
  }

  std::uint64_t reads = 0;
  std::uint64_t bytesRead = 0;

 protected:
  std::int64_t readBytes(std::uint64_t offset, void* buffer, std::size_t length) override {
    const std::uint64_t index = reads++;
    if (fault_ != Fault::kNone && index >= faultAt_) {
      if (fault_ == Fault::kReadError) {
        errno = EIO;
        return -1;
      }
      if (fault_ == Fault::kNoMemory) throw std::bad_alloc();
      stop_.store(true);
    }
    if (offset >= bytes_.size()) return 0;
    const std::size_t count = std::min<std::size_t>(length, bytes_.size() - offset);
    std::memcpy(buffer, bytes_.data() + offset, count);
    bytesRead += count;
    return static_cast<std::int64_t>(count);
  }

 private:
  std::string bytes_;
  Fault fault_ = Fault::kNone;
  std::uint64_t faultAt_ = 0;
  std::atomic<bool> stop_{false};
  ReadBudget stopBudget_;
};

void put16(std::string& to, std::size_t at, std::uint32_t v) {
  to[at] = static_cast<char>(v & 0xFF);
  to[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}
void put32(std::string& to, std::size_t at, std::uint32_t v) {
  put16(to, at, v & 0xFFFF);
  put16(to, at + 2, v >> 16);
}

// --- LHA: level-1 headers whose extended headers run through all the
// headers after them into one long chain, each header refused only at the
// chain's end (its packed size cannot hold the chain).
std::string lhaSharedChain(int headers, std::size_t chainBytes) {
  std::string file = "MZ";
  file.resize(64, '\0');
  constexpr std::size_t kHeader = 28;  // a one-letter name
  for (int i = 0; i < headers; ++i) {
    std::string h(kHeader, '\0');
    h[0] = static_cast<char>(kHeader - 2);
    h.replace(2, 5, "-lh0-");
    h[19] = 0x20;
    h[20] = 1;  // level
    h[21] = 1;
    h[22] = 'A';
    h[25] = 'M';
    // The first extended header spans the next basic header whole, whose last
    // two bytes are the next size again; the last one leads into the chain.
    put16(h, kHeader - 2, i + 1 < headers ? kHeader : 3);
    std::uint8_t sum = 0;
    for (std::size_t j = 2; j < kHeader; ++j) sum = static_cast<std::uint8_t>(sum + h[j]);
    h[1] = static_cast<char>(sum);
    file += h;
  }
  // Records of three bytes: an unknown type and the next record's size.
  for (std::size_t at = 0; at + 3 <= chainBytes; at += 3) {
    const bool last = at + 6 > chainBytes;
    file += std::string{'\x3F', last ? '\0' : '\x03', '\0'};
  }
  return file;
}

TEST(ReadBudget, LhaStubCandidatesSharingOneExtensionChainCostOneBudget) {
  const std::string hostile = lhaSharedChain(300, 240 * 1024);
  ProbeSource source(hostile);
  std::string description = "untouched";
  EXPECT_EQ(readLhaDescription(source, description), ReadResult::kNoDescription);
  EXPECT_EQ(description, "untouched");
  // Each candidate walked the chain three bytes a read: 25 million reads.
  EXPECT_LT(source.reads, 5000u);
  EXPECT_LE(source.bytesRead, ReadBudget::allowanceFor(hostile.size()));
  EXPECT_EQ(source.budget().end(), ReadBudget::End::kSpent);

  // A few such headers stay well inside the budget, and are turned down.
  ProbeSource few(lhaSharedChain(3, 30 * 1024));
  EXPECT_EQ(readLhaDescription(few, description), ReadResult::kNotThisFormat);
  EXPECT_LT(few.reads, 40u);
  EXPECT_EQ(few.budget().end(), ReadBudget::End::kNone);
}

// --- ARJ and ARC: a stub of nothing but marks that pass the first look.
TEST(ReadBudget, StubsFullOfMarksAreSearchedWithoutAReadPerMark) {
  struct Case {
    const char* format;
    std::string mark;
    ReadResult (*read)(ArchiveSource&, std::string&);
  } cases[] = {
      // A basic header size of 30 at every mark: each needs its CRC looked at.
      {"ARJ", std::string("\x60\xEA\x1E\x00", 4), readArjDescription},
      {"ARC", std::string("\x1A"), readArcDescription},
      {"Zoo", std::string("\xDC\xA7\xC4\xFD", 4), readZooDescription},
  };
  for (const Case& c : cases) {
    std::string file = "MZ";
    while (file.size() < 256 * 1024) file += c.mark;
    ProbeSource source(file);
    std::string description;
    EXPECT_EQ(c.read(source, description), ReadResult::kNotThisFormat) << c.format;
    // Reads for the stub's blocks (64 KiB each) and a few candidates, not one per mark.
    EXPECT_LT(source.reads, 32u) << c.format;
  }
}

// --- RAR 2.0 streams that decode to a great deal from a few bytes: one
// literal, one match of 258 bytes at distance 1, and then "the last match
// again" (two bits) as often as wanted.
class BitWriter {
 public:
  void put(std::uint32_t value, int count) {
    for (int i = count - 1; i >= 0; --i) {
      if (used_ == 0) bytes.push_back('\0');
      if ((value >> i) & 1) bytes.back() = static_cast<char>(bytes.back() | (0x80 >> used_));
      used_ = (used_ + 1) & 7;
    }
  }
  std::string bytes;

 private:
  int used_ = 0;
};

void writeRar20Codes(BitWriter& out) {
  out.put(0, 1);  // no audio block
  out.put(0, 1);  // lengths anew
  // The code of the code lengths: symbols 0, 1, 2, 17 and 18 of three bits.
  for (int symbol = 0; symbol < 19; ++symbol)
    out.put(symbol <= 2 || symbol == 17 || symbol == 18 ? 3 : 0, 4);
  const auto zeros = [&](int n) {
    while (n >= 11) {
      const int run = std::min(n, 138);
      out.put(4, 3);  // symbol 18
      out.put(static_cast<std::uint32_t>(run - 11), 7);
      n -= run;
    }
    if (n >= 3) {
      out.put(3, 3);  // symbol 17
      out.put(static_cast<std::uint32_t>(n - 3), 3);
      n = 0;
    }
    for (; n > 0; --n) out.put(0, 3);
  };
  // Main code: 'A' (1 bit "0"), 256 the last match again ("10"), 297 the
  // longest match ("11"); distance code: slot 0 (distance 1), "0".
  zeros(65);
  out.put(1, 3);
  zeros(190);
  out.put(2, 3);
  zeros(40);
  out.put(2, 3);
  out.put(1, 3);
  zeros(48 - 1 + 28);
}

// A member's packed bytes yielding at least `produce` bytes; `first` sends
// the codes and the first match, a solid member goes on with them.
std::string rar20Stream(std::uint64_t produce, bool first) {
  BitWriter out;
  std::uint64_t made = 0;
  if (first) {
    writeRar20Codes(out);
    out.put(0, 1);    // 'A'
    out.put(3, 2);    // match, length slot 27 ...
    out.put(31, 5);   // ... 224 + 3 + 31 = 258 bytes
    out.put(0, 1);    // distance 1
    made = 259;
  }
  for (; made < produce; made += 258) out.put(2, 2);
  out.bytes.append(2, '\0');
  return out.bytes;
}

std::string rarFile(const std::string& name, const std::string& packed,
                    std::uint32_t originalSize, bool solid, std::uint8_t version = 20,
                    std::uint32_t crc = 0) {
  std::string h(32, '\0');
  h[2] = 0x74;
  put16(h, 3, 0x8000 | (solid ? 0x0010 : 0));
  put16(h, 5, static_cast<std::uint32_t>(32 + name.size()));
  put32(h, 7, static_cast<std::uint32_t>(packed.size()));
  put32(h, 11, originalSize);
  put32(h, 16, crc);
  h[24] = static_cast<char>(version);
  h[25] = 0x33;
  put16(h, 26, static_cast<std::uint32_t>(name.size()));
  put32(h, 28, 0x20);
  h += name;
  put16(h, 0, crc32Of(h.data() + 2, h.size() - 2) & 0xFFFF);
  return h + packed;
}

const std::string kRarMain = std::string("Rar!\x1A\x07\x00", 7) + std::string("\0\0\x73\0\0\x0D\0", 7) +
                             std::string(6, '\0');

// Solid members of `memberSize` each before the description; with `later`,
// a member of RAR 2.9 stands before it, which the old reader leaves to
// libarchive only when it comes to it.
std::string rarSolidChain(int members, std::uint32_t memberSize, bool later,
                          const std::string& text) {
  std::string chain;
  for (int i = 0; i < members; ++i)
    chain += rarFile("PART" + std::to_string(i), rar20Stream(memberSize, i == 0), memberSize, i > 0);
  if (later) chain += rarFile("LATER.TXT", rar20Stream(1024, false), 1024, true, 29);
  chain += rarFile("FILE_ID.DIZ", rar20Stream(text.size(), false),
                   static_cast<std::uint32_t>(text.size()), true, 20,
                   crc32Of(text.data(), text.size()));
  return chain;
}

TEST(ReadBudget, RarSignaturesSharingOneSolidChainDecodeItOnce) {
  const std::string text(100, 'A');
  // A sound archive: one solid member before the description.
  {
    ProbeSource source(kRarMain + rarSolidChain(1, 64 * 1024, false, text));
    std::string description;
    ASSERT_EQ(readOldRarDescription(source, description), ReadResult::kFound);
    EXPECT_EQ(description, text);
  }
  // Eight signatures behind a stub, each with a block that jumps to the one
  // chain: 56 MiB to decode for each before the member of RAR 2.9 ends it.
  std::string file = "MZ";
  file.resize(64, '\0');
  constexpr std::size_t kStart = 7 + 13 + 11;
  const std::size_t chainAt = file.size() + 8 * kStart;
  for (int i = 0; i < 8; ++i) {
    const std::size_t at = file.size();
    std::string jump(11, '\0');
    jump[2] = 0x7A;
    put16(jump, 3, 0x8000);
    put16(jump, 5, 11);
    put32(jump, 7, static_cast<std::uint32_t>(chainAt - (at + kStart)));
    file += kRarMain + jump;
  }
  file += rarSolidChain(7, 8u << 20, true, text);
  ProbeSource source(file);
  std::string description;
  // Once the budget is spent the archive has no description: it is not left
  // to libarchive to decode once more.
  EXPECT_EQ(readOldRarDescription(source, description), ReadResult::kNoDescription);
  EXPECT_EQ(source.budget().end(), ReadBudget::End::kSpent);
  EXPECT_LE(source.budget().spent(), ReadBudget::allowanceFor(file.size()));
}

TEST(ReadBudget, RarDecodingStopsWhenAStopIsRequested) {
  const std::string packed = rar20Stream(64u << 20, true);
  std::atomic<bool> stop{false};
  ReadBudget budget(ReadBudget::kCeiling, &stop);
  Rar20Decoder decoder;
  decoder.watch(&budget);
  std::string out;
  ASSERT_TRUE(decoder.decodeMember(testing::bytesOf(packed), 1u << 20, 16, out, false));
  EXPECT_EQ(out, std::string(16, 'A'));
  stop = true;
  out.clear();
  EXPECT_FALSE(decoder.decodeMember(testing::bytesOf(packed), 64u << 20, 16, out, false));
  EXPECT_EQ(budget.end(), ReadBudget::End::kStopped);
}

TEST(ReadBudget, AllowanceGrowsWithTheArchiveUpToTheCeiling) {
  EXPECT_EQ(ReadBudget::allowanceFor(0), ReadBudget::kFloor);
  EXPECT_EQ(ReadBudget::allowanceFor(1024), ReadBudget::kFloor + 64 * 1024);
  EXPECT_EQ(ReadBudget::allowanceFor(1ull << 40), ReadBudget::kCeiling);
  ReadBudget budget(100);
  EXPECT_TRUE(budget.spend(60));
  EXPECT_FALSE(budget.spend(41));
  EXPECT_FALSE(budget.spend(1));  // spent stays spent
  EXPECT_EQ(budget.end(), ReadBudget::End::kSpent);
}

// --- Reads that fail: genuine archives of every reader, each read in turn
// made to fail. The description is then never "none": the read failed.
struct Genuine {
  const char* path;
  ReadResult (*read)(ArchiveSource&, std::string&);
};

std::string renamedArc(std::string archive) {
  archive.replace(2, 13, std::string("FILE_ID.DIZ\0\0", 13));
  return archive;
}
std::string renamedZoo(std::string archive) {
  const std::size_t first = static_cast<std::uint8_t>(archive[24]) |
                            static_cast<std::size_t>(static_cast<std::uint8_t>(archive[25])) << 8;
  archive.replace(first + 38, 13, std::string("FILE_ID.DIZ\0\0", 13));
  return archive;
}

ReadResult anyZipMember(ArchiveSource& source, std::string& out) {
  return readZipMember(source, [](std::string_view) { return true; }, out);
}
ReadResult anyRegularLhaMember(ArchiveSource& source, std::string& out) {
  return readLhaMember(source, [](const LhaMember& member) { return member.regular; }, out);
}

TEST(ReadFailures, AFailedReadOrAllocationIsAFailureNeverNoDescription) {
  const Genuine genuine[] = {
      {"zip/infozip-deflated.zip", anyZipMember},
      {"lzh/diz_lh5_h0.lzh", readLhaDescription},
      {"lzh/diz_lh6_h1.lzh", readLhaDescription},
      {"lzh/lha213_sfx.exe", anyRegularLhaMember},
      {"arj/diz_m1.arj", readArjDescription},
      {"arc/arc521_crunched.arc", readArcDescription},
      {"zoo/default.zoo", readZooDescription},
      {"hyper/comp.hyp", readHyperDescription},
      {"rar/acid70_diz.rar", readOldRarDescription},
  };
  for (const Genuine& g : genuine) {
    std::string bytes = testing::dataFile(g.path);
    if (std::string_view(g.path).starts_with("arc/")) bytes = renamedArc(bytes);
    if (std::string_view(g.path).starts_with("zoo/")) bytes = renamedZoo(bytes);
    ProbeSource sound(bytes);
    std::string expected;
    ASSERT_EQ(g.read(sound, expected), ReadResult::kFound) << g.path;
    for (std::uint64_t at = 0; at < sound.reads; ++at) {
      for (const auto fault : {ProbeSource::Fault::kReadError, ProbeSource::Fault::kNoMemory,
                               ProbeSource::Fault::kStop}) {
        ProbeSource source(bytes);
        source.watchOwnStop();
        source.failFrom(at, fault);
        std::string description;
        const ReadResult result = g.read(source, description);
        const std::string where = std::string(g.path) + " read " + std::to_string(at) +
                                  " fault " + std::to_string(static_cast<int>(fault));
        if (result == ReadResult::kFound) {
          // A read the description did not need.
          EXPECT_EQ(description, expected) << where;
          continue;
        }
        ASSERT_EQ(result, ReadResult::kFailed) << where;
        switch (fault) {
          case ProbeSource::Fault::kReadError:
            EXPECT_EQ(source.budget().end(), ReadBudget::End::kReadError) << where;
            EXPECT_EQ(source.budget().hostError(), EIO) << where;
            break;
          case ProbeSource::Fault::kNoMemory:
            EXPECT_EQ(source.budget().end(), ReadBudget::End::kOutOfMemory) << where;
            break;
          default:
            EXPECT_EQ(source.budget().end(), ReadBudget::End::kStopped) << where;
            // The read that saw the stop asked for was the last.
            EXPECT_EQ(source.reads, at + 1) << where;
            break;
        }
      }
    }
  }
}

TEST(ReadFailures, AStopRequestedBeforeTheReadEndsItAtOnce) {
  const std::string bytes = testing::dataFile("lzh/diz_lh5_h0.lzh");
  requestStop();
  ProbeSource source(bytes);
  std::string description;
  const ReadResult result = readLhaDescription(source, description);
  clearStopRequest();
  EXPECT_EQ(result, ReadResult::kFailed);
  EXPECT_EQ(source.reads, 0u);
  EXPECT_EQ(source.budget().end(), ReadBudget::End::kStopped);
}

}  // namespace
}  // namespace korvo::archives
