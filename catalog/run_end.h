// The one way a run ends on a failure of an operation that cannot go on: a
// one-line report naming the error number, which is also the exit code.
#pragma once

#include "dos/dos.h"

namespace korvo {

// Error numbers of the core besides the DOS codes.
inline constexpr int kShortRead = 100;   // a read delivered fewer bytes than asked
inline constexpr int kShortWrite = 101;  // a write stored fewer bytes than asked

// Leaves the progress display, writes "Abbruch: Fehler <number>!" on the
// console and ends the program with `number` as exit code (the description file
// of the current directory is put back on the way out).
[[noreturn]] void endRunWithError(dos::Machine& machine, int number);

// True for an error that says only that a file or directory is not there or
// not Korvo's to open (not found 2, path not found 3, access denied 5): the
// DOS program went on without it. Anything else (too many open files 4, no
// memory 8, a failing disk 31) is a failure of the machine, and a run that
// went on would list an area with holes in it as complete.
bool isNotThere(int error);
// Ends the run with `error` unless it is kOk or isNotThere.
void endOnMachineFailure(dos::Machine& machine, int error);

}  // namespace korvo
