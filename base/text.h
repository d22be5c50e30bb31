// Text, number, date and time routines shared by every subsystem.
//
// Upper-casing follows the DOS program: a to z and the three German umlauts of
// code page 437, nothing else. Numbers are printed without grouping; dates and
// times are built from zero-padded fields.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/dos_types.h"
#include "base/short_string.h"

namespace korvo {

// Hundredths of a second in which every month counts as 30 days; only the
// difference of two stamps means anything.
using CentiStamp = std::int32_t;

// A DosDateTime unpacked; nothing is validated.
struct DateTimeParts {
  std::uint16_t year = 0;    // 1980 + date bits 15..9
  std::uint16_t month = 0;   // date bits 8..5
  std::uint16_t day = 0;     // date bits 4..0
  std::uint16_t hour = 0;    // time bits 15..11
  std::uint16_t minute = 0;  // time bits 10..5
  std::uint16_t second = 0;  // 2 x time bits 4..0
};

// Three upper-case rules, each for its own purpose:
// - upperChar, upperText, upperBytes: the DOS program's own, for what the user
//   typed and for the search: a to z and the umlauts 84h, 94h, 81h;
// - host::upperForNames (host/host.h): the DOS names of host files: a to z and
//   every accented letter whose capital code page 437 holds;
// - asciiUpper: a to z only, for fixed texts (drive letters, program names,
//   command words of a tail).
constexpr char asciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

// a..z and the umlauts 84h, 94h, 81h to their capitals; every other byte stays.
char upperChar(char c);
ShortString upperText(std::string_view text);
// Upper-cases in place (for buffers that are not ShortStrings).
void upperBytes(char* bytes, std::size_t count);

// Decimal text, "-" for negatives, no leading zeros. 64-bit so that sizes of
// 2 GiB and more stay true; a 32-bit value prints the same.
ShortString intText(std::int64_t n);
// intText's characters written to `out` (room for kIntTextRoom); their count.
inline constexpr std::size_t kIntTextRoom = 20;
std::size_t writeIntText(std::int64_t n, char* out);
// intText with leading "0" up to `width`; longer numbers are not cut.
ShortString zeroPad(std::int64_t n, std::uint8_t width);
// n hundredths with a point before the last two digits, at least three digits.
ShortString centiText(std::int64_t n);

DateTimeParts unpackDateTime(DosDateTime dt);
// A calendar date and time (a year of four digits, seconds 0..59) packed as
// DOS keeps it; outside 1980..2107 the nearest end of that range.
DosDateTime packDateTime(int year, int month, int day, int hour, int minute, int second);
// The CentiStamp of a date and time (time is read before the date by nowStamp).
CentiStamp centiStampOf(const Date& date, const Time& time);
// dd.mm.yyyy and hh:mm:ss of the clock's fields.
ShortString dateText(const Date& date);
ShortString timeText(const Time& time);
ShortString packedDateText(DosDateTime dt);  // dd.mm.yyyy
ShortString packedTimeText(DosDateTime dt);  // hh:mm
// dd.mm.yyyy with the century digits removed: dd.mm.yy.
ShortString shortDateText(DosDateTime dt);
// shortDateText's and packedTimeText's characters written to `out`, for a
// writer that puts them straight into its buffer; always this many.
inline constexpr std::size_t kShortDateLength = 8;
inline constexpr std::size_t kPackedTimeLength = 5;
void writeShortDate(DosDateTime dt, char* out);
void writePackedTime(DosDateTime dt, char* out);

}  // namespace korvo
