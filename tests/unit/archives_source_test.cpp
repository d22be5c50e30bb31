#include "archives/source.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace korvo::archives {
namespace {

TEST(ArchiveSource, DescriptionNameIsRootLevelAnyCase) {
  struct Case {
    const char* name;
    bool expected;
  } cases[] = {
      {"FILE_ID.DIZ", true}, {"file_id.diz", true}, {"File_Id.Diz", true},
      {"SUB/FILE_ID.DIZ", false}, {"SUB\\FILE_ID.DIZ", false}, {"FILE_ID.DIZ ", false},
      {"FILE_ID.DI", false}, {"", false},
  };
  // Letter case is ignored, but a trailing space or either kind of slash rules a name out.
  for (const Case& c : cases) EXPECT_EQ(isRootDescriptionName(c.name), c.expected) << c.name;
}

TEST(ArchiveSource, ChecksumsMatchTheirCheckValues) {
  // The check values of the catalogue of CRCs for "123456789".
  EXPECT_EQ(crc32Of("123456789", 9), 0xCBF43926u);
  EXPECT_EQ(crc16Of("123456789", 9), 0xBB3D);
  // Passing an earlier result as the seed continues the CRC across pieces.
  EXPECT_EQ(crc32Of("56789", 5, crc32Of("1234", 4)), 0xCBF43926u);
}

TEST(ArchiveSource, ReadsAreShortOnlyAtTheEnd) {
  MemorySource source(std::string_view("abcdef"));
  std::vector<std::uint8_t> bytes;
  // Six bytes less an offset of 4 leaves two.
  ASSERT_TRUE(source.readSome(4, 10, bytes));
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "ef");
  char two[2];
  EXPECT_TRUE(source.readExact(0, two, 2));
  EXPECT_FALSE(source.readExact(5, two, 2));
  // Position 0 now means byte 2 of the source beneath.
  OffsetSource behind(source, 2);
  EXPECT_EQ(behind.size(), 4u);
  ASSERT_TRUE(behind.readExact(0, two, 2));
  EXPECT_EQ(std::string(two, 2), "cd");
}

// The one stub search: where it looks, what it counts and when it stops.
TEST(StubSearch, FindsEachMarkWhollyInTheFirstTwoMebibytesAcrossBlocks) {
  std::string file(3 * 1024 * 1024, '\0');
  const std::uint64_t end = kStubSearch;
  // At offset 0 (the direct read's), at the first offset searched, across the
  // first blocks' border, in the bytes the blocks share (seen once), wholly
  // and not wholly before the end, and past it.
  for (const std::uint64_t at : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{65536},
                                 std::uint64_t{65600}, end - 3, end - 1, end + 100})
    file.replace(at, 2, "KV");
  MemorySource source(file);
  std::vector<std::uint64_t> seen;
  std::vector<std::size_t> inView;
  const ReadResult result = searchBehindStub(
      source, {"KV", 300, 8},
      [&](std::uint64_t at, std::span<const std::uint8_t> here) -> std::optional<ReadResult> {
        seen.push_back(at);
        inView.push_back(here.size());
        EXPECT_EQ(here[0], 'K');
        EXPECT_EQ(here[1], 'V');
        return std::nullopt;
      });
  EXPECT_EQ(result, ReadResult::kNotThisFormat);
  EXPECT_EQ(seen, (std::vector<std::uint64_t>{1, 65536, 65600, end - 3}));
  // The lookahead in view, short only where the searched span ends.
  ASSERT_EQ(inView.size(), 4u);
  for (int i = 0; i < 3; ++i) EXPECT_GE(inView[i], 300u) << seen[i];
  EXPECT_EQ(inView[3], 3u);
  EXPECT_LT(source.budget().reads(), 40u);
}

TEST(StubSearch, CountsOnlyCandidatesReadInVainAndStopsAtTheFirstAnswer) {
  std::string file(4000, '.');
  for (std::size_t at = 100; at < 1000; at += 100) file[at] = '#';
  struct Case {
    const char* name;
    std::vector<std::optional<ReadResult>> answers;  // for the marks in turn; then nullopt
    int mostTried;
    ReadResult expected;
    std::size_t calls;
  } cases[] = {
      {"in vain until the most tried",
       {ReadResult::kNotThisFormat},
       3,
       ReadResult::kNotThisFormat,
       3},
      {"no candidates count nothing",
       {std::nullopt, std::nullopt, ReadResult::kNotThisFormat, ReadResult::kFound},
       2,
       ReadResult::kFound,
       4},
      {"an answer ends the search",
       {std::nullopt, ReadResult::kNoDescription},
       8,
       ReadResult::kNoDescription,
       2},
      {"every mark turned down", {std::nullopt}, 1, ReadResult::kNotThisFormat, 9},
  };
  for (const Case& c : cases) {
    MemorySource source(file);
    std::size_t calls = 0;
    const ReadResult result = searchBehindStub(
        source, {"#", 1, c.mostTried},
        [&](std::uint64_t at, std::span<const std::uint8_t>) -> std::optional<ReadResult> {
          EXPECT_EQ(at, 100 * (calls + 1)) << c.name;
          const std::size_t turn = calls++;
          if (turn < c.answers.size()) return c.answers[turn];
          return c.answers.size() == 1 ? c.answers[0] : std::nullopt;
        });
    EXPECT_EQ(result, c.expected) << c.name;
    EXPECT_EQ(calls, c.calls) << c.name;
  }
}

TEST(StubSearch, EndsOnceTheArchivesBudgetIsOver) {
  std::string file(200 * 1024, '\0');
  for (std::size_t at = 1000; at < file.size(); at += 1000) file[at] = '#';
  MemorySource source(file);
  // Room for the first block's read and a little checking, no more.
  ReadBudget budget(ReadBudget::kReadCost + 70 * 1024);
  source.useBudget(budget);
  int calls = 0;
  const ReadResult result = searchBehindStub(
      source, {"#", 1, 1000},
      [&](std::uint64_t, std::span<const std::uint8_t>) -> std::optional<ReadResult> {
        ++calls;
        source.spend(3000);  // a candidate's own checking
        return ReadResult::kNotThisFormat;
      });
  EXPECT_EQ(result, ReadResult::kNotThisFormat);
  EXPECT_EQ(budget.end(), ReadBudget::End::kSpent);
  EXPECT_EQ(settledResult(budget, result), ReadResult::kNoDescription);
  // 70 KiB less the block's 64 KiB leaves room for two candidates' checking.
  EXPECT_EQ(calls, 3);
}

}  // namespace
}  // namespace korvo::archives
