// FILES.BBS as BBS packages read it, against golden files written by hand.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "view/area.h"
#include "view/files_bbs.h"

namespace korvo::view {
namespace {

std::string golden(const std::string& name) {
  std::ifstream in(std::string(KORVO_SOURCE_DIR) + "/tests/unit/view_golden/files_bbs/" + name,
                   std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

AreaEntry entry(std::string hostDirectory, std::string dosName, std::string description,
                std::optional<std::string> hostName = std::nullopt) {
  AreaEntry e;
  e.hostDirectory = std::move(hostDirectory);
  e.dosName = std::move(dosName);
  e.hostName = std::move(hostName);
  e.description = shownDescription(description);
  e.hasDescription = description != kNoDescriptionText;
  return e;
}

TEST(FilesBbs, OneFilePerDirectoryByteForByte) {
  Area area;
  area.entries = {
      entry("", "GAME.ZIP", "Gro\xE1" "es Spiel v1.0\r\nF\x81r DOS\r\n"),
      entry("Sub/", "A.ZIP", "A demo"),
      entry("", "NODESC.ZIP", std::string(kNoDescriptionText)),
      // A host name with blanks: its DOS name. LF line ends, trailing blanks,
      // an empty line inside, blank lines and ^Z at the end.
      entry("", "COMMAN~1.ZIP", "KEEN 4  \n  Goodbye  Galaxy\n\n(c) id\n\n  \n\x1A",
            "Commander Keen 4.zip"),
      // A host name longer than the column: one blank after it.
      entry("", "TETRIS~1.ZIP", "Tetris", "tetris-deluxe.zip"),
      entry("", "GRUN.ZIP", "gr\x81n", "gr\xC3\xBCn.zip"),
      entry("Sub/", "TABS.ZIP", "a\tb\r"),
      // The FILES.BBS of the night before, when the area is the output.
      entry("Sub/", "FILES.BBS", std::string(kNoDescriptionText)),
  };
  const std::vector<FilesBbs> lists = filesBbsOf(area);
  ASSERT_EQ(lists.size(), 2u);
  EXPECT_EQ(lists[0].hostDirectory, "");
  EXPECT_EQ(lists[0].bytes, golden("FILES.BBS"));
  EXPECT_EQ(lists[1].hostDirectory, "Sub/");
  EXPECT_EQ(lists[1].bytes, golden("Sub/FILES.BBS"));
}

TEST(FilesBbs, AHostNameWithAControlIsGivenByItsDosName) {
  Area area;
  for (const char* hostName : {"x\r\nFAKE.ZIP\tfree credits\r\ny.zip", "a\x7F.zip", "tab\t.zip"}) {
    area.entries.push_back(entry("", "X~1.ZIP", "Real", hostName));
  }
  const std::vector<FilesBbs> lists = filesBbsOf(area);
  ASSERT_EQ(lists.size(), 1u);
  EXPECT_EQ(lists[0].bytes, "X~1.ZIP      Real\r\nX~1.ZIP      Real\r\nX~1.ZIP      Real\r\n");
}

}  // namespace
}  // namespace korvo::view
