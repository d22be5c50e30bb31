#include <gtest/gtest.h>
#include <iconv.h>

#include <string>

#include "view/cp437.h"

namespace korvo::view {
namespace {

// The C library's converter, the one `iconv -f CP437 -t UTF-8` uses.
std::string iconvUtf8(unsigned char byte) {
  iconv_t converter = iconv_open("UTF-8", "CP437");
  if (converter == reinterpret_cast<iconv_t>(-1)) return "(no CP437 converter)";
  char in[1] = {static_cast<char>(byte)};
  char out[8] = {};
  char* inAt = in;
  char* outAt = out;
  std::size_t inLeft = 1;
  std::size_t outLeft = sizeof out;
  const std::size_t done = iconv(converter, &inAt, &inLeft, &outAt, &outLeft);
  iconv_close(converter);
  if (done == static_cast<std::size_t>(-1)) return "(not converted)";
  return std::string(out, sizeof out - outLeft);
}

TEST(Cp437, EveryByteConvertsAsTheCLibraryConvertsIt) {
  for (int byte = 0; byte < 256; ++byte) {
    std::string ours;
    appendUtf8(ours, cp437ToUnicode(static_cast<unsigned char>(byte)));
    EXPECT_EQ(ours, iconvUtf8(static_cast<unsigned char>(byte))) << "byte " << byte;
  }
  EXPECT_EQ(cp437ToUtf8("\xCD\xC4\x8E\x99\x9A\xE1\xFE"), "═─ÄÖÜß■");
}

// What reaches a terminal as a glyph must never act on it: no control, no DEL.
TEST(Cp437, ScreenGlyphsAreAllPrintable) {
  for (int byte = 0; byte < 256; ++byte) {
    const char32_t glyph = cp437Glyph(static_cast<unsigned char>(byte));
    EXPECT_TRUE(glyph >= 0x20 && glyph != 0x7F && (glyph < 0x80 || glyph >= 0xA0)) << byte;
  }
  EXPECT_EQ(cp437Glyph(0x00), U' ');
  EXPECT_EQ(cp437Glyph(0x01), U'\u263A');
  EXPECT_EQ(cp437Glyph(0x1A), U'\u2192');
  EXPECT_EQ(cp437Glyph(0x7F), U'\u2302');
}

}  // namespace
}  // namespace korvo::view
