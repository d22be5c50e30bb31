// What the host's own files share beside the name cache (names.h) and the
// path resolver (paths.h): the break and the run's cleanup (both over the
// signal record, signal_record.h), the start of children, and a few facts of
// the process. Never included by the core.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <string>

#include "dos/dos.h"

namespace korvo::host {

// The interrupt 10h vector back on the BIOS's own handler (signal-safe).
void restoreBiosVideoVector();
// The console colour back to the terminal's own, when one was set (signal-safe).
void resetTextColourNow();

// Ends the run after `signal` as a break: the run's cleanup, vector, display,
// colour, then exit code 128 + signal. Async-signal-safe calls only.
[[noreturn]] void endAsBreak(int signal);
// True when `signal` (SIGINT, SIGTERM, SIGHUP) is a break Korvo takes: false
// for one that was ignored when the program started (nohup), which stays so.
bool takesBreak(int signal);
// The DOS code for why posix_spawn could not start a program.
Error spawnErrorOf(int error);
// The attributes every started program gets: no signal blocked, SIGPIPE back
// to its default; with `ownGroup` a process group of its own.
void initChildAttributes(posix_spawnattr_t& attributes, bool ownGroup);
// The signals a wait for a child wakes on: SIGCHLD and the breaks Korvo takes.
sigset_t childWaitSignals();
// `hook` is called by the break signals' handler as soon as a break arrives,
// before the break is acted on: it must be async-signal-safe (it asks the
// archive readers to stop, so that no reader keeps the end waiting).
void onBreakArrival(void (*hook)() noexcept);
// Acts on a pending break; called at the start of the DOS services.
void serviceBreak();
// Ends the running archiver (SIGTERM, SIGKILL after two seconds) and reaps it.
void endChildNow();
// The run's cleanup (see dos.h); runs once, async-signal-safe.
void cleanUpRun();

// True for a file that stood at a description's name (in any case) in the
// current or the work directory before the run: the user's, never taken for
// an archiver's output.
bool isUsersDescription(const struct stat& info);

// A private directory of a started program (DOSBox's configuration and
// drives): whenever the program ends it is removed with all it holds, links
// removed as links and never followed. One at a time; a later one replaces it.
// False, and nothing registered, for a path longer than the host allows.
bool removeDirectoryOnExit(const std::string& hostPath);
// Removes the registered directory now and forgets it.
void removeDirectoryNow();
// A file the run builds aside (a new catalogue before it is renamed into
// place): whenever the program ends it is removed, until keepPrivateFile().
// One at a time; false, and nothing registered, for a path longer than the
// host allows or a relative one (the run may change directory).
bool removeFileOnExit(const std::string& hostPath);
// The registered file is the user's from now on (it was renamed into place).
void keepPrivateFile();

// The running program's host path (/proc/self/exe), empty when unknown.
std::string executableHostPath();
// The host path of the working directory; false when it has none.
bool currentHostDirectory(std::string& out);
// The process's umask, read once: reading it means setting it, for a moment,
// to 0, which is safe only while no other thread creates files (korvo's
// read-ahead threads only read).
mode_t processUmask();
// Renames without ever replacing what stands at the new name: 0, else the
// errno (EEXIST when the name is taken). Async-signal-safe.
int renameNoReplace(int fromDir, const char* from, int toDir, const char* to);

}  // namespace korvo::host
