#include "catalog/clock_text.h"

#include "dos/dos.h"

namespace korvo {

CentiStamp nowStamp(dos::Machine& machine) {
  // The time is read before the date: a reading that straddles midnight is one
  // day too high, as it was on DOS.
  const Time time = machine.getTime();
  const Date date = machine.getDate();
  return centiStampOf(date, time);
}

ShortString todayText(dos::Machine& machine) { return dateText(machine.getDate()); }

ShortString nowText(dos::Machine& machine) { return timeText(machine.getTime()); }

}  // namespace korvo
