/*
 * Checks the CP437 upper-casing, number formatting and date stamps of base/text.h against fixed
 * tables of input and expected result. The tests share no state and can run in any order. The
 * tables lean on the edges: bytes next to a range, the ends of the 32-bit integers, and dates
 * outside what a packed DOS time can hold. Packing clamps such dates, while unpacking hands on
 * whatever the bits say.
 */
#include "base/text.h"

#include <gtest/gtest.h>

#include <string>

namespace korvo {
namespace {

TEST(UpperChar, MapsLettersAndTheThreeUmlautsOnly) {
  struct Case {
    unsigned char in, out;
  };
  // 0x60 and 0x7B are the neighbours of 'a' and 'z' and catch a range check that is off by one.
  // Other accented CP437 letters such as 0x82 stay as they are.
  const Case cases[] = {
      {'a', 'A'},   {'z', 'Z'},   {0x60, 0x60}, {0x7B, 0x7B}, {'0', '0'},  {'9', '9'},
      {0x84, 0x8E}, {0x94, 0x99}, {0x81, 0x9A}, {0x8E, 0x8E}, {0xE1, 0xE1}, {0x82, 0x82},
      {0x86, 0x86}, {0xA4, 0xA4}, {'A', 'A'},   {0x00, 0x00}, {0xFF, 0xFF},
  };
  for (const Case& c : cases) {
    // The casts keep bytes from 0x80 up from comparing as negative numbers where char is signed.
    EXPECT_EQ(static_cast<unsigned char>(upperChar(static_cast<char>(c.in))), c.out)
        << "byte " << int{c.in};
  }
}

TEST(UpperText, KeepsLengthAndUpperCasesPaths) {
  EXPECT_EQ(upperText(""), "");
  // The literals are split after \x81 and \x9A because a hex escape runs on over every hex digit,
  // and the b and e of "ber" are hex digits.
  EXPECT_EQ(upperText("c:\\files\\\x81" "ber.zip"), "C:\\FILES\\\x9A" "BER.ZIP");
}

TEST(NumberTexts, IntZeroPadAndCenti) {
  struct Case {
    std::string got, want;
  };
  const Case cases[] = {
      {intText(0).str(), "0"},
      {intText(-1).str(), "-1"},
      {intText(305).str(), "305"},
      {intText(2147483647).str(), "2147483647"},
      {intText(-2147483647 - 1).str(), "-2147483648"},
      {intText(3000000000LL).str(), "3000000000"},
      {zeroPad(7, 2).str(), "07"},
      {zeroPad(0, 2).str(), "00"},
      {zeroPad(5, 4).str(), "0005"},
      {zeroPad(123, 2).str(), "123"},
      {zeroPad(123, 0).str(), "123"},
      {centiText(0).str(), "0.00"},
      {centiText(5).str(), "0.05"},
      {centiText(7).str(), "0.07"},
      {centiText(99).str(), "0.99"},
      {centiText(100).str(), "1.00"},
      {centiText(101).str(), "1.01"},
      {centiText(987).str(), "9.87"},
      {centiText(-101).str(), "-1.01"},
      {centiText(-100).str(), "-1.00"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(CentiStamp, CountsMonthsAsThirtyDaysModulo32Bits) {
  // The expected values follow (month * 30 + day) * 8640000 plus the centiseconds of the day: 1
  // January gives 31 * 8640000 = 267840000. 31 January and 1 February both count as day 61, so
  // time seems to run backwards between them.
  auto stamp = [](std::uint16_t month, std::uint16_t day, std::uint16_t h, std::uint16_t m,
                  std::uint16_t s, std::uint16_t c) {
    return centiStampOf(Date{1996, month, day, 0}, Time{h, m, s, c});
  };
  EXPECT_EQ(stamp(1, 1, 0, 0, 0, 0), 267840000);
  EXPECT_EQ(stamp(6, 15, 10, 20, 30, 40), 1688523040);
  EXPECT_EQ(stamp(1, 31, 23, 59, 59, 99), 535679999);
  EXPECT_EQ(stamp(2, 1, 0, 0, 0, 0), 527040000);
  // Subtracting as unsigned wraps modulo 2^32, where a signed subtraction could overflow. From 31
  // December to 1 January the true difference of -3119039999 comes out as 1175927297.
  auto difference = [](CentiStamp from, CentiStamp to) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(to) -
                                     static_cast<std::uint32_t>(from));
  };
  EXPECT_EQ(difference(stamp(1, 31, 23, 59, 59, 99), stamp(2, 1, 0, 0, 0, 0)), -8639999);
  EXPECT_EQ(difference(stamp(4, 30, 23, 59, 59, 99), stamp(5, 1, 0, 0, 0, 0)), 1);
  EXPECT_EQ(difference(stamp(2, 28, 23, 59, 59, 99), stamp(3, 1, 0, 0, 0, 0)), 17280001);
  EXPECT_EQ(difference(stamp(12, 31, 23, 59, 59, 99), stamp(1, 1, 0, 0, 0, 0)), 1175927297);
  // From 8 August 13:13:56.48 on the stamp reads negative.
  EXPECT_GT(stamp(8, 8, 13, 13, 56, 47), 0);
  EXPECT_LT(stamp(8, 8, 13, 13, 56, 48), 0);
}

TEST(PackedDateTime, PacksACalendarTimeAndClampsToTheYearsDosHolds) {
  const struct {
    int year, month, day, hour, minute, second;
    std::uint32_t packed;
  } cases[] = {
      {1995, 7, 3, 14, 30, 11, (15u << 25 | 7u << 21 | 3u << 16) | (14u << 11 | 30u << 5 | 5u)},
      {1980, 1, 1, 0, 0, 0, 1u << 21 | 1u << 16},
      {1979, 12, 31, 23, 59, 59, 1u << 21 | 1u << 16},
      {2107, 12, 31, 23, 59, 58, 0xFF9FBF7Du},
      {2200, 6, 1, 12, 0, 0, 0xFF9FBF7Du},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(static_cast<std::uint32_t>(
                  packDateTime(c.year, c.month, c.day, c.hour, c.minute, c.second)),
              c.packed)
        << c.year << "-" << c.month << "-" << c.day;
  }
}

TEST(PackedDateTime, UnpacksRawFieldsWithoutValidation) {
  // Month 0 or 15 and minute 63 are printed as they stand.
  struct Case {
    std::uint32_t packed;
    const char* date;
    const char* time;
    const char* shortDate;
  };
  const Case cases[] = {
      {0x00000000u, "00.00.1980", "00:00", "00.00.80"},
      {0x7FFFFFFFu, "31.15.2043", "31:63", "31.15.43"},
      {0x80000001u, "00.00.2044", "00:00", "00.00.44"},
      {0xFFFF0000u, "31.15.2107", "00:00", "31.15.07"},
      // 3 July 1995 14:30:10 and 1 January 2001.
      {(15u << 25 | 7u << 21 | 3u << 16) | (14u << 11 | 30u << 5 | 5u), "03.07.1995", "14:30",
       "03.07.95"},
      {(21u << 25 | 1u << 21 | 1u << 16), "01.01.2001", "00:00", "01.01.01"},
  };
  for (const Case& c : cases) {
    const auto dt = static_cast<DosDateTime>(c.packed);
    EXPECT_EQ(packedDateText(dt), c.date) << std::hex << c.packed;
    EXPECT_EQ(packedTimeText(dt), c.time) << std::hex << c.packed;
    EXPECT_EQ(shortDateText(dt), c.shortDate) << std::hex << c.packed;
  }
  // Seconds are stored halved in five bits, so the largest field value, 31, reads as 62.
  EXPECT_EQ(unpackDateTime(static_cast<DosDateTime>(0x0000001Fu)).second, 62);
}

}  // namespace
}  // namespace korvo
