// A genuine DOS program run under DOSBox (Debian's dosbox 0.74), headless: the
// SDL dummy drivers, no window and no sound, a configuration of its own in a
// private temporary directory. The program sees only what its start declares:
//
//   C:  an empty private directory (the current drive unless one is given);
//       TEMP points here, and the batch that runs the program lives here
//   D:  the program itself, read-only
//   E:  the files shown to it (the archive), read-only
//   F:, G:, ...  host directories, writable (the work directory, the current
//       directory for an archiver that extracts there)
//
// Read-only drives are DOSBox CD-ROM drives (its directory mounts have no
// read-only flag in 0.74); their files are hard links into the private
// directory, or copies where a link cannot be made. Writable drives are
// symbolic links in the private directory, so that the configuration names
// only paths of its own. The private directory is registered with the run's
// cleanup and removed however the run ends; a start that outlasts its time is
// ended with its whole process group.
//
// Once the drives are mounted DOSBox is switched to its secure mode, in which
// its own MOUNT, IMGMOUNT and BOOT (Z:\MOUNT.COM, ...) refuse: the program
// cannot mount more of the host itself.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

#include "dos/dos.h"

namespace korvo::host {

// The host path of dosbox on the host PATH (an executable regular file), empty
// when it is not there.
std::string findDosbox();

// True when the host file is a DOS program: an MZ executable with its header
// whole that is no Windows program (PE, NE), or a file named *.COM that is
// neither MZ nor ELF nor a script (DOS runs any such file as a COM image).
bool isDosProgram(const std::string& hostPath);

// A DOS program (isDosProgram) while dosbox is on the host PATH: the program
// an archiver's row starts under DOSBox. DOS has no execute bit: a DOS
// program counts without one.
bool runsUnderDosbox(const std::string& hostPath);

// One start: what the program is shown, then one run.
class DosboxStart {
 public:
  // Makes the private directory; ready() tells whether that worked.
  DosboxStart();
  // Removes the private directory and all it holds (never a mounted host
  // directory: those are links in it, removed as links).
  ~DosboxStart();
  DosboxStart(const DosboxStart&) = delete;
  DosboxStart& operator=(const DosboxStart&) = delete;

  bool ready() const { return !directory_.empty(); }

  // Shows the host file read-only under `dosName` (one 8.3 name, code page
  // 437) on E:; gives its DOS path there ("E:\GAME.ZIP"), empty when the file
  // could not be shown.
  std::string showFile(const std::string& hostPath, std::string_view dosName);
  // Mounts the host directory writable; gives its root ("F:\"). A directory
  // mounted before (however it is reached) gives the same drive.
  std::string mountDirectory(const std::string& hostDirectory);
  // The program starts in the host directory (mounted writable) instead of
  // the private C:. False when it could not be mounted.
  bool startIn(const std::string& hostDirectory);

  struct Result {
    Error error = kOk;  // kOk once the program has run (or was ended)
    int exitCode = -1;      // its ERRORLEVEL; -1 when none was read back
    bool timedOut = false;  // ended after `seconds`
  };
  // Runs `dosbox` with the program at `programHost` as D:\`programDosName`
  // and the command `tail` (code page 437, handed over as it stands), and
  // waits at most `seconds`. A break noted meanwhile ends DOSBox at once and
  // is then acted on.
  Result run(const std::string& dosbox, const std::string& programHost,
             std::string_view programDosName, std::string_view tail, int seconds);

 private:
  struct Mount {
    char letter;
    std::string hostDirectory;
    dev_t device;
    ino_t inode;
  };
  // The drive of the host directory, mounting it when it is new; 0 when none.
  char driveOf(const std::string& hostDirectory);
  bool place(const std::string& hostPath, const std::string& into);

  std::string directory_;  // the private directory, empty when not made
  std::vector<Mount> mounts_;
  char currentDrive_ = 'C';
};

}  // namespace korvo::host
