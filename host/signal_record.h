// What a signal reaches. A break (Ctrl-C, SIGTERM, SIGHUP) is noted by its
// handler, and a second one ends the program from the handler through the
// run's cleanup (host.h: cleanUpRun, endAsBreak). A signal handler is handed
// no object, so everything that path reads or changes is kept in this one
// static record, and nothing else of the host is static: the break noted,
// the running archiver, the pending list, the descriptions to remove, the
// user's description set aside, the files that were the user's before the
// run, a started program's private directory, the interrupt 10h vector,
// whether the console shows a colour of ours and the run's VGA, whose display
// is left at once. Everything is taken when it is
// registered (descriptors, bare names in fixed arrays), so that the cleanup
// makes only async-signal-safe calls. The rest of the run's state lives in
// its HostMachine, which clears the record when it goes.
#pragma once

#include <limits.h>
#include <signal.h>
#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "dos/dos.h"
#include "video/video.h"

namespace korvo::host {

// The video BIOS's own handler: what interrupt 10h points at unless the
// program says otherwise.
void biosVideoHandler();

struct SignalRecord {
  static constexpr std::size_t kNameRoom = NAME_MAX + 1;
  static constexpr std::size_t kMaxLeftovers = 4;
  static constexpr std::size_t kMaxUsersFiles = 64;

  // A description an archiver may leave: removed at the end, in every case.
  struct EntryName {
    int dirFd = -1;
    char name[kNameRoom] = {};
  };
  // The user's description of the current directory while it stands aside.
  struct SetAside {
    volatile sig_atomic_t armed = 0;
    int dirFd = -1;
    char original[kNameRoom] = {};  // its host name, put back at the end
    char aside[kNameRoom] = {};
  };
  // The list while it is written under its temporary name.
  struct PendingFile {
    volatile sig_atomic_t active = 0;
    int dirFd = -1;
    char temporary[kNameRoom] = {};
    char target[kNameRoom] = {};
  };
  // A file that stood at a description's name (in any case) before the run.
  struct UsersFile {
    dev_t dev = 0;
    ino_t ino = 0;
  };
  // A started program's private directory, removed whenever the program ends.
  struct PrivateDirectory {
    volatile sig_atomic_t armed = 0;
    char path[PATH_MAX] = {};
  };
  // A file the run builds under a name of its own (a new catalogue), removed
  // unless the run put it in place.
  struct PrivateFile {
    volatile sig_atomic_t armed = 0;
    char path[PATH_MAX] = {};
  };

  // A break noted by the handler and not yet acted on (its signal), 0.
  volatile sig_atomic_t pendingBreak = 0;
  // The archiver Korvo waits for, 0 when none: every way out ends it.
  volatile sig_atomic_t runningChild = 0;
  // Set once the cleanup ran, so a second way out does not repeat it.
  volatile sig_atomic_t cleanedUp = 0;
  // The break signals whose handler is Korvo's (not ignored at the start).
  bool takenBreaks[3] = {};
  // Called first by the handler; set once before any break can arrive.
  std::atomic<void (*)() noexcept> breakArrival{nullptr};
  std::atomic<dos::VideoVector> videoVector{&biosVideoHandler};
  // The run's VGA (HostMachine::attachVideo), nullptr for none: every way out
  // leaves its display with Vga::closeDisplayNow, which is async-signal-safe.
  // A DOSBox start, which is not handed the machine, refreshes it from here.
  std::atomic<video::Vga*> video{nullptr};
  // The console: the colour the terminal shows now, and whether it is ours.
  volatile sig_atomic_t colourShown = 0;
  std::uint8_t emittedColour = 7;

  SetAside setAside;
  PendingFile pending;
  EntryName leftovers[kMaxLeftovers];
  sig_atomic_t leftoverCount = 0;  // grows only outside the cleanup
  UsersFile usersFiles[kMaxUsersFiles];
  std::size_t usersFileCount = 0;  // grows only outside the cleanup
  PrivateDirectory privateDirectory;
  PrivateFile privateFile;
};
static_assert(std::atomic<void (*)() noexcept>::is_always_lock_free);
static_assert(std::atomic<dos::VideoVector>::is_always_lock_free);
static_assert(std::atomic<video::Vga*>::is_always_lock_free);

// The record of the process (run_resources.cpp).
extern SignalRecord signalRecord;

// The record's run part as at the program's start, its descriptors closed but
// `keep` (the current directory's, which its owner closes), nothing cleaned
// up; the break handlers, the vector and the console stay as they are.
void clearRunRecord(int keep);

}  // namespace korvo::host
