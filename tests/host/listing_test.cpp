#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "catalog/capture.h"
#include "catalog/list_entry.h"
#include "host/host_machine.h"
#include "support/temp_dir.h"

namespace korvo {
namespace {

// The host machine the catalogue runs on here (it keeps no state of its own).
dos::host::HostMachine machine;

using testing::TempDir;

class EntryWriter : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(machine.createFile("LIST.TXT", handle), dos::kOk);
    style.ruleLine = "<rule>\r\n";
    useList(false);
  }
  // The list goes on in the same file with the style as it stands now.
  void useList(bool pathLines) {
    list = std::make_unique<ListFile>(machine, handle, style, pathLines);
  }
  std::string write(const std::string& description, const dos::DirEntry& entry,
                    const std::string& fullName = "C:\\FILES\\GAME.ZIP") {
    const std::int64_t before = dir.read("LIST.TXT").size();
    writeListEntry(*list, entry, fullName, description, "FILE_ID.DIZ");
    list->flush();
    return dir.read("LIST.TXT").substr(static_cast<std::size_t>(before));
  }
  // The description lines of an entry: between the colour line and the rule.
  std::string lines(const std::string& description) {
    const std::string bytes = write(description, entry());
    const std::size_t start = bytes.find("\r\n") + 2 + 2;  // file line, colour line
    return bytes.substr(start, bytes.size() - start - 8);
  }
  static dos::DirEntry entry(const char* name = "GAME.ZIP", std::int64_t size = 1234,
                             std::uint32_t time = 0x1EE37393) {
    dos::DirEntry e;
    e.name = name;
    e.size = size;
    e.time = static_cast<dos::DosDateTime>(time);
    return e;
  }

  TempDir dir;
  dos::Handle handle = -1;
  ListStyle style;
  std::unique_ptr<ListFile> list;
};

std::string spaces(std::size_t n) { return std::string(n, ' '); }

TEST_F(EntryWriter, CentresTheWidestLineWithItsLineEndBytesCounted) {
  struct Case {
    std::string description, written;
  };
  const std::string line44(44, 'x');
  const std::string line45(45, 'y');
  const Case cases[] = {
      {std::string(kNoDescriptionText), spaces(26) + std::string(kNoDescriptionText) + "\r\n"},
      {"", spaces(39) + "\r\n"},
      {line44, spaces(17) + line44 + "\r\n"},
      {line45 + "\r\n" + line45 + "\r\n",
       spaces(16) + line45 + "\r\n" + spaces(16) + line45 + "\r\n" + spaces(16) + "\r\n"},
      // Widest 79, 80 and 81: no indentation.
      {std::string(78, 'a'), std::string(78, 'a') + "\r\n"},
      {std::string(79, 'a'), std::string(79, 'a') + "\r\n"},
      {std::string(80, 'a'), std::string(80, 'a') + "\r\n"},
      // Wider than the page: margin 0 instead of a negative one.
      {std::string(120, 'w') + "\r\nend", std::string(120, 'w') + "\r\nend\r\n"},
      // CR alone: each line ends with the CR and the next line's first byte.
      {"one\rtwo\rsix", spaces(38) + "one\rt" + spaces(38) + "wo\rs" + spaces(38) + "ix\r\n"},
      // LF alone: one line behind one margin.
      {"one\ntwo", spaces(36) + "one\ntwo\r\n"},
      // An end-of-file byte after the last line end is a line of its own.
      {"text\r\n\x1A", spaces(37) + "text\r\n" + spaces(37) + "\x1A\r\n"},
      // Escape bytes count like any other.
      {"\x1B[1mBold\x1B[0m", spaces(33) + "\x1B[1mBold\x1B[0m\r\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(lines(c.description), c.written) << c.description;
}

TEST_F(EntryWriter, AShortDescriptionAfterALongOneShowsOnlyItsOwnBytes) {
  EXPECT_EQ(lines(std::string(300, 'L') + "\r\n" + std::string(300, 'L')).size(), 604u);
  EXPECT_EQ(lines("short"), spaces(37) + "short\r\n");
}

TEST_F(EntryWriter, FileLineFieldsAndTheSizeFieldOfNulBytes) {
  struct Case {
    const char* name;
    std::int64_t size;
    std::string nameField, sizeField;
  };
  const Case cases[] = {
      {"A.ZIP", 0, "A.ZIP       ", std::string(10, '\0') + "0" + std::string(2, '\0')},
      {"ABCDEFGH.ZIP", 2147483647, "ABCDEFGH.ZIP",
       std::string(1, '\0') + "2147483647" + std::string(2, '\0')},
      {"BIG.ZIP", 3000000000LL, "BIG.ZIP     ",
       std::string(1, '\0') + "3000000000" + std::string(2, '\0')},
      {"HUGE.ZIP", 99999999999LL, "HUGE.ZIP    ", "99999999999" + std::string(2, '\0')},
  };
  for (const Case& c : cases) {
    const std::string bytes = write("d", entry(c.name, c.size));
    const std::string fileLine = " \xFE file: " + c.nameField + " size: " + c.sizeField +
                                 "bytes  date: 03.07.95  time: 14:28 \xFE\r\n\r\n";
    EXPECT_EQ(bytes.substr(0, fileLine.size()), fileLine) << c.name;
  }
  // A date in 2005 shows the year 05.
  const std::string bytes = write("d", entry("A.ZIP", 1, (25u << 25 | 1u << 21 | 2u << 16)));
  EXPECT_NE(bytes.find("date: 02.01.05  time: 00:00"), std::string::npos);
}

TEST_F(EntryWriter, PathLineWithSubdirectoriesIsFilledTo75VisibleCharacters) {
  useList(true);
  std::string bytes = write("d", entry(), "C:\\FILES\\GAME.ZIP");
  std::string pathLine = " \xFE path: C:\\FILES\\" + spaces(75 - 18) + " \xFE \r\n";
  EXPECT_EQ(bytes.substr(0, pathLine.size()), pathLine);
  // Without a directory part: the label, 66 fill spaces.
  bytes = write("d", entry(), "GAME.ZIP");
  pathLine = " \xFE path: " + spaces(66) + " \xFE \r\n";
  EXPECT_EQ(bytes.substr(0, pathLine.size()), pathLine);
  // With colours the fill does not count them: still 78 visible.
  style.ansi = true;
  style.colors.highlight = "\x1B[1;36m";
  style.colors.normal = "\x1B[0;36m";
  useList(true);
  bytes = write("d", entry(), "C:\\FILES\\GAME.ZIP");
  pathLine = " \xFE path: \x1B[1;36mC:\\FILES\\\x1B[0;36m" + spaces(75 - 18) + " \xFE \r\n";
  EXPECT_EQ(bytes.substr(0, pathLine.size()), pathLine);
  // /SUB:NO writes no path line.
  useList(false);
  bytes = write("d", entry());
  EXPECT_TRUE(bytes.starts_with(" \xFE file: ")) << bytes;
}

TEST_F(EntryWriter, DeletesTheDescriptionFileAndEndsWithTheRule) {
  dir.write("FILE_ID.DIZ", "x");
  const std::string bytes = write("d", entry());
  EXPECT_FALSE(dir.exists("FILE_ID.DIZ"));
  EXPECT_TRUE(bytes.ends_with("d\r\n<rule>\r\n"));
}

TEST(EntryWriterDeathTest, AShortWriteEndsTheRunWith101) {
  TempDir dir;
  dos::Handle handle = -1;
  ASSERT_EQ(machine.createFile("C:\\DEV\\FULL", handle), dos::kOk);
  auto list = std::make_unique<ListFile>(machine, handle, ListStyle{}, false);
  dos::DirEntry entry;
  entry.name = "A.ZIP";
  // The entry's bytes fail at the latest when they leave the buffer.
  EXPECT_EXIT(
      {
        writeListEntry(*list, entry, "A.ZIP", "", "");
        list->flush();
      },
      ::testing::ExitedWithCode(101), "");
}

}  // namespace
}  // namespace korvo
