// The bounded reading of a list: what cannot be a list is refused at the
// first bytes that show it, however much more would follow.
#include <gtest/gtest.h>

#include <algorithm>

#include "view/list_input.h"
#include "view/list_reader.h"
#include "view_golden_lists.h"

namespace korvo::view {
namespace {

using testing::GoldenList;
using testing::headerBytes;
using testing::listBytes;
using testing::sampleList;

// Feeds `head`, then `repeated` over and over in chunks of `chunk` bytes, until
// the input refuses or `limit` bytes went in. Gives the bytes taken in.
std::size_t feedUntilRefused(ListInput& input, const std::string& head, const std::string& repeated,
                             std::size_t chunk, std::size_t limit) {
  std::size_t fed = 0;
  if (!input.add(head)) return head.size();
  fed += head.size();
  std::string block;
  while (block.size() < chunk) block += repeated;
  while (fed < limit) {
    if (!input.add(block)) return fed + block.size();
    fed += block.size();
  }
  return fed;
}

TEST(ListInput, EndlessStreamsAreRefusedAtTheirFirstFaultyLine) {
  const GoldenList plain = sampleList(false, true);
  // The line at the end of the header area.
  const std::string header = headerBytes(plain);
  const std::size_t afterHeader =
      1 + static_cast<std::size_t>(std::count(header.begin(), header.end(), '\n'));
  struct Case {
    const char* what;
    std::string head, repeated;
    std::size_t refusedWithin;  // bytes, give or take the last chunk
    std::size_t line;           // 0: none named
    const char* error;  // the start of the message
  };
  const Case cases[] = {
      {"/dev/zero", "", std::string(1, '\0'), 81, 0, "not a Korvo list (no header frame line)"},
      {"yes", "", "y\n", 2, 0, "not a Korvo list (no header frame line)"},
      {"a frame line of the wrong length", std::string(78, '\xCD') + "\r\n", "x", 81, 0,
       "not a Korvo list (no header frame line)"},
      {"an ANSI frame line, then text", std::string(listColors(true).frame) + "\xCD\xCDxx", "x",
       81, 0, "not a Korvo list (no header frame line)"},
      {"a header, then text", headerBytes(plain), "hello\r\n", 813, afterHeader,
       "not a Korvo list (neither an entry nor the closing line"},
      {"a header, then one endless line", headerBytes(plain) + " \xFE file: ", "y\n",
       810 + kLongestEntry, afterHeader, "not a Korvo list (a line longer than 401024 bytes"},
      {"a header, then short lines without an entry", headerBytes(plain) + " \xFE file: x\r\n",
       "  ok\r\n", 810 + kLongestEntry, 0, "not a Korvo list (4"},
  };
  for (const Case& c : cases) {
    ListInput input;
    const std::size_t fed = feedUntilRefused(input, c.head, c.repeated, 65536, 50'000'000);
    EXPECT_LE(fed, c.refusedWithin + 65536 + c.repeated.size()) << c.what;
    EXPECT_TRUE(input.error().starts_with(c.error)) << c.what << ": " << input.error();
    if (c.line > 0) {
      EXPECT_EQ(input.errorLine(), c.line) << c.what;
    }
  }
}

TEST(ListInput, TakesEveryListWhateverItsChunks) {
  // The longest line a list holds: a description of 9,998 CR bytes, each
  // written behind a margin of 39 blanks, no LF before the closing CR LF.
  GoldenList widest = sampleList(false, false);
  widest.entries[0].description = std::string(9998, '\r');
  widest.entries[0].written = testing::writtenAsKorvo(widest.entries[0].description);
  ASSERT_GT(widest.entries[0].written.size(), 399'000u);
  for (const std::string& bytes :
       {listBytes(sampleList(true, true)), listBytes(sampleList(false, false)), listBytes(widest)}) {
    for (const std::size_t chunk : {std::size_t{1}, std::size_t{7}, std::size_t{4096}}) {
      ListInput input;
      bool taken = true;
      for (std::size_t at = 0; at < bytes.size() && taken; at += chunk) {
        taken = input.add(std::string_view(bytes).substr(at, chunk));
      }
      EXPECT_TRUE(taken) << chunk << ": " << input.error();
      EXPECT_EQ(input.bytes(), bytes);
      EXPECT_TRUE(parseList(input.bytes()).ok());
    }
  }
}

// A list whose run ended before the header was written starts with the NUL
// filler: it is taken in, so that the reader can say what happened to it.
TEST(ListInput, TakesTheFillerOfAnUnfinishedList) {
  const std::string list = listBytes(sampleList(false, true));
  std::string filler;
  for (std::size_t p = 0; p < kReservedBytes; ++p) filler += p % 81 == 79 ? '\r' : p % 81 == 80 ? '\n' : '\0';
  ListInput input;
  EXPECT_TRUE(input.add(filler + list.substr(kReservedBytes))) << input.error();
  EXPECT_TRUE(parseList(input.bytes()).error.starts_with("unfinished Korvo list"));
}

}  // namespace
}  // namespace korvo::view
