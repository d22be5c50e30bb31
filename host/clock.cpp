// The DOS clock: local date and time, to the hundredth of a second.

#include <time.h>

#include "host/host_machine.h"

namespace korvo::host {

using namespace korvo::dos;
namespace {

// Fills in the nanoseconds from the same clock reading as the returned local time, so the seconds
// and their fraction belong together.
struct tm localNow(long& nanoseconds) {
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  nanoseconds = now.tv_nsec;
  struct tm local {};
  localtime_r(&now.tv_sec, &local);
  return local;
}

}  // namespace

Date HostMachine::getDate() {
  long nanoseconds;
  const struct tm local = localNow(nanoseconds);
  Date date;
  // struct tm counts years from 1900 and months from 0: 124 and 0 become 2024 and 1.
  date.year = static_cast<std::uint16_t>(local.tm_year + 1900);
  date.month = static_cast<std::uint16_t>(local.tm_mon + 1);
  date.day = static_cast<std::uint16_t>(local.tm_mday);
  date.weekday = static_cast<std::uint16_t>(local.tm_wday);  // 0 is Sunday, as on DOS
  return date;
}

Time HostMachine::getTime() {
  long nanoseconds;
  const struct tm local = localNow(nanoseconds);
  Time time;
  time.hour = static_cast<std::uint16_t>(local.tm_hour);
  time.minute = static_cast<std::uint16_t>(local.tm_min);
  time.second = static_cast<std::uint16_t>(local.tm_sec);
  // A hundredth is 10,000,000 ns. The division rounds down, so 987,654,321 gives 98 and the result
  // stays within 0 to 99.
  time.hundredths = static_cast<std::uint16_t>(nanoseconds / 10'000'000);
  return time;
}

}  // namespace korvo::host
