/*
 * Pins down the helpers the archive readers build on: the match for a description's name, the two
 * checksums, and reads at or past the end of a source.
 */
#include "archives/source.h"

#include <gtest/gtest.h>

#include <string>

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

}  // namespace
}  // namespace korvo::archives
