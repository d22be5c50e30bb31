// The list file: the bytes of an entry over each DOS machine; over the
// in-memory one the header written over its reserved area with the creation
// time of its clock, the trailer, and the short writes.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "base/version.h"
#include "catalog/list_entry.h"
#include "catalog/list_header.h"
#include "fake_dos.h"
#include "test_machines.h"

namespace korvo {
namespace {

using testing::MachineKind;
using testing::packedTime;

std::string spaces(std::size_t n) { return std::string(n, ' '); }

const std::string kFrame = std::string(79, '\xCD') + "\r\n";
const std::string kRule = std::string(79, '\xC4') + "\r\n";

dos::DirEntry entryOf(const char* name = "GAME.ZIP", std::int64_t size = 1234,
                      DosDateTime time = packedTime(1995, 7, 3, 14, 28)) {
  dos::DirEntry e;
  e.name = name;
  e.size = size;
  e.time = time;
  return e;
}

// A list file in the current directory of a DOS machine, written through
// ListFile; the work directory's description beside it in WORK.
class ListBase : public ::testing::Test {
 protected:
  void start(MachineKind kind) {
    list.reset();
    area.reset();  // the last area's current directory given back first
    area = testing::makeTestMachine(kind);
    area->makeDir("WORK");
    ASSERT_EQ(machine().createFile("LIST.TXT", handle), kOk);
    style = buildColorsAndLines(false);
    useList(false);
  }
  dos::Machine& machine() { return area->machine(); }
  // The list goes on in the same file with the style as it stands now.
  void useList(bool pathLines) {
    if (list) list->flush();
    list = std::make_unique<ListFile>(machine(), handle, style, pathLines);
  }
  std::string bytes() { return area->read("LIST.TXT"); }
  // The bytes one entry adds.
  // With `formatted`, the description lines made ahead are handed over.
  std::string write(const std::string& description, const dos::DirEntry& entry = entryOf(),
                    const std::string& fullName = "C:\\FILES\\GAME.ZIP",
                    std::string_view formatted = {}) {
    const std::size_t before = bytes().size();
    writeListEntry(*list, entry, fullName, description, kDescription, false, formatted);
    list->flush();
    return bytes().substr(before);
  }
  // The description lines of an entry: between the colour line and the rule.
  // The lines made ahead (formatDescription) are the same, and so is the
  // entry written with them.
  std::string lines(const std::string& description) {
    const std::string entry = write(description);
    const std::size_t start = entry.find("\r\n") + 2 + 2;  // file line, colour line
    const std::string written = entry.substr(start, entry.size() - start - kRule.size());
    std::string made;
    formatDescription(description, made);
    EXPECT_EQ(made, written);
    EXPECT_EQ(written, byteByByte(description));
    EXPECT_EQ(write(description, entryOf(), "C:\\FILES\\GAME.ZIP", made), entry);
    return written;
  }

  // The rule itself, one byte at a time: the description, then CR LF, a line
  // ended by the byte after each CR, each line behind the margin.
  static std::string byteByByte(std::string_view description) {
    const std::size_t described = description.size();
    const auto byteAt = [&](std::size_t i) {
      return i < described ? description[i] : i == described ? '\r' : '\n';
    };
    const auto margin = static_cast<std::size_t>(descriptionMargin(description));
    std::string out;
    bool lineStart = true;
    for (std::size_t i = 0; i < described + 2; ++i) {
      if (lineStart) out.append(margin, ' ');
      out.push_back(byteAt(i));
      lineStart = i > 0 && byteAt(i - 1) == '\r';
    }
    return out;
  }

  static constexpr const char* kDescription = "WORK\\FILE_ID.DIZ";
  std::unique_ptr<testing::TestMachine> area;
  dos::Handle handle = -1;
  ListStyle style;
  std::unique_ptr<ListFile> list;
};

// What every DOS machine must do alike.
class List : public ListBase, public ::testing::WithParamInterface<MachineKind> {
 protected:
  void SetUp() override { start(GetParam()); }
};

// What only the in-memory machine can stage: its clock, a full disk, a run
// that ends.
class ListInMemory : public ListBase {
 protected:
  void SetUp() override { start(MachineKind::kInMemory); }
  testing::FakeDos& fake() { return *area->inMemory(); }
};

TEST_P(List, AnEntryIsItsFileLineColourLineCentredDescriptionAndRule) {
  const std::string entry = write("Great Game v1.0\r\nFor DOS\r\n");
  EXPECT_EQ(entry, " \xFE file: GAME.ZIP     size: " + std::string(7, '\0') + "1234" +
                       std::string(2, '\0') +
                       "bytes  date: 03.07.95  time: 14:28 \xFE\r\n"
                       "\r\n" +
                       spaces(32) + "Great Game v1.0\r\n" + spaces(32) + "For DOS\r\n" +
                       spaces(32) + "\r\n" + kRule);
}

TEST_P(List, CentresTheWidestLineWithItsLineEndBytesCounted) {
  struct Case {
    std::string description, written;
  };
  const std::string line45(45, 'y');
  const Case cases[] = {
      {std::string(kNoDescriptionText), spaces(26) + std::string(kNoDescriptionText) + "\r\n"},
      {"", spaces(39) + "\r\n"},
      {std::string(44, 'x'), spaces(17) + std::string(44, 'x') + "\r\n"},
      {line45 + "\r\n" + line45 + "\r\n",
       spaces(16) + line45 + "\r\n" + spaces(16) + line45 + "\r\n" + spaces(16) + "\r\n"},
      // Widest 79 and more: no indentation, never a negative margin.
      {std::string(78, 'a'), std::string(78, 'a') + "\r\n"},
      {std::string(79, 'a'), std::string(79, 'a') + "\r\n"},
      {std::string(80, 'a'), std::string(80, 'a') + "\r\n"},
      {std::string(120, 'w') + "\r\nend", std::string(120, 'w') + "\r\nend\r\n"},
      // CR alone: each line ends with the CR and the next line's first byte.
      {"one\rtwo\rsix", spaces(38) + "one\rt" + spaces(38) + "wo\rs" + spaces(38) + "ix\r\n"},
      // Two CRs together: the second is the byte after the first and ends the
      // next line at its own next byte.
      {"a\r\rb", spaces(39) + "a\r\r" + spaces(39) + "b" + spaces(39) + "\r\n"},
      // A CR at the end: the put CR ends its line, the LF is a line of its own.
      {"end\r", spaces(38) + "end\r\r" + spaces(38) + "\n"},
      // LF alone: one line behind one margin.
      {"one\ntwo", spaces(36) + "one\ntwo\r\n"},
      // An end-of-file byte after the last line end is a line of its own.
      {"text\r\n\x1A", spaces(37) + "text\r\n" + spaces(37) + "\x1A\r\n"},
      // Escape bytes count like any other.
      {"\x1B[1mBold\x1B[0m", spaces(33) + "\x1B[1mBold\x1B[0m\r\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(lines(c.description), c.written) << c.description;
  // The longest description read: 9,998 bytes and the CR LF in one line.
  EXPECT_EQ(lines(std::string(9998, 'z')), std::string(9998, 'z') + "\r\n");
  // A short description after a long one shows only its own bytes.
  EXPECT_EQ(lines(std::string(300, 'L') + "\r\n" + std::string(300, 'L')).size(), 604u);
  EXPECT_EQ(lines("short"), spaces(37) + "short\r\n");
}

TEST_P(List, FileLineFieldsAndTheSizeFieldOfNulBytes) {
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
    const std::string fileLine = " \xFE file: " + c.nameField + " size: " + c.sizeField +
                                 "bytes  date: 03.07.95  time: 14:28 \xFE\r\n\r\n";
    EXPECT_TRUE(write("d", entryOf(c.name, c.size)).starts_with(fileLine)) << c.name;
  }
  // 2005 shows as 05; 2050 has the top bit set and still shows true.
  EXPECT_NE(write("d", entryOf("A.ZIP", 1, packedTime(2005, 1, 2, 0, 0)))
                .find("date: 02.01.05  time: 00:00"),
            std::string::npos);
  EXPECT_NE(write("d", entryOf("A.ZIP", 1, packedTime(2050, 6, 1, 10, 0)))
                .find("date: 01.06.50  time: 10:00"),
            std::string::npos);
}

TEST_P(List, PathLineWithSubdirectoriesIsFilledTo75VisibleCharacters) {
  useList(true);
  EXPECT_TRUE(write("d").starts_with(" \xFE path: C:\\FILES\\" + spaces(75 - 18) + " \xFE \r\n"));
  // Without a directory part: the label, 66 fill spaces.
  EXPECT_TRUE(
      write("d", entryOf(), "GAME.ZIP").starts_with(" \xFE path: " + spaces(66) + " \xFE \r\n"));
  // With colours the fill does not count them.
  style = buildColorsAndLines(true);
  useList(true);
  EXPECT_TRUE(write("d").starts_with(" \xFE path: \x1B[1;36mC:\\FILES\\\x1B[0;36m" +
                                     spaces(75 - 18) + " \xFE \r\n"));
  // /SUB:NO writes no path line.
  style = buildColorsAndLines(false);
  useList(false);
  EXPECT_TRUE(write("d").starts_with(" \xFE file: "));
}

TEST_P(List, EachEntrysPathLineIsItsOwnDirectorysAsTheDirectoryChanges) {
  useList(true);
  const auto pathLine = [](const std::string& dir) {
    return " \xFE path: " + dir + spaces(66 - dir.size()) + " \xFE \r\n";
  };
  struct Case {
    const char* fullName;
    std::string dir;
  };
  const Case cases[] = {
      {"C:\\FILES\\A.ZIP", "C:\\FILES\\"},
      {"C:\\FILES\\B.ZIP", "C:\\FILES\\"},
      // Names whose directories share a beginning.
      {"C:\\FILES2\\C.ZIP", "C:\\FILES2\\"},
      {"C:\\FILE\\D.ZIP", "C:\\FILE\\"},
      {"C:\\FILES\\SUB\\E.ZIP", "C:\\FILES\\SUB\\"},
      {"C:\\FILES\\F.ZIP", "C:\\FILES\\"},
      // The same directory in other letters shows upper case; no directory part.
      {"c:\\files\\g.zip", "C:\\FILES\\"},
      {"GAME.ZIP", ""},
      {"C:GAME.ZIP", "C:"},
      {"C:\\FILES\\H.ZIP", "C:\\FILES\\"},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(write("d", entryOf(), c.fullName).starts_with(pathLine(c.dir))) << c.fullName;
  }
}

TEST_P(List, TheEntryDeletesTheWorkDirsDescription) {
  area->write(kDescription, "x");
  EXPECT_TRUE(write("d").ends_with("d\r\n" + kRule));
  EXPECT_FALSE(area->isFile(kDescription));
  // A read-only one counts as absent (it does not open for writing) and stays.
  area->write(kDescription, "x", true);
  write("d");
  EXPECT_TRUE(area->isFile(kDescription));
  ASSERT_EQ(machine().setAttributes(kDescription, 0), kOk);
  // Read by the capture: deleted directly.
  area->write(kDescription, "x");
  writeListEntry(*list, entryOf(), "GAME.ZIP", "d", kDescription, true);
  EXPECT_FALSE(area->isFile(kDescription));
  EXPECT_EQ(area->openFiles(), 1u);  // the list's own
}

INSTANTIATE_TEST_SUITE_P(EachMachine, List, testing::kEachMachine, testing::machineParamName);

// Every description of up to six bytes of text, CR and LF: the lines written
// one by one are the lines made ahead, and the rule's byte by byte.
TEST_F(ListInMemory, DescriptionLinesOfEveryMixOfCrAndLfAreTheLinesMadeAhead) {
  std::string description;
  const auto each = [&](auto&& self, std::size_t length) -> void {
    lines(description);
    if (length == 6) return;
    for (const char byte : {'a', '\r', '\n'}) {
      description.push_back(byte);
      self(self, length + 1);
      description.pop_back();
    }
  };
  each(each, 0);
}

TEST_F(ListInMemory, ADescriptionReadAndGoneEndsTheRunWithItsError) {
  try {
    writeListEntry(*list, entryOf(), "GAME.ZIP", "d", kDescription, true);
    FAIL() << "the run went on";
  } catch (const testing::ProgramEnded& ended) {
    EXPECT_EQ(ended.code, kFileNotFound);
  }
}

TEST_F(ListInMemory, AShortWriteOfAnEntryEndsTheRunWith101) {
  fake().diskFree = 50;
  writeListEntry(*list, entryOf(), "GAME.ZIP", "d", "");
  try {
    list->flush();  // the entry's bytes fail when they leave the buffer
    FAIL() << "the run went on";
  } catch (const testing::ProgramEnded& ended) {
    EXPECT_EQ(ended.code, 101);
  }
  EXPECT_EQ(fake().console, "Abbruch: Fehler 101!\n");
}

// The plain header as it must stand, with line 7 as given.
std::string plainHeader(const std::string& count, const std::string& size,
                        const std::string& period, const std::string& searchSpec,
                        const std::string& created) {
  std::string header = kFrame;
  header +=
      std::string(" \xC4\xCD This list was generated by Korvo v") + kVersion + " \xCD\xC4\r\n\r\n";
  header += " total archives   : " + count + "\r\n";
  header += " total size       : " + size + " MB\r\n";
  header += " files period     : " + period + "\r\n";
  header += " scanning for     : " + searchSpec + "\r\n";
  header += " list created     : " + created + "\r\n";
  header += kFrame;
  for (std::size_t p = header.size(); p < 810; ++p) {
    header += p % 81 == 79 ? '\r' : p % 81 == 80 ? '\n' : '\0';
  }
  return header;
}

TEST_F(ListInMemory, AWholeListIsItsHeaderOverTheReservedAreaTheEntriesAndTheTrailer) {
  reserveHeaderArea(*list);
  ASSERT_EQ(bytes().size(), 810u);
  RunTotals totals;
  const dos::DirEntry demo = entryOf("DEMO.ARJ", 3, packedTime(1995, 7, 3, 14, 28));
  const dos::DirEntry inner = entryOf("INNER.ZIP", 1234567, packedTime(2005, 1, 2, 0, 0));
  useList(true);
  write("A demo", demo, "C:\\FILES\\DEMO.ARJ");
  addToTotals(totals, demo);
  write("Inner disk", inner, "C:\\FILES\\SUB\\INNER.ZIP");
  addToTotals(totals, inner);
  const std::string entries = bytes().substr(810);
  fake().setClock({2026, 12, 20, 0}, {9, 5, 59, 99});
  writeListHeader(*list, totals, "FILES\\*.*");
  finishListFile(*list);
  EXPECT_EQ(bytes(),
            plainHeader("2", "1.21", "03.07.95 - 02.01.05", "FILES\\*.*", "20.12.2026, 09:05") +
                entries + "\r\n");
  EXPECT_EQ(fake().openHandles(), 0u);
  EXPECT_FALSE(list->writeShort());
}

TEST_F(ListInMemory, HeaderFiguresAndTheClockReadTimeFirst) {
  struct Case {
    std::int64_t totalBytes;
    const char* size;
  };
  // Whole kilobytes / 1000, tenths of them rounded half away from zero.
  const Case cases[] = {{0, "0.00"},           {1024 * 5 - 1, "0.00"}, {1024 * 5, "0.01"},
                        {1024 * 1215, "1.22"}, {1024 * 1214, "1.21"},  {3000000000LL, "2929.69"}};
  for (const Case& c : cases) {
    SetUp();
    RunTotals totals;
    totals.totalBytes = c.totalBytes;
    // Read just before midnight: the time first, then the date of the next day.
    fake().setClock({1999, 12, 31, 5}, {23, 59, 59, 99});
    fake().tickPerRead = 1;
    reserveHeaderArea(*list);
    writeListHeader(*list, totals, "*.ZIP");
    list->close();
    // No archives: the totals' starting dates, as DOS shows them.
    EXPECT_EQ(bytes(),
              plainHeader("0", c.size, "31.15.43 - 00.00.44", "*.ZIP", "01.01.2000, 23:59"))
        << c.totalBytes;
  }
}

TEST_F(ListInMemory, ALongSearchSpecificationIsCutToKeepLineSixsLineEnd) {
  const std::string searchSpec(300, 's');
  writeListHeader(*list, RunTotals{}, ShortString(searchSpec));
  const std::string header = bytes();
  const std::string line = " scanning for     : " + searchSpec.substr(0, 233) + "\r\n";
  EXPECT_EQ(line.size(), 255u);
  EXPECT_NE(header.find(line + " list created"), std::string::npos);
  // With colours too, and the header still within the reserved area.
  SetUp();
  style = buildColorsAndLines(true);
  useList(false);
  writeListHeader(*list, RunTotals{}, ShortString(searchSpec));
  list->close();
  const std::string ansi = bytes();
  EXPECT_TRUE(ansi.starts_with(kAnsiColors.frame));
  EXPECT_LE(ansi.size(), 810u);
  const std::string ansiLine =
      " scanning for     : \x1B[1;36m" + searchSpec.substr(0, 219) + "\x1B[0;36m\r\n";
  EXPECT_EQ(ansiLine.size(), 255u);
  EXPECT_NE(ansi.find(ansiLine + " list created     : \x1B[1;36m03.07.1995, 14:28\x1B[0;36m\r\n"),
            std::string::npos);
}

TEST_F(ListInMemory, AShortHeaderWriteIsOnlyNoted) {
  reserveHeaderArea(*list);
  fake().diskFree = 100;
  writeListHeader(*list, RunTotals{}, "*.*");  // over the area: the disk takes 100 more
  finishListFile(*list);
  EXPECT_TRUE(list->writeShort());
  EXPECT_EQ(fake().exitCode, std::nullopt);
}

}  // namespace
}  // namespace korvo
