// The mapping between DOS paths and host paths for the code beside the machine
// that is not handed one (the archiver stand-ins, the run's notes, the tests):
// the path resolver of the process, which is the run's HostMachine's while
// one is there (the one made last), else one made for that code alone (the
// stand-in program, which links nothing else of the host). The core never
// uses it: it speaks DOS paths only (dos/dos.h).
#pragma once

#include <span>
#include <string>
#include <vector>
#include <string_view>

#include "base/file_stamp.h"
#include "base/short_string.h"
#include "dos/dos.h"

namespace korvo::host {

// The host path of a DOS path: drive C: is the host root, each existing component
// is matched by its DOS name (aliases included), a component that matches nothing
// is kept exactly as given (code page 437 turned into UTF-8). kInvalidDrive for
// another drive, kPathNotFound when a directory on the way is missing.
Error hostPathOf(std::string_view dosPath, std::string& hostPath);

// hostPathOf for many paths at once, for planning work that is checked again
// when it is done: the directory that paths in a row share is resolved and
// listed once, and each name looked up in that listing (a name it does not
// hold is resolved whole). A path that cannot be resolved gives "".
// With `stamps`, each file's stamp as the last directory search saw it
// (unknown where none did, or its listing has changed since).
void hostPathsOf(std::span<const ShortString> dosPaths, std::vector<std::string>& hostPaths,
                 std::vector<FileStamp>* stamps = nullptr);

// The DOS form of a host path, absolute or relative to the working directory:
// "/srv/files/" gives "C:\SRV\FILES\", "bbs/list.txt" gives "BBS\LIST.TXT".
// Existing components get their DOS names; missing ones are kept as given.
ShortString dosPathOf(std::string_view hostPath);

// execProgram hands a child its command tail in UTF-8, as host programs expect
// their arguments; this gives one argument back in code page 437, the form
// hostPathOf takes ("\xC3\x9C" "BER.ZIP" is "\x9A" "BER.ZIP").
ShortString dosTextOf(std::string_view argument);

// Writes `bytes` to the file `name` of `directoryFd` as an archiver leaves a
// file: under a temporary name, then renamed over `name`; never over a
// read-only file or a link. The umask decides the mode, but the owner may
// always read and write it. False when nothing was written.
bool writeExtractedFile(int directoryFd, const char* name, std::string_view bytes);

// For Korvo's own archivers run inside korvo: `bytes` become the file at the
// DOS path `dosPath` without a file on disk; the held-file overlay of the run
// serves them from memory, and writes the file out before another program or
// a listing could look for it. False, and nothing held, when the process has
// no overlay, or unless the path lies directly in the work directory and
// nothing stands at it: then the caller writes the file.
bool holdExtractedFile(std::string_view dosPath, std::string_view bytes);

// A line on the standard error device that is host text already (UTF-8: a
// host path in a note), never converted.
void writeHostErrorLine(std::string_view text);

// The arguments a started program gets for a command tail: the tail split at
// blanks and tabs, as a DOS C run-time splits it, each word in UTF-8.
std::vector<std::string> argumentsOfTail(std::string_view tail);

// ---- Who serves the functions above ------------------------------------------

class PathResolver;

// What the held-file overlay of the process offers the code that is not
// handed it.
class HoldingOverlay {
 public:
  // See holdExtractedFile.
  virtual bool holdExtracted(std::string_view dosPath, std::string_view bytes) = 0;
  // Every held file written out: a program started past the overlay (DOSBox)
  // sees the disk.
  virtual void writeOutHeld() = 0;

 protected:
  ~HoldingOverlay() = default;
};

// The resolver and the overlay of the process: each registration gives the
// one it replaces, which its owner puts back when it goes (machines and
// overlays are made and ended in stack order).
PathResolver& processPaths();
PathResolver* exchangeProcessPaths(PathResolver* paths);
HoldingOverlay* processOverlay();
HoldingOverlay* exchangeProcessOverlay(HoldingOverlay* overlay);

}  // namespace korvo::host
