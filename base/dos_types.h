// The values DOS hands its programs: error codes, packed date and time,
// attribute bits, the clock's date and time. Plain data, shared by every layer.
#pragma once

#include <cstdint>

namespace korvo {

// DOS error codes as the core sees them; 0 is success.
using Error = std::uint16_t;
inline constexpr Error kOk = 0;
inline constexpr Error kFileNotFound = 2;
inline constexpr Error kPathNotFound = 3;
inline constexpr Error kTooManyOpenFiles = 4;
inline constexpr Error kAccessDenied = 5;
inline constexpr Error kInvalidHandle = 6;
inline constexpr Error kNotEnoughMemory = 8;
inline constexpr Error kBadFormat = 11;
inline constexpr Error kInvalidDrive = 15;
inline constexpr Error kNoMoreFiles = 18;
inline constexpr Error kGeneralFailure = 31;
inline constexpr Error kSharingViolation = 32;
inline constexpr Error kFileExists = 80;
inline constexpr Error kInvalidParameter = 87;

// The packed date and time of a directory entry: date in the high 16 bits.
using DosDateTime = std::int32_t;

// Attribute bits of a directory entry.
inline constexpr std::uint8_t kAttrReadOnly = 0x01;
inline constexpr std::uint8_t kAttrHidden = 0x02;
inline constexpr std::uint8_t kAttrSystem = 0x04;
inline constexpr std::uint8_t kAttrVolume = 0x08;
inline constexpr std::uint8_t kAttrDirectory = 0x10;
inline constexpr std::uint8_t kAttrArchive = 0x20;

struct Date {
  std::uint16_t year = 0, month = 0, day = 0, weekday = 0;
};
struct Time {
  std::uint16_t hour = 0, minute = 0, second = 0, hundredths = 0;
};
}  // namespace korvo
