#include "catalog/run_end.h"

#include "dos/dos.h"
#include "video/video.h"
#include "base/text.h"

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

bool isNotThere(int error) {
  return error == dos::kFileNotFound || error == dos::kPathNotFound ||
         error == dos::kAccessDenied || error == dos::kNoMoreFiles;
}

void endOnMachineFailure(int error) {
  if (error != dos::kOk && !isNotThere(error)) endRunWithError(error);
}

}  // namespace korvo
