// Code page 437, the bytes of every Korvo list, as Unicode: the code page
// itself, and what a VGA text screen shows for each byte.
#pragma once

#include <string>
#include <string_view>

namespace korvo::view {

// The code page as a converter reads it: 00h-7Fh are ASCII (the controls stay
// controls), 80h-FFh the letters, box drawing and symbols of the IBM PC.
char32_t cp437ToUnicode(unsigned char byte);

// What the screen shows when the byte is in video memory: the controls are
// glyphs too (01h a smiling face, 1Ah an arrow), NUL is a blank.
char32_t cp437Glyph(unsigned char byte);

void appendUtf8(std::string& out, char32_t code);

// The bytes converted with cp437ToUnicode.
std::string cp437ToUtf8(std::string_view bytes);

}  // namespace korvo::view
