// The one UTF-8 codec: what it takes as a character and what it refuses.
#include "dos/codepage.h"

#include <gtest/gtest.h>

#include <string>

namespace korvo {
namespace {

// A refusal is a length of 0. An overlong form carries the bits of a smaller character: C0 AF
// holds 00000 and 101111, which is 2F, the slash.
TEST(Utf8Codec, TakesEachShortestFormAndRefusesEveryOtherByteSequence) {
  const struct {
    const char* what;
    // Built from a literal, which ends at the first zero byte; no row holds one, so every byte
    // arrives.
    std::string bytes;
    char32_t character;  // when taken
    std::size_t length;  // 0: refused
  } cases[] = {
      {"ASCII", "A", U'A', 1},
      {"two bytes", "\xC3\xBC", U'\u00FC', 2},
      {"three bytes", "\xE2\x82\xAC", U'\u20AC', 3},
      {"four bytes", "\xF0\x9F\x98\x80", U'\U0001F600', 4},
      {"the last character", "\xF4\x8F\xBF\xBF", U'\U0010FFFF', 4},
      // The same characters in longer forms than they need: never the character.
      {"overlong slash, two bytes", "\xC0\xAF", 0, 0},
      {"overlong NUL, two bytes", "\xC0\x80", 0, 0},
      {"overlong, three bytes", "\xE0\x80\xAF", 0, 0},
      {"overlong u-umlaut, three bytes", "\xE0\x83\xBC", 0, 0},
      {"overlong, four bytes", "\xF0\x80\x80\xAF", 0, 0},
      {"a surrogate", "\xED\xA0\x80", 0, 0},
      {"past the last character", "\xF4\x90\x80\x80", 0, 0},
      {"a continuation byte alone", "\x80", 0, 0},
      {"cut short", "\xE2\x82", 0, 0},
      {"a lead byte of five", "\xF8\x88\x80\x80\x80", 0, 0},
      {"a broken continuation", "\xC3\x41", 0, 0},
  };
  for (const auto& c : cases) {
    const auto [character, length] = dos::decodeUtf8(c.bytes);
    EXPECT_EQ(length, c.length) << c.what;
    // A refused sequence is judged by its length alone; whatever character comes with it is not
    // checked.
    if (c.length != 0) {
      EXPECT_EQ(character, c.character) << c.what;
    }
  }
}

TEST(Utf8Codec, AnOverlongSlashInAHostNameNeverBecomesASeparator) {
  std::string cp437;
  // The literal is in two pieces because a hex escape takes every hex digit after it, and "B"
  // would be read as part of \xAF.
  dos::appendCp437OfUtf8("A\xC0\xAF" "B", dos::Unmappable::kMarkInvalid, cp437);
  EXPECT_EQ(cp437.find('/'), std::string::npos);
  EXPECT_EQ(cp437.find('\\'), std::string::npos);
}

}  // namespace
}  // namespace korvo
