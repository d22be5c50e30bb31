/*
 * Round-trips lists through parseList: a GoldenList holds the expected fields, listBytes turns it
 * into file bytes, and expectFields compares what the reader makes of them. The refusal test goes
 * the other way, damaging a good list in one place at a time and expecting an exact message and
 * line number. Two smaller tests cover isoDate and descriptionLines, which work on fields already
 * read.
 */
#include <gtest/gtest.h>

#include "view/list_reader.h"
#include "view_golden_lists.h"

namespace korvo::view {
namespace {

using testing::centred;
using testing::GoldenEntry;
using testing::GoldenList;
using testing::listBytes;
using testing::sampleList;

// Fills the header fields only. The entries stay empty for the caller to add, and the creation
// time keeps the default of GoldenList. Count, figure and period must agree with the entries added
// later, because parseList checks the header against them.
GoldenList makeList(bool ansi, const char* count, const char* figure, const char* oldest,
                    const char* newest, const char* searchSpec) {
  GoldenList list;
  list.ansi = ansi;
  list.count = count;
  list.sizeFigure = figure;
  list.oldest = oldest;
  list.newest = newest;
  list.searchSpec = searchSpec;
  return list;
}

// Compares each parsed field with its golden text. A failed ASSERT leaves only this function, so
// the calling test goes on with its next case; the label tells the cases apart in the output.
void expectFields(const GoldenList& golden, const ParseResult& parsed, const std::string& label) {
  ASSERT_TRUE(parsed.ok()) << label << ": " << parsed.error << " at line " << parsed.errorLine;
  const ParsedList& list = parsed.list;
  EXPECT_EQ(list.ansi, golden.ansi) << label;
  EXPECT_EQ(std::to_string(list.header.archiveCount), golden.count) << label;
  EXPECT_EQ(list.header.sizeFigure, golden.sizeFigure) << label;
  EXPECT_EQ(list.header.oldest, golden.oldest) << label;
  EXPECT_EQ(list.header.newest, golden.newest) << label;
  EXPECT_EQ(list.header.searchSpec, golden.searchSpec) << label;
  EXPECT_EQ(list.header.createdDate + ", " + list.header.createdTime, golden.created) << label;
  // GoldenList has no version field, so the version is compared with that of the build.
  EXPECT_EQ(list.header.version, KORVO_VERSION) << label;
  // Fatal on purpose: the loop below indexes both vectors by the golden count.
  ASSERT_EQ(list.entries.size(), golden.entries.size()) << label;
  std::int64_t total = 0;
  for (std::size_t i = 0; i < golden.entries.size(); ++i) {
    const GoldenEntry& want = golden.entries[i];
    const ListEntry& got = list.entries[i];
    const std::string where = label + " entry " + want.name;
    EXPECT_EQ(got.path, want.path) << where;
    EXPECT_EQ(got.name, want.name) << where;
    EXPECT_EQ(std::to_string(got.size), want.sizeDigits) << where;
    EXPECT_EQ(got.date, want.date) << where;
    EXPECT_EQ(got.time, want.time) << where;
    EXPECT_EQ(got.description, want.description) << where;
    // The placeholder text still arrives as the description, and this flag is what marks it as no
    // real one.
    EXPECT_EQ(got.hasDescription, want.description != kNoDescriptionText) << where;
    total += got.size;
  }
  EXPECT_EQ(list.totalBytes, total) << label;
  // The first entry stands for the whole list, since the reader refuses a list where path lines
  // begin later. An empty list counts as having none.
  EXPECT_EQ(list.pathLines, !golden.entries.empty() && golden.entries[0].path.has_value()) << label;
}

TEST(ListReader, ReadsBackTheFieldsOfEveryLayout) {
  struct Case {
    const char* label;
    bool ansi, pathLines;
  };
  // /SUB gives path lines; /SUB:NO and a run without /SUB give none.
  for (const Case c : {Case{"plain", false, false}, Case{"ansi", true, false},
                       Case{"plain /SUB", false, true}, Case{"ansi /SUB", true, true}}) {
    const GoldenList golden = sampleList(c.ansi, c.pathLines);
    expectFields(golden, parseList(listBytes(golden)), c.label);
  }
}

// With no archive to narrow it, the period keeps its start values, which are no calendar dates:
// they are the short forms of the packed values 0x7FFFFFFF and 0x80000001. The reader has to take
// them as they are, although isoDate gives nothing for month 15.
TEST(ListReader, ReadsAnEmptyListWithTheStartValuesAsItsPeriod) {
  for (const bool ansi : {false, true}) {
    GoldenList golden = makeList(ansi, "0", "0.00", "31.15.43", "00.00.44", "C:\\NONE\\*.ZIP");
    const std::string bytes = listBytes(golden);
    // The 810-byte header area and a closing CR LF make 812 bytes; the closing colour of an ANSI
    // list adds 7.
    ASSERT_EQ(bytes.size(), ansi ? 819u : 812u);
    expectFields(golden, parseList(bytes), ansi ? "ansi" : "plain");
    EXPECT_FALSE(isoDate("31.15.43"));
  }
}

// Descriptions whose bytes make finding their end or their margin hard.
TEST(ListReader, UndoesTheCentringOfUnusualDescriptions) {
  const std::string rule(79, '\xC4');
  struct Case {
    const char* label;
    std::string description, written;
  };
  // The margin centres the widest line on 79 columns, counting bytes and not visible characters:
  // the 12 bytes of the bold text give (79 - 12) / 2 = 33. A lone LF ends no line here, so
  // "one\ntwo" counts as 7 bytes and gets 36. Text wider than the page gets margin 0. After a lone
  // CR the margin comes one byte late, so its blanks land inside "two" and must be taken out
  // there. A rule or file line within a description must not end the entry.
  const Case cases[] = {
      {"empty file", "", centred(39, {""})},
      {"a line of the rule inside", "top\r\n" + rule + "\r\nbottom",
       centred(0, {"top", rule, "bottom"})},
      {"an entry's file line inside", "x\r\n \xFE file: FAKE.ZIP\r\n",
       centred(30, {"x", " \xFE file: FAKE.ZIP", ""})},
      {"CR alone", "one\rtwo\rsix", std::string(38, ' ') + "one\rt" + std::string(38, ' ') +
                                         "wo\rs" + std::string(38, ' ') + "ix\r\n"},
      {"LF alone", "one\ntwo", centred(36, {"one\ntwo"})},
      {"wider than the page", std::string(120, 'w') + "\r\nend",
       centred(0, {std::string(120, 'w'), "end"})},
      {"escape bytes and an end-of-file byte", "\x1B[1mBold\x1B[0m\r\n\x1A",
       centred(33, {"\x1B[1mBold\x1B[0m", "\x1A"})},
      {"NUL bytes", std::string("a\0b", 3), centred(38, {std::string("a\0b", 3)})},
  };
  for (const Case& c : cases) {
    // The figure is 0.00 because the single entry of 10 bytes is below what two decimals can show.
    GoldenList golden = makeList(false, "1", "0.00", "01.01.99", "01.01.99", "*.*");
    golden.entries.push_back({std::nullopt, "X.ZIP", "10", "01.01.99", "12:00", c.description,
                              c.written});
    expectFields(golden, parseList(listBytes(golden)), c.label);
  }
}

TEST(ListReader, ReadsSizesOfEveryWidthOfTheSizeField) {
  // Up to 11 digits end on the field's 11th byte; 12 and 13 start on its first.
  for (const char* digits : {"0", "2147483648", "99999999999", "100000000000", "1234567890123"}) {
    // The figure is left empty here and filled in below, once it has been worked out from the
    // size.
    GoldenList golden = makeList(false, "1", "", "01.01.99", "01.01.99", "*.*");
    const std::int64_t size = std::stoll(digits);
    // Whole KB are rounded to tens, and the last two digits become the decimals: 2147483648 bytes
    // are 2097152 KB, which gives 209715 and so "2097.15".
    const std::int64_t tenths = (size / 1024 + 5) / 10;
    std::string figure = std::to_string(tenths);
    // At least three digits are needed before the point goes in, so that a size of 0 becomes "000"
    // and then "0.00".
    if (figure.size() < 3) figure.insert(0, 3 - figure.size(), '0');
    golden.sizeFigure = figure.insert(figure.size() - 2, ".");
    golden.entries.push_back({std::nullopt, "BIG.ZIP", digits, "01.01.99", "12:00", "x",
                              centred(39, {"x"})});
    expectFields(golden, parseList(listBytes(golden)), digits);
  }
}

// Years 80 to 99 belong to the 1900s and 00 to 79 to the 2000s. The result is empty for a day the
// calendar lacks, such as 29 February 2001, and for a date without its leading zeros.
TEST(ListReader, DatesReadAsIsoWithTheYears1980To2079) {
  EXPECT_EQ(isoDate("03.07.95"), "1995-07-03");
  EXPECT_EQ(isoDate("01.01.80"), "1980-01-01");
  EXPECT_EQ(isoDate("31.12.79"), "2079-12-31");
  EXPECT_EQ(isoDate("29.02.00"), "2000-02-29");
  EXPECT_FALSE(isoDate("29.02.01"));
  EXPECT_FALSE(isoDate("00.00.44"));
  EXPECT_FALSE(isoDate("1.1.95"));
}

// CR LF is one line end, while CR or LF alone is one too. A line end at the very end adds no empty
// last line, but an empty line in the middle is kept. The extra parentheses keep the commas in the
// braces from splitting the macro's arguments.
TEST(ListReader, SplitsDescriptionsAtEveryKindOfLineEnd) {
  using Lines = std::vector<std::string>;
  EXPECT_EQ(descriptionLines(""), Lines{});
  EXPECT_EQ(descriptionLines("a"), Lines{"a"});
  EXPECT_EQ(descriptionLines("a\r\nb\r\n"), (Lines{"a", "b"}));
  EXPECT_EQ(descriptionLines("a\r\n\r\nb"), (Lines{"a", "", "b"}));
  EXPECT_EQ(descriptionLines("a\rb\nc"), (Lines{"a", "b", "c"}));
}

// Everything that is not a whole list Korvo wrote is an error, never records.
TEST(ListReader, RefusesWhatKorvoDidNotWrite) {
  const GoldenList golden = sampleList(false, true);
  const std::string list = listBytes(golden);
  const std::string ansiList = listBytes(sampleList(true, false));
  // Stands in for a header that was never written: ten rows of 79 NUL bytes and CR LF, 810 bytes
  // in all.
  std::string placeholder;
  for (std::size_t p = 0; p < 810; ++p) placeholder += p % 81 == 79 ? '\r' : p % 81 == 80 ? '\n' : '\0';
  // The first path line starts at byte 810, so a search from 900 finds the one of the second
  // entry.
  const std::size_t secondEntry = list.find(" \xFE path: ", 900);  // after GAME.ZIP
  const std::size_t sizeOfGame = list.find("1500000");
  // Changes only the first place where the text is found. The text must occur in the list, or
  // replace throws for a position past the end.
  const auto replaced = [](std::string bytes, std::string_view from, std::string_view to) {
    return bytes.replace(bytes.find(from), from.size(), to);
  };
  // The list of a search in C:\FFF...\*.*: a search line of 20 + length + 2 bytes.
  const auto searchedIn = [&](std::size_t length) {
    GoldenList searched = golden;
    // "C:\" and "\*.*" take 7 characters and the F's fill the rest, so the length must be at least
    // 7.
    searched.searchSpec = "C:\\" + std::string(length - 7, 'F') + "\\*.*";
    return listBytes(searched);
  };
  // The GAME.ZIP entry without its path line; NODESC.ZIP's margin one blank short.
  std::string noPathLine = list;
  // Byte 810 is where the first entry begins. Only that entry loses its path line, which leaves
  // the second as the first to have one.
  noPathLine.erase(810, noPathLine.find(" \xFE file: ") - 810);
  struct Case {
    const char* label;
    std::string bytes;
    std::string error;
    // 0 means that the error names no line, as for faults of the list as a whole.
    std::size_t line;
  };
  // Messages are compared in full, so a change of wording in the reader has to be made here too.
  // The size field is 13 bytes, here 4 NULs, 7 digits and 2 NULs. Its literals need an explicit
  // length because of the NULs, and are split before the digits because "\01" would be read as a
  // single octal escape. The changed size keeps its 7 digits, so the field itself stays valid and
  // only the sum gives it away.
  const Case cases[] = {
      {"empty file", "", "not a Korvo list (empty file)", 0},
      {"a ZIP archive", std::string("PK\x03\x04\x14\0\0\0\x08\0", 10) + std::string(900, 'z'),
       "not a Korvo list (no header frame line)", 0},
      {"a text file", "Hello\r\nworld\r\n", "not a Korvo list (no header frame line)", 0},
      {"the frame line alone", std::string(79, '\xCD') + "\r\n",
       "not a Korvo list (no title line under the frame line)", 0},
      {"a run that ended early", placeholder + list.substr(810),
       "unfinished Korvo list (its header was never written: the run that made it ended early)",
       0},
      {"cut in the header area", list.substr(0, 700),
       "truncated list (it ends inside the 810-byte header area)", 14},
      {"cut in a description", list.substr(0, secondEntry - 100),
       "truncated list (entry 1 (GAME.ZIP) has no closing rule line)", 16},
      {"cut after an entry's rule", list.substr(0, secondEntry),
       "truncated list (no closing line after the last entry)", 23},
      {"without its last byte", list.substr(0, list.size() - 1),
       "truncated list (no closing line after the last entry)", 33},
      {"an /ANSI list without its closing colour", ansiList.substr(0, ansiList.size() - 2 - 7),
       "truncated list (no closing line after the last entry)", 29},
      {"bytes after the end", list + "more\r\n", "broken list (bytes after its closing line)", 34},
      {"a count with a leading zero", replaced(list, ": 3\r\n", ": 03\r\n"),
       "broken list header (the archive count is not a number)", 4},
      {"a size with a leading zero",
       replaced(list, std::string("\0\0\0\0" "1500000\0\0", 13), std::string("\0\0\0" "01500000\0\0", 13)),
       "broken list (the size field of GAME.ZIP is not a number in its NUL padding)", 17},
      {"an entry missing", replaced(list, ": 3\r\n", ": 4\r\n"),
       "broken list (the header counts 4 archives, the list holds 3 entries)", 0},
      {"a size changed", list.substr(0, sizeOfGame) + "1600000" + list.substr(sizeOfGame + 7),
       "broken list (the header's total size 1.47 MB is not the sum of the entries' sizes, "
       "1.56 MB)",
       0},
      {"a period no entry has", replaced(list, "03.07.95 - ", "02.07.95 - "),
       "broken list (the header's period 02.07.95 - 28.02.05 is not the date of an entry)", 0},
      {"a size field padded with blanks", replaced(list, std::string("\0\0\0\0" "1500000\0\0", 13),
                                                   "    1500000  "),
       "broken list (the size field of GAME.ZIP is not a number in its NUL padding)", 17},
      {"a path line only on later entries", noPathLine,
       "broken list (entry 2 has a path line, the entries before it have none)", 22},
      {"a description off its margin",
       replaced(list, std::string(26, ' ') + "Archiv", std::string(25, ' ') + "Archiv"),
       "broken list (the description of entry 2 (NODESC.ZIP) is not centred as Korvo writes it)",
       26},
      {"a line that begins no entry", replaced(list, " \xFE path: C:\\FILES\\SUB", "xx"),
       "broken list (no path or file line where entry 3 should begin)", 28},
      {"a way up in a path line", replaced(list, "C:\\FILES\\SUB\\", "C:\\FILES\\SUB\\..\\..\\"),
       "broken list (a path line with a . or .. part in its directory)", 28},
      {"a dot part in a path line", replaced(list, "C:\\FILES\\SUB\\", "C:\\FILES\\.\\SUB\\"),
       "broken list (a path line with a . or .. part in its directory)", 28},
      {"an unpadded name", replaced(list, "A.ZIP       ", "A.ZIP x     "),
       "broken list (a file line whose name is not a DOS name padded to 12 characters)", 29},
      {"a date of another shape", replaced(list, "date: 28.02.96", "date: 28.2.96 "),
       "broken list (the date of NODESC.ZIP is not dd.mm.yy)", 24},
      {"the header area written over", replaced(list, std::string(5, '\0'), "hello"),
       "broken list (the header area holds other bytes than its NUL filler)", 10},
      {"a search line past the line bound", searchedIn(234),
       "broken list header (the search specification line is longer than 255 bytes)", 7},
  };
  for (const Case& c : cases) {
    const ParseResult result = parseList(c.bytes);
    EXPECT_FALSE(result.ok()) << c.label;
    EXPECT_EQ(result.error, c.error) << c.label;
    EXPECT_EQ(result.errorLine, c.line) << c.label;
    EXPECT_TRUE(result.list.entries.size() < 4) << c.label;
  }
  // The longest search specification Korvo writes fills its line to the bound.
  const ParseResult longest = parseList(searchedIn(233));
  // 20 + 233 + 2 bytes are exactly 255; the table above has the refused case one byte longer.
  EXPECT_TRUE(longest.ok()) << longest.error;
}

}  // namespace
}  // namespace korvo::view
