/*
 * Builds PSF1 and PSF2 fonts as byte strings whose glyph bits a test can compute in advance. Both
 * builders write the header, then the bitmaps, then the optional Unicode table, whose records
 * belong to glyphs by position alone. Characters are 16-bit units in PSF1 and UTF-8 in PSF2.
 * reversedCp437Font joins the row patterns with the code page table so that a loader that ignores
 * the Unicode table draws different rows.
 */
#include "support/test_fonts.h"

#include <zlib.h>

namespace korvo::testing {
namespace {

// Indexed by the byte. 01 to 1F and 7F hold the picture symbols, not control characters, while 00
// stays U+0000.
constexpr char16_t kCp437[256] = {
    0x0000, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 00
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  // 08
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 10
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  // 18
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,  // 20
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,  // 28
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,  // 30
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,  // 38
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,  // 40
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,  // 48
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,  // 50
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,  // 58
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,  // 60
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,  // 68
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,  // 70
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,  // 78
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8
};

// Low byte first whatever the host's order: 0x263A is written as 3A 26. Bits above the sixteenth
// are dropped.
void put16(std::string& out, unsigned value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>(value >> 8 & 0xFF);
}

void put32(std::string& out, std::uint32_t value) {
  put16(out, value & 0xFFFF);
  put16(out, value >> 16);
}

// Expects a character of at most U+FFFF, which takes up to three bytes: U+2588 becomes E2 96 88.
void putUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | c >> 6);
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | c >> 12);
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

GlyphRows testGlyphRows(int n) {
  GlyphRows rows{};
  // Bit 7 set and bit 0 clear: no row reads the same mirrored. Rows 0 and 1
  // spell n itself, the others vary with it.
  rows[0] = static_cast<std::uint8_t>(0x80 | (n & 0x3F) << 1);
  // Row 0 holds the low six bits of n and this row the next two: n = 200 gives 0x90 and 0xA6.
  rows[1] = static_cast<std::uint8_t>(0x80 | (n >> 6 & 0x03) << 1 | 0x20);
  for (int r = 2; r < 8; ++r) {
    rows[r] = static_cast<std::uint8_t>(0x80 | ((n * 29 + r * 13 + 7) & 0x7E));
  }
  return rows;
}

std::string makePsf1(const std::vector<PsfGlyph>& glyphs, bool withTable) {
  // PSF1 can only state 256 or 512 glyphs, so 257 are padded to 512; glyphs past 512 are not
  // written.
  const std::size_t count = glyphs.size() > 256 ? 512 : 256;
  std::string out;
  out += '\x36';
  out += '\x04';
  out += static_cast<char>((count == 512 ? 0x01 : 0x00) | (withTable ? 0x02 : 0x00));
  out += '\x08';
  for (std::size_t g = 0; g < count; ++g) {
    for (int r = 0; r < 8; ++r) out += static_cast<char>(g < glyphs.size() ? glyphs[g].rows[r] : 0);
  }
  if (withTable) {
    // Padding glyphs get a record too, just the 0xFFFF terminator. Skipping a glyph would shift
    // every later record onto the wrong one.
    for (std::size_t g = 0; g < count; ++g) {
      if (g < glyphs.size()) {
        for (char32_t c : glyphs[g].characters) put16(out, c);
        if (!glyphs[g].sequence.empty()) {
          put16(out, 0xFFFE);
          for (char32_t c : glyphs[g].sequence) put16(out, c);
        }
      }
      put16(out, 0xFFFF);
    }
  }
  return out;
}

std::string makePsf2(const std::vector<PsfGlyph>& glyphs, bool withTable, unsigned width,
                     unsigned height) {
  std::string out = "\x72\xB5\x4A\x86";
  put32(out, 0);       // version
  put32(out, 32);      // header size
  put32(out, withTable ? 1 : 0);
  put32(out, static_cast<std::uint32_t>(glyphs.size()));
  // Equals the height only because a row of at most 8 pixels fits one byte.
  put32(out, height);  // bytes per glyph: one byte a row
  put32(out, height);
  put32(out, width);
  for (const PsfGlyph& glyph : glyphs) {
    for (unsigned r = 0; r < height; ++r) out += static_cast<char>(r < 8 ? glyph.rows[r] : 0);
  }
  if (withTable) {
    for (const PsfGlyph& glyph : glyphs) {
      for (char32_t c : glyph.characters) putUtf8(out, c);
      if (!glyph.sequence.empty()) {
        // FE opens a sequence and FF ends the record; neither byte occurs in UTF-8, so they cannot
        // be mistaken for text.
        out += '\xFE';
        for (char32_t c : glyph.sequence) putUtf8(out, c);
      }
      out += '\xFF';
    }
  }
  return out;
}

char32_t cp437Character(std::uint8_t code) { return kCp437[code]; }

std::string reversedCp437Font() {
  std::vector<PsfGlyph> glyphs(256);
  for (int g = 0; g < 256; ++g) {
    glyphs[g].rows = testGlyphRows(g);
    // Glyph 190 stands for code 65, 'A'. Glyph 255 would stand for code 0, which is U+0000, so its
    // record stays empty.
    if (g != 255) glyphs[g].characters = {cp437Character(static_cast<std::uint8_t>(255 - g))};
  }
  return makePsf1(glyphs, true);
}

void writeGzipFile(const std::string& path, const std::string& bytes) {
  gzFile file = gzopen(path.c_str(), "wb");
  if (file == nullptr) return;
  gzwrite(file, bytes.data(), static_cast<unsigned>(bytes.size()));
  // Closing flushes the remaining compressed data and writes the gzip trailer, so the file is
  // complete only after this.
  gzclose(file);
}

}  // namespace korvo::testing
