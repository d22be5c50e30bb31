/*
 * Turns numbers, dates and times into text, upper-cases bytes, and packs and unpacks DOS
 * date-times. Number text starts in writeIntText, which intText wraps; zeroPad and centiText pad
 * that result, and the clock's texts are joined from zeroPad fields. Packed stamps take another
 * path: unpackDateTime splits the bits, and fixed-width digit writers put them into a plain
 * buffer. These writers add no terminator, so a caller takes the length from the returned count or
 * the header's constants.
 */
#include "base/text.h"

#include <algorithm>

namespace korvo {

char upperChar(char c) {
  // Where char is signed, an umlaut byte is negative and would match none of the cases below; the
  // unsigned copy prevents that.
  const auto byte = static_cast<unsigned char>(c);
  if (byte >= 'a' && byte <= 'z') return static_cast<char>(byte - 0x20);
  switch (byte) {
    case 0x84: return static_cast<char>(0x8E);  // ä -> Ä
    case 0x94: return static_cast<char>(0x99);  // ö -> Ö
    case 0x81: return static_cast<char>(0x9A);  // ü -> Ü
    default: return c;
  }
}

void upperBytes(char* bytes, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) bytes[i] = upperChar(bytes[i]);
}

ShortString upperText(std::string_view text) {
  ShortString result(text);
  upperBytes(result.data(), result.length());
  return result;
}

// Digits come out lowest first and are copied back in reverse: -120 collects 0, 2, 1 and is
// written as "-120". The longest result, the most negative value, is 19 digits and a sign, just
// filling kIntTextRoom.
std::size_t writeIntText(std::int64_t n, char* out) {
  // Work on the magnitude as unsigned so the most negative value keeps all digits.
  std::uint64_t magnitude = n < 0 ? 0 - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n);
  char digits[kIntTextRoom];
  std::size_t count = 0;
  // The test comes after the first digit so that zero still gives "0".
  do {
    digits[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  std::size_t length = 0;
  if (n < 0) out[length++] = '-';
  while (count != 0) out[length++] = digits[--count];
  return length;
}

ShortString intText(std::int64_t n) {
  char text[kIntTextRoom];
  // The bound is for the compiler, which cannot see that the count fits.
  const std::size_t length = std::min(writeIntText(n, text), sizeof text);
  return ShortString(std::string_view(text, length));
}

ShortString zeroPad(std::int64_t n, std::uint8_t width) {
  const ShortString digits = intText(n);
  ShortString result;
  for (std::size_t i = digits.length(); i < width; ++i) result.append('0');
  result.append(digits);
  return result;
}

ShortString centiText(std::int64_t n) {
  ShortString digits = intText(n);
  ShortString padded;
  // Three digits leave at least one before the point: 5 becomes "005" and then "0.05", while 1234
  // needs no padding and gives "12.34".
  for (std::size_t i = digits.length(); i < 3; ++i) padded.append('0');
  padded.append(digits);
  ShortString result(padded.head(padded.length() - 2));
  result.append('.');
  result.append(padded.view().substr(padded.length() - 2));
  return result;
}

DateTimeParts unpackDateTime(DosDateTime dt) {
  // Dates from 2044 on set the sign bit; the shift has to work on unsigned bits or the year would
  // be spoiled by copies of it. Example: 0x1E6F73CA has date 0x1E6F, 15 March 1995, and time
  // 0x73CA, 14:30:20.
  const auto bits = static_cast<std::uint32_t>(dt);
  const std::uint32_t date = bits >> 16;
  const std::uint32_t time = bits & 0xFFFF;
  DateTimeParts parts;
  parts.year = static_cast<std::uint16_t>(1980 + (date >> 9));
  parts.month = static_cast<std::uint16_t>((date >> 5) & 0x0F);
  parts.day = static_cast<std::uint16_t>(date & 0x1F);
  parts.hour = static_cast<std::uint16_t>(time >> 11);
  parts.minute = static_cast<std::uint16_t>((time >> 5) & 0x3F);
  parts.second = static_cast<std::uint16_t>(2 * (time & 0x1F));
  return parts;
}

DosDateTime packDateTime(int year, int month, int day, int hour, int minute, int second) {
  // Seven bits hold the year, 0 to 127 after 1980. Outside that the whole stamp moves to the end
  // of the range, not the year alone. Month, day and time are not checked, so a value too wide for
  // its field would spill into the next one.
  if (year < 1980) {
    year = 1980, month = 1, day = 1, hour = 0, minute = 0, second = 0;
  } else if (year > 2107) {
    year = 2107, month = 12, day = 31, hour = 23, minute = 59, second = 58;
  }
  const auto date = static_cast<std::uint32_t>(((year - 1980) << 9) | (month << 5) | day);
  // Five bits hold the seconds in steps of two, so an odd second is rounded down: 59 is stored as
  // 29 and unpacks as 58.
  const auto time = static_cast<std::uint32_t>((hour << 11) | (minute << 5) | (second / 2));
  return static_cast<DosDateTime>(date << 16 | time);
}

// The year does not enter the sum. From September on the month's share alone exceeds the signed
// range, so the stamp turns negative.
CentiStamp centiStampOf(const Date& date, const Time& time) {
  // Every product and sum modulo 2^32, as the 32-bit original computed it.
  const std::uint32_t stamp = std::uint32_t{date.month} * 259200000u +
                              std::uint32_t{date.day} * 8640000u +
                              std::uint32_t{time.hour} * 360000u +
                              std::uint32_t{time.minute} * 6000u +
                              std::uint32_t{time.second} * 100u + std::uint32_t{time.hundredths};
  return static_cast<CentiStamp>(stamp);
}

namespace {

// The packed fields are bounded by their bits (day 31, month 15, hour 31,
// minute 63, year 1980..2107), so two and four digits always hold them.
void writeTwoDigits(unsigned value, char* out) {
  out[0] = static_cast<char>('0' + value / 10 % 10);
  out[1] = static_cast<char>('0' + value % 10);
}

// dd.mm.yyyy of a packed date; `century` false leaves out the first two year digits.
std::size_t writePackedDate(const DateTimeParts& parts, bool century, char* out) {
  writeTwoDigits(parts.day, out);
  out[2] = '.';
  writeTwoDigits(parts.month, out + 3);
  out[5] = '.';
  // The short form returns before touching out[8], so a buffer of eight characters is enough for
  // it.
  if (!century) {
    writeTwoDigits(parts.year % 100u, out + 6);
    return 8;
  }
  writeTwoDigits(parts.year / 100u, out + 6);
  writeTwoDigits(parts.year % 100u, out + 8);
  return 10;
}

// The clock's fields are full 16-bit numbers, so zeroPad is used here: an oversized value
// lengthens the text instead of losing digits.
ShortString dateText(unsigned day, unsigned month, unsigned year) {
  ShortString text = zeroPad(day, 2);
  text.append('.');
  text.append(zeroPad(month, 2));
  text.append('.');
  text.append(zeroPad(year, 4));
  return text;
}

}  // namespace

ShortString dateText(const Date& date) { return dateText(date.day, date.month, date.year); }

ShortString timeText(const Time& time) {
  ShortString text = zeroPad(time.hour, 2);
  text.append(':');
  text.append(zeroPad(time.minute, 2));
  text.append(':');
  text.append(zeroPad(time.second, 2));
  return text;
}

ShortString packedDateText(DosDateTime dt) {
  char text[10];
  // The writer's call is an argument, so the buffer is filled before the view over it is built and
  // copied.
  return ShortString(std::string_view(text, writePackedDate(unpackDateTime(dt), true, text)));
}

void writeShortDate(DosDateTime dt, char* out) { writePackedDate(unpackDateTime(dt), false, out); }

void writePackedTime(DosDateTime dt, char* out) {
  const DateTimeParts parts = unpackDateTime(dt);
  writeTwoDigits(parts.hour, out);
  out[2] = ':';
  writeTwoDigits(parts.minute, out + 3);
}

ShortString packedTimeText(DosDateTime dt) {
  char text[kPackedTimeLength];
  writePackedTime(dt, text);
  return ShortString(std::string_view(text, sizeof text));
}

ShortString shortDateText(DosDateTime dt) {
  char text[kShortDateLength];
  writeShortDate(dt, text);
  return ShortString(std::string_view(text, sizeof text));
}

}  // namespace korvo
