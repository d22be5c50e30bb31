// The clock read through DOS, as the run's stamps and the list's creation time.
#pragma once

#include "base/short_string.h"
#include "base/text.h"
#include "dos/dos.h"

namespace korvo {

// The CentiStamp of now (the time is read before the date).
CentiStamp nowStamp(dos::Machine& machine);
ShortString todayText(dos::Machine& machine);  // dd.mm.yyyy
ShortString nowText(dos::Machine& machine);    // hh:mm:ss

}  // namespace korvo
