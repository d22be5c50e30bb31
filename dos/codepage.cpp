/*
 * Converts text both ways between UTF-8 and code page 437, with kGlyphs as the single source for
 * both directions. Going out, a byte of 80h or more indexes kGlyphs and appendUtf8 encodes the
 * result. Coming in, decodeUtf8 takes one character off the front and cp437OfUnicode finds its
 * byte by binary search in kReverse, which is derived from the upper half of kGlyphs. ASCII
 * bypasses the tables in both directions, so control characters survive as controls instead of
 * turning into glyphs.
 */
#include "dos/codepage.h"

#include <algorithm>
#include <array>
#include <utility>

namespace korvo::dos {
namespace {

// The glyphs of code page 437 as the VGA font draws them.
constexpr std::array<char16_t, 256> kGlyphs = {
    0x0000, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 00
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  // 08
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 10
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  // 18
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,  // 20
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,  //
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,  // 30
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,  //
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,  // 40
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,  //
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,  // 50
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,  //
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,  // 60
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,  //
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,  // 70
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,  //
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  //
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  //
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  //
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  //
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  //
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  //
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  //
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  //
};

using ReverseEntry = std::pair<char16_t, std::uint8_t>;

// The upper half sorted by character, plus the look-alikes that the code page
// shares one byte for (beta and sharp s, micro sign and mu).
constexpr std::size_t kReverseSize = 128 + 2;
// The lower half is left out because cp437OfUnicode answers ASCII without the table. The pairs
// hold the character first, so that sorting them orders the table by character.
std::array<ReverseEntry, kReverseSize> buildReverse() {
  std::array<ReverseEntry, kReverseSize> table{};
  for (std::size_t i = 0; i < 128; ++i) {
    table[i] = {kGlyphs[128 + i], static_cast<std::uint8_t>(128 + i)};
  }
  table[128] = {0x03B2, 0xE1};
  table[129] = {0x03BC, 0xE6};
  // The binary search in cp437OfUnicode relies on this order; the two look-alikes were appended at
  // the end, out of place.
  std::sort(table.begin(), table.end());
  return table;
}
const std::array<ReverseEntry, kReverseSize> kReverse = buildReverse();

}  // namespace

// The lead byte fixes the length and the smallest value that length may carry; each further byte
// then adds six bits. E2 96 88 starts as 2, becomes 96h, then 2588h, with length 3.
std::pair<char32_t, std::size_t> decodeUtf8(std::string_view in) {
  if (in.empty()) return {0, 0};
  const auto b0 = static_cast<unsigned char>(in[0]);
  std::size_t length;
  char32_t value;
  char32_t minimum;
  if (b0 < 0x80) return {b0, 1};
  if ((b0 & 0xE0) == 0xC0) {
    length = 2, value = b0 & 0x1F, minimum = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    length = 3, value = b0 & 0x0F, minimum = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    length = 4, value = b0 & 0x07, minimum = 0x10000;
  } else {
    // A continuation byte (80h to BFh) or F8h and above cannot start a character.
    return {0, 0};
  }
  if (in.size() < length) return {0, 0};
  for (std::size_t i = 1; i < length; ++i) {
    const auto b = static_cast<unsigned char>(in[i]);
    if ((b & 0xC0) != 0x80) return {0, 0};
    value = (value << 6) | (b & 0x3F);
  }
  // Without the minimum, C0 80 would pass as a two-byte spelling of 0. The upper limit is needed
  // because four bytes can reach past it: F4 90 80 80 gives 110000h.
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return {0, 0};
  return {value, length};
}

// The range of c picks one to four bytes: E9h takes two, C3 A9. The value is not checked here, so
// callers pass a real character.
void appendUtf8(char32_t c, std::string& out) {
  if (c > 0xFFFF) {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
    return;
  }
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

char32_t glyphOfCp437(std::uint8_t byte) { return kGlyphs[byte]; }

int cp437OfUnicode(char32_t character) {
  if (character < 0x80) return static_cast<int>(character);
  // Must come before the narrowing cast: 100E9h would be cut to E9h and wrongly match byte 82h.
  if (character > 0xFFFF) return -1;
  const auto key = static_cast<char16_t>(character);
  // Pairs compare by character, then byte, so the key's byte 0 sorts at or before the entry for
  // the same character and the search cannot step past it.
  const auto it = std::lower_bound(kReverse.begin(), kReverse.end(), ReverseEntry{key, 0});
  if (it == kReverse.end() || it->first != key) return -1;
  return it->second;
}

void appendUtf8OfCp437(std::string_view cp437, std::string& out) {
  for (const char ch : cp437) {
    const auto byte = static_cast<unsigned char>(ch);
    // Looking these up in kGlyphs would turn a line feed, 0Ah, into the character 25D9h.
    if (byte < 0x80) {
      out += ch;
    } else {
      appendUtf8(kGlyphs[byte], out);
    }
  }
}

void appendCp437OfUtf8(std::string_view utf8, Unmappable rule, std::string& out) {
  const bool names = rule == Unmappable::kMarkInvalid;
  while (!utf8.empty()) {
    // A run of ASCII, as most host names are, is the same in code page 437.
    std::size_t ascii = 0;
    while (ascii < utf8.size() && static_cast<unsigned char>(utf8[ascii]) < 0x80) ++ascii;
    if (ascii > 0) {
      out.append(utf8.data(), ascii);
      utf8.remove_prefix(ascii);
      continue;
    }
    const auto [character, length] = decodeUtf8(utf8);
    if (length == 0) {
      // Only one byte is dropped, so decoding picks up again at the next valid character. A
      // cut-off E2 96 therefore yields two output bytes, one for each stray byte.
      out += names ? '\0' : utf8[0];
      utf8.remove_prefix(1);
      continue;
    }
    const int byte = cp437OfUnicode(character);
    if (byte < 0) {
      out += names ? '\0' : '?';
    } else {
      out += static_cast<char>(byte);
    }
    utf8.remove_prefix(length);
  }
}

ShortString cp437OfUtf8(std::string_view utf8) {
  // ASCII throughout, as most paths are: the same bytes, with no buffer between.
  if (std::all_of(utf8.begin(), utf8.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
    return ShortString(utf8);
  std::string text;
  appendCp437OfUtf8(utf8, Unmappable::kQuestionMark, text);
  return ShortString(text);
}

}  // namespace korvo::dos
