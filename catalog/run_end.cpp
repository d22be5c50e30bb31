/*
 * Sorts errors into those a run outlives and those that end it with a one-line report.
 */
#include "catalog/run_end.h"

#include "base/text.h"
#include "dos/dos.h"

namespace korvo {

[[noreturn]] void endRunWithError(dos::Machine& machine, int number) {
  // The report must be readable: leave the graphics display first.
  machine.leaveDisplayNow();
  ShortString line("Abbruch: Fehler ");
  line.append(intText(number));
  line.append('!');
  machine.writeLine(line.view());
  machine.exitProgram(number);
}

bool isNotThere(int error) {
  // kNoMoreFiles is how a complete findNext loop ends, so the walk can hand over its last status
  // unfiltered.
  return error == kFileNotFound || error == kPathNotFound || error == kAccessDenied ||
         error == kNoMoreFiles;
}

void endOnMachineFailure(dos::Machine& machine, int error) {
  if (error != kOk && !isNotThere(error)) endRunWithError(machine, error);
}

}  // namespace korvo
