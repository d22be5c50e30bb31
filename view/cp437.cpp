#include "view/cp437.h"

#include "dos/codepage.h"

namespace korvo::view {

// The program's one table of code page 437 (dos/codepage) gives the glyph of
// every byte; the code page as a converter reads it keeps the controls.
char32_t cp437ToUnicode(unsigned char byte) {
  return byte < 0x80 ? char32_t{byte} : dos::glyphOfCp437(byte);
}

char32_t cp437Glyph(unsigned char byte) {
  if (byte == 0) return U' ';
  return dos::glyphOfCp437(byte);
}

void appendUtf8(std::string& out, char32_t code) { dos::appendUtf8(code, out); }

std::string cp437ToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 2);
  for (const char c : bytes) appendUtf8(out, cp437ToUnicode(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace korvo::view
