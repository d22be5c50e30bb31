#include "support/run_end.h"

#include "platform/dos.h"
#include "platform/video.h"
#include "support/text.h"

namespace korvo {

[[noreturn]] void endRunWithError(int number) {
  // The report must be readable: leave the graphics display first.
  dos::closeDisplayNow();
  ShortString line("Abbruch: Fehler ");
  line.append(intText(number));
  line.append('!');
  dos::writeLine(line.view());
  dos::exitProgram(number);
}

}  // namespace korvo
