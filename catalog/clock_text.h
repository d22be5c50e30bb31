// The clock read through DOS, as the run's stamps and the list's creation time.
#pragma once

#include "base/short_string.h"
#include "base/text.h"

namespace korvo {

// The CentiStamp of now (the time is read before the date).
CentiStamp nowStamp();
ShortString todayText();  // dd.mm.yyyy
ShortString nowText();    // hh:mm:ss

}  // namespace korvo
