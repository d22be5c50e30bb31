// A genuine DOS archiver that discovery found (an MZ program, or a .COM), run
// under DOSBox (host/dosbox.h) with the tail of its row.
//
// The tail is read back by the row's pattern to find the archive and the
// destination, and handed over with those two rewritten to the drives DOSBox
// shows them on: the archive, read-only, as E:\ and its DOS name
// ("C:\FILES\GAME.ZIP" becomes "E:\GAME.ZIP"), the destination directory,
// writable, as the root of its drive ("C:\TMP\" becomes "F:\"). ZOO, HYPER,
// AMGC and BSA, which extract into the current directory, and any archiver
// whose tail names no destination, start in the current directory, mounted
// writable. Nothing else of the host is shown.
#pragma once

#include <string>
#include <string_view>

#include "dos/archivers.h"
#include "dos/dos.h"

namespace korvo {

// How long a DOS program may run before it is ended: KORVO_DOSBOX_SECONDS
// when it is a number from 1 to 3600, else 60.
inline constexpr int kDosProgramSeconds = 60;
int dosProgramSeconds(std::string_view value);

// The request of a tail built by the row's dispatch or EXE probe pattern;
// false for any other tail. Its texts are views into `tail`.
bool readDosTail(const dos::ArchiverRow& row, std::string_view tail, dos::TailRequest& request);
// `tail` with the archive and the destination that `request` (read from this
// very tail) found in it replaced by `archive` and `directory`; blanks and
// every other word stay as they are.
std::string rewriteTail(std::string_view tail, const dos::TailRequest& request,
                        std::string_view archive, std::string_view directory);

// Starts the DOS program `program` (its DOS path; `hostPath` the host file)
// with `tail` under DOSBox and waits for it. kOk once it has run (also when
// its time ran out and it was ended); else the DOS error of why it could not
// start. Its exit code is not asked for, as with any archiver.
Error startUnderDosbox(dos::Machine& machine, std::string_view program, const std::string& hostPath,
                       std::string_view tail);

}  // namespace korvo
