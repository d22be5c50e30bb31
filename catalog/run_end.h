// The one way a run ends on a failure of an operation that cannot go on: a
// one-line report naming the error number, which is also the exit code.
#pragma once

namespace korvo {

// Error numbers of the core besides the DOS codes.
inline constexpr int kShortRead = 100;   // a read delivered fewer bytes than asked
inline constexpr int kShortWrite = 101;  // a write stored fewer bytes than asked

// Leaves the progress display, writes "Abbruch: Fehler <number>!" on the
// console and ends the program with `number` as exit code (the description file
// of the current directory is put back on the way out).
[[noreturn]] void endRunWithError(int number);

}  // namespace korvo
