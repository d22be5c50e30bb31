// The video BIOS 8x8 font from a console font installed on the host.
//
// Interrupt 10h function 1130h hands out the ROM's 8x8 table in code page 437
// order. Here the table is built from a PSF console font (Linux's format):
// each code page 437 character takes the glyph that the font's Unicode table
// gives its Unicode character; what the font lacks stays blank.
#include <dirent.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/video.h"
#include "platform/video_host.h"

namespace korvo::dos {
namespace host {
namespace {

// Code page 437 as the VGA shows it, the graphic symbols of the control codes
// included. Kept here rather than shared: the font and the display need it.
constexpr char16_t kScreenCp437[256] = {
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

// A console font is a few kilobytes; anything far larger is no font of ours.
constexpr std::size_t kMaxFontBytes = 4u << 20;

// Reads the whole file, inflating it when it is gzip-compressed (zlib reads
// a plain file unchanged).
bool readFontFile(const std::string& hostPath, std::vector<std::uint8_t>& data) {
  gzFile file = gzopen(hostPath.c_str(), "rb");
  if (file == nullptr) return false;
  data.clear();
  std::uint8_t chunk[16384];
  bool ok = true;
  for (;;) {
    const int got = gzread(file, chunk, sizeof chunk);
    if (got < 0) {
      ok = false;
      break;
    }
    if (got == 0) break;
    if (data.size() + static_cast<std::size_t>(got) > kMaxFontBytes) {
      ok = false;
      break;
    }
    data.insert(data.end(), chunk, chunk + got);
  }
  gzclose(file);
  return ok;
}

std::uint32_t littleEndian32(const std::vector<std::uint8_t>& data, std::size_t at) {
  return static_cast<std::uint32_t>(data[at]) | static_cast<std::uint32_t>(data[at + 1]) << 8 |
         static_cast<std::uint32_t>(data[at + 2]) << 16 |
         static_cast<std::uint32_t>(data[at + 3]) << 24;
}

// Where the glyphs and the Unicode table of a parsed font lie.
struct FontLayout {
  bool psf2 = false;
  std::size_t glyphCount = 0;
  std::size_t glyphOffset = 0;
  std::size_t glyphBytes = 0;
  unsigned width = 8;
  std::size_t tableOffset = 0;  // 0: the font has no Unicode table
};

constexpr std::uint8_t kPsf1Magic[2] = {0x36, 0x04};
constexpr std::uint8_t kPsf2Magic[4] = {0x72, 0xB5, 0x4A, 0x86};

// Accepts only fonts of 8 rows, each row one byte: the BIOS table's shape.
bool parseLayout(const std::vector<std::uint8_t>& data, FontLayout& layout) {
  if (data.size() >= 4 && std::memcmp(data.data(), kPsf1Magic, 2) == 0) {
    const std::uint8_t mode = data[2];
    const std::size_t height = data[3];
    if (height != kGlyphBytes) return false;
    layout.psf2 = false;
    layout.glyphCount = (mode & 0x01) != 0 ? 512 : 256;
    layout.glyphOffset = 4;
    layout.glyphBytes = height;
    layout.width = 8;
    const std::size_t end = layout.glyphOffset + layout.glyphCount * layout.glyphBytes;
    if (end > data.size()) return false;
    layout.tableOffset = (mode & 0x06) != 0 ? end : 0;
    return true;
  }
  if (data.size() >= 32 && std::memcmp(data.data(), kPsf2Magic, 4) == 0) {
    const std::uint32_t headerSize = littleEndian32(data, 8);
    const std::uint32_t flags = littleEndian32(data, 12);
    const std::uint32_t count = littleEndian32(data, 16);
    const std::uint32_t charSize = littleEndian32(data, 20);
    const std::uint32_t height = littleEndian32(data, 24);
    const std::uint32_t width = littleEndian32(data, 28);
    if (height != kGlyphBytes || width == 0 || width > 8 || charSize != height) return false;
    if (headerSize < 32 || count == 0 || count > 65536) return false;
    const std::uint64_t end = std::uint64_t{headerSize} + std::uint64_t{count} * charSize;
    if (end > data.size()) return false;
    layout.psf2 = true;
    layout.glyphCount = count;
    layout.glyphOffset = headerSize;
    layout.glyphBytes = charSize;
    layout.width = width;
    layout.tableOffset = (flags & 0x01) != 0 ? static_cast<std::size_t>(end) : 0;
    return true;
  }
  return false;
}

// One UTF-8 character at data[at]; moves `at` past it. 0 for a bad sequence
// (then one byte is skipped).
char32_t decodeUtf8(const std::vector<std::uint8_t>& data, std::size_t end, std::size_t& at) {
  const std::uint8_t lead = data[at++];
  if (lead < 0x80) return lead;
  int extra = 0;
  char32_t value = 0;
  if ((lead & 0xE0) == 0xC0) {
    extra = 1;
    value = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2;
    value = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3;
    value = lead & 0x07;
  } else {
    return 0;
  }
  for (int k = 0; k < extra; ++k) {
    if (at >= end || (data[at] & 0xC0) != 0x80) return 0;
    value = value << 6 | (data[at++] & 0x3F);
  }
  return value;
}

// Calls found(glyph, character) for every single character the Unicode table
// gives a glyph; the multi-character sequences that follow are skipped.
template <typename Found>
void walkUnicodeTable(const std::vector<std::uint8_t>& data, const FontLayout& layout,
                      Found found) {
  std::size_t at = layout.tableOffset;
  const std::size_t end = data.size();
  for (std::size_t glyph = 0; glyph < layout.glyphCount && at < end; ++glyph) {
    bool inSequences = false;
    if (layout.psf2) {
      while (at < end && data[at] != 0xFF) {
        if (data[at] == 0xFE) {
          inSequences = true;
          ++at;
          continue;
        }
        const char32_t character = decodeUtf8(data, end, at);
        if (!inSequences && character != 0) found(glyph, character);
      }
    } else {
      while (at + 1 < end) {
        const char32_t unit = static_cast<char32_t>(data[at] | data[at + 1] << 8);
        if (unit == 0xFFFF) break;
        at += 2;
        if (unit == 0xFFFE) {
          inSequences = true;
        } else if (!inSequences && unit != 0) {
          found(glyph, unit);
        }
      }
      ++at;  // the second byte of the terminator is passed below
    }
    ++at;
  }
}

}  // namespace

char32_t cp437ScreenCharacter(std::uint8_t code) { return kScreenCp437[code]; }

bool loadConsoleFont(const std::string& hostPath, GlyphTable& table) {
  table.fill(0);
  std::vector<std::uint8_t> data;
  FontLayout layout;
  if (!readFontFile(hostPath, data) || !parseLayout(data, layout)) return false;

  constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::array<std::size_t, kGlyphCount> source;
  source.fill(kNone);
  if (layout.tableOffset == 0) {
    // Without a Unicode table the font is taken to be in code page order.
    for (std::size_t code = 0; code < kGlyphCount && code < layout.glyphCount; ++code) {
      source[code] = code;
    }
  } else {
    std::unordered_map<char32_t, std::uint8_t> codeOf;
    for (int code = 1; code < kGlyphCount; ++code) {
      codeOf.emplace(kScreenCp437[code], static_cast<std::uint8_t>(code));
    }
    walkUnicodeTable(data, layout, [&](std::size_t glyph, char32_t character) {
      const auto hit = codeOf.find(character);
      if (hit != codeOf.end() && source[hit->second] == kNone) source[hit->second] = glyph;
    });
  }

  // Bits right of the font's width are padding; the table has none.
  const auto widthMask = static_cast<std::uint8_t>(0xFF << (8 - layout.width));
  for (std::size_t code = 0; code < kGlyphCount; ++code) {
    if (source[code] == kNone) continue;
    const std::uint8_t* glyph = data.data() + layout.glyphOffset + source[code] * layout.glyphBytes;
    for (int row = 0; row < kGlyphBytes; ++row) {
      table[code * kGlyphBytes + row] = glyph[row] & widthMask;
    }
  }
  return true;
}

std::string findConsoleFont() {
  const char* chosen = std::getenv("KORVO_FONT");
  if (chosen != nullptr && *chosen != '\0') return chosen;

  static const char* const kDirectories[] = {"/usr/share/consolefonts",
                                             "/usr/share/kbd/consolefonts",
                                             "/usr/lib/kbd/consolefonts"};
  // The fonts that cover most of code page 437 first: Uni2 lacks seven of its
  // characters, Uni1, Lat15 and Lat2 lack more box and Greek shapes; then the
  // 8x8 fonts of the kbd collection as other systems install them.
  static const char* const kPreferred[] = {
      "Uni2-VGA8.psf.gz", "Uni1-VGA8.psf.gz", "Lat15-VGA8.psf.gz", "Lat2-VGA8.psf.gz",
      "default8x8.psfu.gz", "lat9w-08.psfu.gz", "lat1-08.psfu.gz", "lat0-08.psfu.gz"};
  GlyphTable probe;
  for (const char* directory : kDirectories) {
    for (const char* name : kPreferred) {
      const std::string path = std::string(directory) + "/" + name;
      if (loadConsoleFont(path, probe)) return path;
    }
  }
  // Else any 8x8 font there, in name order so that every run takes the same.
  for (const char* directory : kDirectories) {
    DIR* listing = opendir(directory);
    if (listing == nullptr) continue;
    std::vector<std::string> names;
    while (const dirent* entry = readdir(listing)) {
      if (entry->d_name[0] != '.') names.emplace_back(entry->d_name);
    }
    closedir(listing);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
      const std::string path = std::string(directory) + "/" + name;
      if (loadConsoleFont(path, probe)) return path;
    }
  }
  return {};
}

}  // namespace host

// Each call reads the font again, as each call of the BIOS service answers
// afresh; the progress screen asks once per run.
const std::uint8_t* fontTable8x8() {
  static host::GlyphTable table{};
  const std::string path = host::findConsoleFont();
  if (path.empty() || !host::loadConsoleFont(path, table)) table.fill(0);
  return table.data();
}

}  // namespace korvo::dos
