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

#include "archives/amgc.h"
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
#include "tests/support/hostile_archives.h"

namespace korvo::archives {
namespace {

namespace hostile = testing::hostile;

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

TEST(ReadBudget, LhaStubCandidatesSharingOneExtensionChainCostOneBudget) {
  const std::string file = hostile::lhaSharedChain(300, 240 * 1024);
  ProbeSource source(file);
  std::string description = "untouched";
  EXPECT_EQ(readLhaDescription(source, description), ReadResult::kNoDescription);
  EXPECT_EQ(description, "untouched");
  // Each candidate walked the chain three bytes a read: 25 million reads.
  EXPECT_LT(source.reads, 5000u);
  EXPECT_LE(source.bytesRead, ReadBudget::allowanceFor(file.size()));
  EXPECT_EQ(source.budget().end(), ReadBudget::End::kSpent);

  // A few such headers stay well inside the budget, and are turned down.
  ProbeSource few(hostile::lhaSharedChain(3, 30 * 1024));
  EXPECT_EQ(readLhaDescription(few, description), ReadResult::kNotThisFormat);
  EXPECT_LT(few.reads, 40u);
  EXPECT_EQ(few.budget().end(), ReadBudget::End::kNone);
}

// --- ARJ, ARC, Zoo and AMGC: a stub of nothing but marks that pass the first look.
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
      // Each mark's comment length points at another mark: its first member is looked for.
      {"AMGC", std::string("\xAD\x36\x22"), readAmgcDescription},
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

// Walks over archives of many tiny members or blocks, none the description:
// through a window, a read of the file serves many headers.
TEST(ReadBudget, WalksOverManySmallHeadersCostAReadForManyOfThem) {
  const auto repeated = [](std::string head, const std::string& unit) {
    while (head.size() < 256 * 1024) head += unit;
    return head;
  };
  std::string lhaMember(24, '\0');  // level 0, one-letter name, nothing stored
  lhaMember[0] = 22;
  lhaMember.replace(2, 5, "-lh0-");
  lhaMember[19] = 0x20;
  lhaMember[21] = 1;
  lhaMember[22] = 'A';
  std::uint8_t sum = 0;
  for (std::size_t j = 2; j < lhaMember.size(); ++j)
    sum = static_cast<std::uint8_t>(sum + lhaMember[j]);
  lhaMember[1] = static_cast<char>(sum);
  std::string arcMember(29, '\0');  // stored, empty
  arcMember[0] = 0x1A;
  arcMember[1] = 2;
  arcMember[2] = 'A';
  std::string hyperMember(23, '\0');
  hyperMember.replace(0, 3, "\x1AST");
  hyperMember[3] = 0x25;
  hyperMember[21] = 1;
  hyperMember[22] = 'A';
  struct Case {
    const char* format;
    std::string archive;
    ReadResult (*read)(ArchiveSource&, std::string&);
  } cases[] = {
      {"RAR", repeated(hostile::kRarMain, std::string("\0\0\x7A\0\0\x07\0", 7)),
       readOldRarDescription},
      {"LHA", repeated("", lhaMember), readLhaDescription},
      {"ARC", repeated("", arcMember), readArcDescription},
      {"Hyper", repeated("", hyperMember), readHyperDescription},
  };
  for (const Case& c : cases) {
    ProbeSource source(c.archive);
    std::string description;
    EXPECT_EQ(c.read(source, description), ReadResult::kNoDescription) << c.format;
    // Some 10,000 headers or more; a read of each was the old way.
    EXPECT_LT(source.reads, 40u) << c.format;
    EXPECT_EQ(source.budget().end(), ReadBudget::End::kNone) << c.format;
  }
}

TEST(ReadBudget, AWindowReadsWhatItsSourceReads) {
  std::string bytes(200000, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
  MemorySource plain(bytes);
  ProbeSource inner(bytes);
  ReadBudget roomy(ReadBudget::kCeiling * 16);  // more reads here than any archive's
  inner.useBudget(roomy);
  WindowSource window(inner);
  std::uint32_t x = 12345;
  const auto next = [&] { return x = x * 1103515245u + 12345u, x >> 8; };
  for (int i = 0; i < 3000; ++i) {
    // Near the last read, far off, at the end; short reads and blocks.
    const std::uint64_t offset = i % 5 == 0 ? bytes.size() - next() % 300 : next() % bytes.size();
    const std::size_t length = i % 7 == 0 ? 70000 + next() % 1000 : next() % 600;
    std::vector<char> a(length + 1, 'x'), b(length + 1, 'x');
    const std::int64_t expected = plain.readAt(offset, a.data(), length);
    ASSERT_EQ(window.readAt(offset, b.data(), length), expected) << offset << " " << length;
    ASSERT_EQ(a, b) << offset << " " << length;
  }
  EXPECT_LT(inner.reads, 3000u);
}

TEST(ReadBudget, RarSignaturesSharingOneSolidChainDecodeItOnce) {
  const std::string text(100, 'A');
  // A sound archive: one solid member before the description.
  {
    ProbeSource source(hostile::kRarMain + hostile::rarSolidChain(1, 64 * 1024, false, text));
    std::string description;
    ASSERT_EQ(readOldRarDescription(source, description), ReadResult::kFound);
    EXPECT_EQ(description, text);
  }
  // Eight signatures behind a stub, each with a block that jumps to the one
  // chain: 56 MiB to decode for each before the member of RAR 2.9 ends it.
  const std::string file = hostile::rarSignaturesSharingOneChain(8u << 20, text);
  ProbeSource source(file);
  std::string description;
  // Once the budget is spent the archive has no description: it is not left
  // to libarchive to decode once more.
  EXPECT_EQ(readOldRarDescription(source, description), ReadResult::kNoDescription);
  EXPECT_EQ(source.budget().end(), ReadBudget::End::kSpent);
  EXPECT_LE(source.budget().spent(), ReadBudget::allowanceFor(file.size()));
}

TEST(ReadBudget, RarDecodingStopsWhenAStopIsRequested) {
  const std::string packed = hostile::rar20Stream(64u << 20, true);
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
  return readZipMember(
      source, [](std::string_view) { return true; }, out);
}
ReadResult anyRegularLhaMember(ArchiveSource& source, std::string& out) {
  return readLhaMember(
      source, [](const LhaMember& member) { return member.regular; }, out);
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
        const std::string where = std::string(g.path) + " read " + std::to_string(at) + " fault " +
                                  std::to_string(static_cast<int>(fault));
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
