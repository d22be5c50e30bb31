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

#include "dos/codepage.h"
#include "host/display.h"

namespace korvo::host {

using namespace korvo::dos;

namespace {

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

// One UTF-8 character at data[at]; moves `at` past it. 0 for a bad sequence,
// overlong forms included (then one byte is skipped).
char32_t decodeUtf8(const std::vector<std::uint8_t>& data, std::size_t end, std::size_t& at) {
  const std::string_view rest(reinterpret_cast<const char*>(data.data()) + at, end - at);
  const auto [character, length] = dos::decodeUtf8(rest.substr(0, 4));
  at += length == 0 ? 1 : length;
  return length == 0 ? 0 : character;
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
      codeOf.emplace(glyphOfCp437(static_cast<std::uint8_t>(code)), static_cast<std::uint8_t>(code));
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

std::string findConsoleFont(GlyphTable* loaded) {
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
  GlyphTable own;
  GlyphTable& probe = loaded != nullptr ? *loaded : own;
  for (const char* directory : kDirectories) {
    for (const char* name : kPreferred) {
      std::string path = std::string(directory) + "/" + name;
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
      std::string path = std::string(directory) + "/" + name;
      if (loadConsoleFont(path, probe)) return path;
    }
  }
  return {};
}

// Each call reads the font again, as each call of the BIOS service answers
// afresh; the progress screen asks once per run.
const std::uint8_t* TerminalDisplay::font8x8() {
  // The search leaves the font it chose loaded; one named by KORVO_FONT is read here.
  const char* chosen = std::getenv("KORVO_FONT");
  if (chosen != nullptr && *chosen != '\0') {
    if (!loadConsoleFont(chosen, font_)) font_.fill(0);
  } else if (findConsoleFont(&font_).empty()) {
    font_.fill(0);
  }
  return font_.data();
}

}  // namespace korvo::host
