#include "catalog/clock_text.h"

#include "dos/dos.h"

namespace korvo {

CentiStamp nowStamp() {
  // The time is read before the date: a reading that straddles midnight is one
  // day too high, as it was on DOS.
  const dos::Time time = dos::getTime();
  const dos::Date date = dos::getDate();
  return centiStampOf(date, time);
}

ShortString todayText() { return dateText(dos::getDate()); }

ShortString nowText() { return timeText(dos::getTime()); }

}  // namespace korvo
