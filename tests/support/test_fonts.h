// PSF console fonts made by the tests, to load as the 8x8 BIOS font.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace korvo::testing {

using GlyphRows = std::array<std::uint8_t, 8>;

// Rows of test glyph `n`: different for every n and never the same read from
// either side, so a glyph taken from the wrong place or mirrored shows.
GlyphRows testGlyphRows(int n);

struct PsfGlyph {
  GlyphRows rows{};
  std::vector<char32_t> characters;   // its entries in the Unicode table
  std::vector<char32_t> sequence;     // a combining sequence after them (ignored by loaders)
};

// PSF1: 256 glyphs, or 512 when more are given (missing ones blank); with or
// without the Unicode table.
std::string makePsf1(const std::vector<PsfGlyph>& glyphs, bool withTable);
// PSF2 with `width` pixels (at most 8) and `height` rows per glyph (rows past 8
// are blank); `rows` bits beyond the width are written as they stand.
std::string makePsf2(const std::vector<PsfGlyph>& glyphs, bool withTable, unsigned width = 8,
                     unsigned height = 8);

// The code page 437 character each byte shows, as a table of the test's own.
char32_t cp437Character(std::uint8_t code);

// A PSF1 font whose glyph g has testGlyphRows(g) and stands for code page
// 437 character 255 - g: code c is drawn with testGlyphRows(255 - c).
std::string reversedCp437Font();

// Writes `bytes` gzip-compressed to `path`.
void writeGzipFile(const std::string& path, const std::string& bytes);

}  // namespace korvo::testing
