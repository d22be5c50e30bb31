/*
 * Checks how a run turns its command line and environment into settings. Switches fill a
 * RunOptions, the typed search specification is completed and then split into a directory and a
 * pattern, TEMP or TMP becomes the work directory, and the colour choice yields the list's frame
 * and rule lines. Each step is called directly with literal input, so the tests share no state and
 * can run in any order. Most cases sit in tables whose failure messages repeat the input.
 */
#include "app/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/run.h"
#include "catalog/list_file.h"

namespace korvo {
namespace {

RunOptions parse(std::vector<ShortString> switches) {
  RunOptions options;
  parseSwitches(switches, options);
  return options;
}

// Gives each option a fixed position, so one string comparison also catches a switch that sets a
// flag it should not. "/sub:no" reads "-SN----": subdirs and subdirsNoPath set, the other five
// clear.
std::string flags(const RunOptions& o) {
  std::string text;
  text += o.noEmpty ? 'E' : '-';
  text += o.subdirs ? 'S' : '-';
  text += o.subdirsNoPath ? 'N' : '-';
  text += o.overwrite ? 'O' : '-';
  text += o.ansi ? 'A' : '-';
  text += o.exeScan ? 'X' : '-';
  text += o.exeNoEmpty ? 'Y' : '-';
  return text;
}

TEST(SwitchTable, EveryParameterIsTestedAgainstEveryRow) {
  struct Case {
    std::vector<ShortString> switches;
    const char* flags;
    const char* word;
  };
  // Some switches must match whole and others only by their beginning: "/NOEMPTYX" sets nothing,
  // while "/SUBDIRS" counts as "/SUB". The last "/S:" wins even when empty, so "/S:B" followed by
  // "/S:" leaves no search word.
  const std::vector<Case> cases = {
      {{}, "-------", ""},
      {{"/NOEMPTY"}, "E------", ""},
      {{"/noempty"}, "E------", ""},
      {{"/NOEMPTYX"}, "-------", ""},
      {{"/SUB"}, "-S-----", ""},
      {{"/sub:no"}, "-SN----", ""},
      {{"/SUBDIRS"}, "-S-----", ""},
      {{"/SUB:NOW"}, "-SN----", ""},
      {{"/O"}, "---O---", ""},
      {{"/OVER"}, "-------", ""},
      {{"/ANSI"}, "----A--", ""},
      {{"/ANSI:X"}, "-------", ""},
      {{"/EXE"}, "-----X-", ""},
      {{"/EXE:NO"}, "-----X-", ""},
      {{"/exe:noempty"}, "-----XY", ""},
      {{"/s:demo"}, "-------", "DEMO"},
      {{"/S:"}, "-------", ""},
      {{"/S:A", "/S:B"}, "-------", "B"},
      {{"/S:B", "/S:"}, "-------", ""},
      // One parameter may hit several rows: a prefix row and "/S:" alike.
      {{"/SUB/S:X"}, "-S-----", ""},
      {{"/EXE", "/EXE", "/SUB:NO", "/SUB"}, "-SN--X-", ""},
      {{"garbage", "/X", "-SUB"}, "-------", ""},
  };
  for (const Case& c : cases) {
    const RunOptions options = parse(c.switches);
    std::string typed;
    for (const auto& s : c.switches) typed += s.str() + " ";
    EXPECT_EQ(flags(options), c.flags) << typed;
    EXPECT_EQ(options.searchWord, c.word) << typed;
  }
}

TEST(SearchSpec, ABareDirectoryGetsStarDotStar) {
  struct Case {
    const char* typed;
    const char* completed;
    const char* directory;
    const char* pattern;
  };
  // Only a specification ending in "\" or ":" gets "*.*" appended. "C:\FILES" stays as typed and
  // splits into "C:\" and "FILES.": the pattern gains a dot for its missing extension, the
  // completed text does not.
  const Case cases[] = {
      {"C:\\FILES\\", "C:\\FILES\\*.*", "C:\\FILES\\", "*.*"},
      {"A:", "A:*.*", "A:", "*.*"},
      {"C:\\FILES", "C:\\FILES", "C:\\", "FILES."},
      {"*.ZIP", "*.ZIP", "", "*.ZIP"},
      {"C:\\FILES\\*.ZIP", "C:\\FILES\\*.ZIP", "C:\\FILES\\", "*.ZIP"},
      {"C:\\FILES\\*", "C:\\FILES\\*", "C:\\FILES\\", "*."},
      {"GAME*.*", "GAME*.*", "", "GAME*.*"},
      {"GAMES*.ZIP", "GAMES*.ZIP", "", "GAMES*.ZIP"},
  };
  for (const Case& c : cases) {
    const ShortString searchSpec = completeSearchSpec(c.typed);
    EXPECT_EQ(searchSpec, c.completed) << c.typed;
    const WalkStart start = walkStartOf(searchSpec);
    EXPECT_EQ(start.directory, c.directory) << c.typed;
    EXPECT_EQ(start.pattern, c.pattern) << c.typed;
  }
  // A directory part longer than 67 is cut, so it no longer equals the whole search specification.
  const std::string deep = "C:\\" + std::string(70, 'D') + "\\";
  // The text is 3 + 70 + 1 = 74 characters long, over the 67 a directory part keeps, so nothing is
  // appended despite the final "\".
  EXPECT_EQ(completeSearchSpec(ShortString(deep)), deep);
}

TEST(WorkDir, TempBeforeTmpWithRoomForTheDescriptionName) {
  struct Case {
    std::string temp, tmp, workDir;
  };
  // "FILE_ID.DIZ" has 11 bytes: a WorkDir of 68 with its "\" still fits 79.
  const std::string fits67(67, 'T');
  const std::string fits68 = std::string(67, 'T') + "\\";
  // With the "\" it still needs this becomes 69 bytes, and 69 + 11 = 80 is one over the limit.
  const std::string tooLong68(68, 'T');
  const std::vector<Case> cases = {
      {"C:\\TMP", "", "C:\\TMP\\"},
      {"C:\\TMP\\", "D:\\", "C:\\TMP\\"},
      {"", "D:\\", "D:\\"},
      {"", "", ""},
      {fits67, "", fits67 + "\\"},
      {fits68, "", fits68},
      // No room: not used, TMP is taken instead.
      {tooLong68, "C:\\TMP", "C:\\TMP\\"},
      {std::string(79, 'T'), "", ""},
      {std::string(90, 'T'), std::string(75, 'U'), ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(findWorkDir(c.temp, c.tmp), c.workDir) << c.temp << " | " << c.tmp;
  }
}

TEST(ListLines, FrameAndRuleWithAndWithoutColours) {
  const ListStyle plain = buildColorsAndLines(false);
  EXPECT_EQ(plain.frameLine, std::string(79, '\xCD') + "\r\n");
  EXPECT_EQ(plain.ruleLine, std::string(79, '\xC4') + "\r\n");
  const ListStyle ansi = buildColorsAndLines(true);
  // 12 bytes of colour, 79 of line, 2 of CR LF and 7 of closing colour make 100; the rule has 7 +
  // 79 + 7 + 2 = 95. The frame closes its colour after the line end, the rule before it.
  EXPECT_EQ(ansi.frameLine.length(), 100u);
  EXPECT_EQ(ansi.ruleLine.length(), 95u);
  EXPECT_EQ(ansi.frameLine, "\x1B[1;40;1;34m" + std::string(79, '\xCD') + "\r\n\x1B[0;36m");
  EXPECT_EQ(ansi.ruleLine, "\x1B[1;34m" + std::string(79, '\xC4') + "\x1B[0;36m\r\n");
}

}  // namespace
}  // namespace korvo
