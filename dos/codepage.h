// Code page 437 and the host's UTF-8.
//
// DOS texts are single bytes of code page 437; the host speaks UTF-8. Only the
// platform layer converts: console output, command line, host file names, and
// the glyph table of the font.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "base/short_string.h"

namespace korvo::dos {

// The character a byte of code page 437 shows as a glyph, 00h to FFh (01h is
// the smiling face, 7Fh the house). 00h gives 0.
// The one UTF-8 codec of the program. decodeUtf8: the character at the start
// of `in` and its length, or length 0 when the bytes are no valid UTF-8
// (overlong forms and surrogates included).
std::pair<char32_t, std::size_t> decodeUtf8(std::string_view in);
void appendUtf8(char32_t c, std::string& out);

char32_t glyphOfCp437(std::uint8_t byte);
// The byte of code page 437 for a Unicode character, or -1 when the code page
// lacks it. Below 80h every character is itself (control characters included).
int cp437OfUnicode(char32_t character);

// Code page 437 text as UTF-8. Bytes below 80h are ASCII and control
// characters and stay as they are. Appends to `out`.
void appendUtf8OfCp437(std::string_view cp437, std::string& out);

// UTF-8 text in code page 437, appended to `out`. What happens to a character
// the code page lacks and to a byte that is no valid UTF-8 depends on the use.
enum class Unmappable : std::uint8_t {
  kQuestionMark,  // command line, environment: "?" for a missing character, stray bytes pass
  kMarkInvalid,   // host names: both become 00h, which no DOS name may hold
};
void appendCp437OfUtf8(std::string_view utf8, Unmappable rule, std::string& out);
// The same with kQuestionMark, as a ShortString.
ShortString cp437OfUtf8(std::string_view utf8);

}  // namespace korvo::dos
