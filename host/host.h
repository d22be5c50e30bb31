// What the platform's own files share: DOS names of host directories, the
// resolution of DOS paths, and the mapping of host errors onto DOS codes.
// Never included by the core.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/services.h"

namespace korvo::dos::host {

// The upper-casing that gives host files their DOS names, of one code page 437
// byte: a to z and the accented letters
// whose capital the code page holds (ü, é, ä, å, ç, æ, ö, ñ).
unsigned char upperForNames(unsigned char c);
// True for an upper-case 8.3 name: 1 to 8 valid characters, optionally a dot
// and 1 to 3 more. Blanks, control bytes and "*+,./:;<=>?[\]|" are not valid.
bool isValidShortName(std::string_view name);
// True for a character that an 8.3 name may hold.
bool isValidNameChar(unsigned char c);

// True when the DOS name `name` matches the 8.3 wildcard `pattern` ("*.ZIP",
// "GAME.?", "*."), compared as DOS does on the blank-padded 8+3 fields.
bool wildcardMatches(std::string_view pattern, std::string_view name);

// One entry of a host directory with the name DOS knows it by.
struct NamedEntry {
  std::string hostName;
  CappedString<12> dosName;
  unsigned char type = 0;  // DT_DIR, DT_REG, DT_LNK, ... as the listing gave it
};

// The DOS names of one host directory, in the byte order of the host names.
struct DirNames {
  std::vector<NamedEntry> entries;
  std::vector<std::uint32_t> byDosName;  // indexes into entries, by DOS name
  dev_t dev = 0;                         // the directory listed
  ino_t ino = 0;
  const NamedEntry* findDos(std::string_view dosName) const;
  const NamedEntry* findHost(std::string_view hostName) const;
};

// The DOS names handed out in one directory, DOS name to host name, kept for
// the run. Only names that differ from their host names are pinned: a host
// name that is its own DOS name already keeps it whatever is added. Held in
// one array with an open-addressing index and one store of the host names, so
// that pinning a name costs no allocation of its own and about 40 bytes.
class PinnedNames {
 public:
  struct Pin {
    CappedString<12> dosName;
    std::uint16_t hostLength = 0;  // the host name, in the table's own store
    std::uint32_t hostAt = 0;
  };
  // The pin of `dosName`; nullptr when it is not pinned.
  Pin* find(std::string_view dosName);
  const Pin* find(std::string_view dosName) const;
  bool contains(std::string_view dosName) const { return find(dosName) != nullptr; }
  // Pins `dosName` to `hostName` unless it is pinned already.
  void insert(std::string_view dosName, std::string_view hostName);
  // The host name of `pin`, valid until the next insert or setHost.
  std::string_view hostOf(const Pin& pin) const {
    return std::string_view(hosts_).substr(pin.hostAt, pin.hostLength);
  }
  void setHost(Pin& pin, std::string_view hostName);
  bool empty() const { return pins_.empty(); }
  std::vector<Pin>::iterator begin() { return pins_.begin(); }
  std::vector<Pin>::iterator end() { return pins_.end(); }
  std::vector<Pin>::const_iterator begin() const { return pins_.begin(); }
  std::vector<Pin>::const_iterator end() const { return pins_.end(); }

 private:
  std::size_t slotOf(std::string_view dosName) const;
  std::vector<Pin> pins_;
  std::vector<std::uint32_t> slots_;  // indexes into pins_, kFree where unused
  std::string hosts_;                 // the host names, one after the other
  static constexpr std::uint32_t kFree = 0xFFFFFFFFu;
};

// Gives every host name (sorted in byte order) its DOS name. A name pinned to
// a host name present is that entry's; the others get their own upper-case
// form when that is a valid 8.3 name not taken earlier, else a numeric-tail
// alias that is neither taken nor pinned. A pinned name whose host file is
// gone goes only to an entry whose own form it is, and is pinned to it then.
void assignDosNames(std::vector<NamedEntry>& entries, PinnedNames* pins = nullptr);

// `entry` of the listing `names` of `hostDir` has been handed out: its DOS
// name names that host file for the rest of the run.
void pinName(const std::string& hostDir, const DirNames& names, const NamedEntry& entry);
struct ResolvedPath;
// A file just created (or renamed) under a DOS name that is pinned to a file
// gone meanwhile: the name is the new file's from now on.
void claimPinnedName(const ResolvedPath& created);
// The pinned name `dosName` of the host directory `hostDir`: its host name,
// empty when the name is not pinned there.
std::string pinnedHostName(const std::string& hostDir, std::string_view dosName);

// A child resolves the DOS paths of its command tail itself, with a name cache
// of its own: the pins those paths pass through go with it in the environment
// variable of this name, one "directory TAB DOS name TAB host name" a line.
inline constexpr char kPinnedVariable[] = "KORVO_PINNED";
// The value for a child started with `tail` (split at blanks and tabs); empty
// when its paths pass no pinned name.
std::string pinsForChild(std::string_view tail);

// True when `dosName` is pinned in the directory `dirInfo` is a stat of (to a
// host name other than itself, so that the entry of that exact host name need
// not be the one the name means).
bool pinnedIn(const struct stat& dirInfo, std::string_view dosName);

// The names of the host directory `hostDir`, from the cache while the directory
// is unchanged. nullptr when it cannot be listed, or, without `mayList`, when
// no trusted listing is cached. The names stay valid while the directory is
// among those of the last 64 lookups (the cache evicts no other).
// `known`, when given, is a stat of `hostDir` just taken, which saves another;
// `dirFd`, when given, is an open descriptor of it, listed instead of the path.
const DirNames* dirNamesOf(const std::string& hostDir, bool mayList = true,
                           const struct stat* known = nullptr, int dirFd = -1);

// A resolved DOS path: an absolute host path without a trailing "/" (but "/"
// for the root), and where its last component starts.
struct ResolvedPath {
  std::string host;
  std::size_t nameStart = 0;  // host.substr(0, nameStart) is the parent with its "/"
  bool found = false;         // the last component exists (matched a DOS name)
  // A name in the protected work directory is reached through the descriptor
  // kept of it (dirFd and the bare name); everything else by its host path.
  int dirFd = AT_FDCWD;
  // Not found by a listing that was current when it answered: an open can
  // answer "not found" without asking the host again.
  bool knownAbsent = false;
  // The name to hand to the *at calls together with dirFd.
  const char* atName() const {
    return dirFd == AT_FDCWD ? host.c_str() : host.c_str() + nameStart;
  }
};

// Resolves `dosPath` on drive C:. kInvalidDrive for another drive,
// kPathNotFound when a directory on the way is missing.
Error resolvePath(std::string_view dosPath, ResolvedPath& resolved);

// resolvePath for the file services: a name that reaches the user's own
// description in another case (file_id.diz beside FILE_ID.DIZ) is taken for
// the archiver's FILE_ID.DIZ, which the user's never is.
Error resolveFile(std::string_view dosPath, ResolvedPath& resolved);

// The host error `error` (an errno value) as a DOS code.
Error dosErrorOf(int error);
// True for a host error that says the machine failed (no descriptors, no
// memory, the disk), not that a file is missing or not ours to read: such an
// error ends the run, it never reads as "nothing there".
bool isMachineFailure(int error);

// True when the resolved path lies directly in the protected work directory.
bool inProtectedDirectory(const ResolvedPath& resolved);
// The process's umask, read once: reading it means setting it, for a moment,
// to 0, which is safe only while no other thread creates files (korvo's
// read-ahead threads only read).
mode_t processUmask();
// The descriptor kept of the protected work directory, -1 when there is none.
int protectedDirectoryFd();

// The interrupt 10h vector back on the BIOS's own handler (signal-safe).
void restoreBiosVideoVector();
// The console colour back to the terminal's own, when one was set (signal-safe).
void resetTextColourNow();

// Ends the run after `signal` as a break: the run's cleanup, vector, display,
// colour, then exit code 128 + signal. Async-signal-safe calls only.
[[noreturn]] void endAsBreak(int signal);
// A break noted by the signal handler and not yet acted on (its signal), 0.
extern volatile sig_atomic_t pendingBreak;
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
// The archiver Korvo waits for, 0 when none: every way out ends it, so no
// child outlives the run.
extern volatile sig_atomic_t runningChild;
// Ends the running archiver (SIGTERM, SIGKILL after two seconds) and reaps it.
void endChildNow();
// The words a DOS C run-time splits a command tail into: at blanks and tabs.
std::vector<std::string_view> tailWords(std::string_view tail);
// The running program's host path (/proc/self/exe), empty when unknown.
std::string executableHostPath();
// The host path of the working directory; false when it has none.
bool currentHostDirectory(std::string& out);

// Renames without ever replacing what stands at the new name: 0, else the
// errno (EEXIST when the name is taken). Async-signal-safe.
int renameNoReplace(int fromDir, const char* from, int toDir, const char* to);

// What the host layer keeps between calls, forgotten as at the program's start:
// the name cache and the pins (resetNames), the path hints and the protected
// directory (resetPaths), the run's registered resources, their descriptors
// closed and nothing cleaned up (resetRunResources). For tests that run many
// scenarios in one process.
void resetNames();
void resetPaths();
void resetRunResources();

// True for a file that stood at a description's name (in any case) in the
// current or the work directory before the run: the user's, never taken for
// an archiver's output.
bool isUsersDescription(const struct stat& info);

// The run's cleanup (see dos.h); runs once, async-signal-safe.
void cleanUpRun();

// A private directory of a started program (DOSBox's configuration and
// drives): whenever the program ends it is removed with all it holds, links
// removed as links and never followed. One at a time; a later one replaces it.
// False, and nothing registered, for a path longer than the host allows.
bool removeDirectoryOnExit(const std::string& hostPath);
// Removes the registered directory now and forgets it.
void removeDirectoryNow();

}  // namespace korvo::dos::host
