// Every command tail the dispatch and the probe build is read back by the
// stand-ins' parser as the same archive and work directory.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dos/archivers.h"
#include "catalog/dispatch.h"

namespace korvo {
namespace {

// The words a DOS run-time splits a tail into: at blanks and tabs.
std::vector<std::string_view> wordsOf(std::string_view tail) {
  // The words are views into `tail`, so the tail text must outlive them. Runs of blanks make no
  // empty words: " x:  GAME.ZOO" gives "x:" and "GAME.ZOO".
  std::vector<std::string_view> words;
  for (std::size_t pos = 0; pos < tail.size();) {
    if (tail[pos] == ' ' || tail[pos] == '\t') {
      ++pos;
      continue;
    }
    std::size_t end = pos;
    while (end < tail.size() && tail[end] != ' ' && tail[end] != '\t') ++end;
    words.push_back(tail.substr(pos, end - pos));
    pos = end;
  }
  return words;
}

// The table rows are joined as STEM.SUFFIX with single blanks, so KORVO_ARCHIVER_NAMES must list
// the same programs in the same order.
TEST(ArchiverTable, NamesTheProgramsTheBuildLinksTheStandInUnder) {
  std::string names;
  for (const dos::ArchiverRow& row : dos::kArchivers) {
    if (!names.empty()) names += ' ';
    names += std::string(row.stem) + "." + std::string(row.suffix);
  }
  EXPECT_EQ(names, KORVO_ARCHIVER_NAMES);
}

TEST(ArchiverTails, EveryBuiltTailIsReadBackAsTheSameRequest) {
  // Each pattern is paired with a label that names the failing row; the probe's tails run through
  // the same checks as the dispatch's.
  std::vector<std::pair<std::string, std::string_view>> patterns;
  for (const dos::ArchiverRow& row : dos::kArchivers) patterns.emplace_back(row.stem, row.tail);
  for (const dos::ProbeStep& step : dos::kProbeSteps)
    patterns.emplace_back(std::string(dos::archiverOf(step.packer).stem) + " probe", step.tail);
  const std::string_view archives[] = {"C:\\FILES\\GAME.ZIP", "GAME.ZIP", "C:\\A\\B~1\\X.LZH"};
  // An empty work directory leaves {W} with no text, and the parser must then give back an empty
  // directory.
  const std::string_view workDirs[] = {"", "C:\\TMP\\", "C:\\VERY\\LONG\\WORK\\DIR\\OF\\A\\USER\\"};
  for (const auto& [what, pattern] : patterns) {
    for (const std::string_view archive : archives) {
      for (const std::string_view workDir : workDirs) {
        const ShortString tail = buildTail(pattern, archive, workDir, dos::kDescriptionFileName);
        dos::TailRequest request;
        // Asserted, since a request from a failed parse has nothing worth comparing.
        ASSERT_TRUE(dos::parseTail(pattern, wordsOf(tail.view()), request))
            << what << ": " << tail.view();
        EXPECT_EQ(request.archive, archive) << what << ": " << tail.view();
        // An archiver that extracts into the current directory is never told W.
        const bool takesW = pattern.find("{W}") != std::string_view::npos;
        EXPECT_EQ(request.directory, takesW ? workDir : "") << what << ": " << tail.view();
      }
    }
  }
}

// Each row breaks its pattern in one way: no words, a wrong file name, a word too many, "x" where
// the literal "e" belongs, or a directory where {D} belongs.
TEST(ArchiverTails, OtherTailsAreRefused) {
  const struct {
    std::string_view pattern;
    std::vector<std::string_view> words;
  } cases[] = {
      {"{A} {D} {W}", {}},
      {"{A} {D} {W}", {"GAME.ZIP", "README.TXT"}},
      {"{A} {D} {W}", {"GAME.ZIP", "FILE_ID.DIZ", "C:\\TMP\\", "EXTRA"}},
      {"e -f {A} {W} {D}", {"x", "-f", "GAME.LZH", "FILE_ID.DIZ"}},
      {"e {A} {W}{D}", {"e", "GAME.PAK", "C:\\TMP\\README.TXT"}},
      {" x: {A} {D}", {"x:", "GAME.ZOO", "C:\\TMP\\", "FILE_ID.DIZ"}},
  };
  for (const auto& c : cases) {
    dos::TailRequest request;
    // The word count tells apart the rows that share a pattern: 0, 2 and 4.
    EXPECT_FALSE(dos::parseTail(c.pattern, c.words, request)) << c.pattern << " " << c.words.size();
  }
}

}  // namespace
}  // namespace korvo
