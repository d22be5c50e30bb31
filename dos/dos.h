// The DOS personality: the services the core asks of MS-DOS, as one interface.
//
// The core (catalog, app) reaches the host only through a Machine it is handed
// and through the VGA model (video/video.h) handed beside it. Everything here
// speaks DOS: paths are DOS paths on drive C: (whose root is the host root),
// texts are code page 437, results are DOS error codes. host/ maps it onto
// POSIX (HostMachine); the tests serve it from memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "base/dos_types.h"
#include "base/short_string.h"

namespace korvo::dos {

// One entry of find first / find next.
struct DirEntry {
  std::uint8_t attr = 0;
  DosDateTime time = 0;
  std::int64_t size = 0;  // the host size; 64-bit so that 2 GiB and more stay true
  CappedString<12> name;  // 8.3 name, upper case
  // The host's modification time in nanoseconds since 1970, which the DOS
  // time only gives to two seconds (for the catalogue database).
  std::int64_t hostModified = 0;
};

using Handle = int;

// A search in progress. Each holds a snapshot taken at find-first, so later
// changes to the directory do not disturb it.
class FindRecord {
 public:
  FindRecord() = default;
  FindRecord(const FindRecord&) = delete;
  FindRecord& operator=(const FindRecord&) = delete;

  // Filled by the machine's find first, taken by its find next.
  std::vector<DirEntry> entries;
  std::size_t next = 0;
};

// The command line, split at bytes up to 20h as the DOS run-time splits its tail,
// in code page 437. Parameters 1 and 2 typed in host form (containing "/") are
// already in DOS form; typedListName is parameter 2 exactly as typed.
struct CommandLine {
  std::vector<ShortString> parameters;
  ShortString typedListName;
};

// Where a started child's standard output and error go: to Korvo's own, or to
// the null device (while the progress screen is up nothing may draw over it).
// Standard input is always the null device.
enum class ChildOutput : std::uint8_t { kShown, kSilenced };

// The video BIOS vector, as the DOS program pointed it at a null handler around
// every archiver start. exitProgram points it back at the BIOS.
using VideoVector = void (*)();

enum class PendingKind { kNew, kReplacing, kDevice };

// The DOS machine: every service the core asks of MS-DOS. The catalogue and
// the run are handed one; host/ serves it from POSIX, the tests from memory.
class Machine {
 public:
  virtual ~Machine() = default;

  // ---- File services ---------------------------------------------------------

  // Opens an existing file for reading and writing (the only open mode Korvo uses).
  virtual Error openFile(std::string_view path, Handle& handle) = 0;
  // Creates a new empty file, or empties an existing one.
  virtual Error createFile(std::string_view path, Handle& handle) = 0;
  // Reads up to `count` bytes; `done` receives how many were read (0 at the end).
  virtual Error readFile(Handle handle, void* buffer, std::uint32_t count, std::uint32_t& done) = 0;
  // Writes `count` bytes; a full disk shows as done < count with kOk.
  virtual Error writeFile(Handle handle, const void* buffer, std::uint32_t count,
                          std::uint32_t& done) = 0;
  // Moves to `position` bytes from the start.
  virtual Error seekFile(Handle handle, std::int64_t position) = 0;
  // Moves to the end; `position` receives the size.
  virtual Error seekEnd(Handle handle, std::int64_t& position) = 0;
  virtual Error fileSize(Handle handle, std::int64_t& size) = 0;
  virtual Error closeFile(Handle handle) = 0;
  // Fails with kAccessDenied when `to` exists; DOS never replaces.
  virtual Error renameFile(std::string_view from, std::string_view to) = 0;
  // Fails with kAccessDenied for a read-only file or a directory.
  virtual Error deleteFile(std::string_view path) = 0;
  virtual Error getAttributes(std::string_view path, std::uint8_t& attr) = 0;
  virtual Error setAttributes(std::string_view path, std::uint8_t attr) = 0;

  // Files directly inside `directory` (the work directory) are from now on opened,
  // created and renamed without following symbolic links. An empty text means the
  // current directory.
  virtual void protectDirectory(std::string_view directory) = 0;

  // ---- Find first / find next --------------------------------------------------

  // `pattern` is a directory followed by an 8.3 wildcard name ("C:\FILES\*.ZIP").
  // Mask 06h: ordinary, hidden and system files. Mask 10h: ordinary files and
  // directories, no hidden or system entries. Returns kNoMoreFiles at the end.
  virtual Error findFirst(std::string_view pattern, std::uint8_t attrMask, FindRecord& search,
                          DirEntry& entry) = 0;
  virtual Error findNext(FindRecord& search, DirEntry& entry) = 0;
  // Find first with mask 10h less its ordinary files: the same directories in
  // the same order, for a walk that enters them and passes over the files, which
  // the host then need not look at one by one.
  virtual Error findFirstDirectory(std::string_view pattern, FindRecord& search,
                                   DirEntry& entry) = 0;

  // ---- Drives and directories ------------------------------------------------

  // The current drive letter, upper case ('C').
  virtual char currentDrive() = 0;
  // The current directory of `drive`, beginning and ending with "\" ("\" for the
  // root). kInvalidDrive for a drive other than C:.
  virtual Error currentDirectory(char drive, ShortString& directory) = 0;

  // ---- Clock -----------------------------------------------------------------

  virtual Date getDate() = 0;
  virtual Time getTime() = 0;

  // ---- Process ----------------------------------------------------------------

  // The command line of `argv`, as CommandLine above describes it.
  virtual CommandLine readCommandLine(int argc, const char* const* argv) = 0;

  // TEMP, TMP, PATH: the value in DOS form, empty when the variable is unset.
  virtual ShortString environmentValue(std::string_view name) = 0;
  // The program `name` ("PKUNZIP.EXE") that the host can run (an executable ELF
  // binary or "#!" script): `name` itself when the current directory holds it,
  // else the DOS path of the first directory of PATH that does, with "\" and
  // `name` ("C:\USR\BIN\PKUNZIP.EXE"); all of PATH is searched, however long.
  // Last, Korvo's own stand-in directory: lib/korvo beside the bin directory of
  // the running program, else its own directory. Empty when none holds it.
  virtual ShortString findProgram(std::string_view name) = 0;
  // The running program's own path in DOS form ("C:\OPT\KORVO\KORVO").
  virtual ShortString programPath() = 0;

  // Starts `program` with the command `tail` and waits for it. Returns 0 once the
  // child has run, else the DOS code for why it could not start. The child's exit
  // code is never asked for. Program and tail are used whole: the host has no
  // 126-byte limit, and a path cut short would name another file. The child gets
  // the signal dispositions it would have had without Korvo (the DOS vector swap
  // around EXEC is the start itself here).
  // `exitCode`, when given, receives the child's exit code (-1 when a signal
  // ended it): the DOS program never asked for it; Korvo's own stand-ins say
  // through it that an archive could not be read at all.
  virtual Error execProgram(std::string_view program, std::string_view tail, ChildOutput output,
                            int* exitCode = nullptr) = 0;

  // ---- Interrupt 10h ------------------------------------------------------------

  virtual VideoVector getVideoVector() = 0;
  virtual void setVideoVector(VideoVector handler) = 0;
  // Leaves the graphics display at once, without its last picture, so that
  // console text shows again (while mode 13h is shown it does not): the
  // report of a run that ends on a failure. Nothing when none is shown; a
  // machine without a display (the in-memory ones) has nothing to leave.
  virtual void leaveDisplayNow() {}

  // ---- Console -----------------------------------------------------------------

  // Text colour for console output (15: bright white on a terminal, nothing else).
  virtual void setTextColor(std::uint8_t colour) = 0;
  // Writes code page 437 text to the console, shown as UTF-8.
  virtual void writeText(std::string_view text) = 0;
  // The same, followed by a line end.
  virtual void writeLine(std::string_view text) = 0;
  // A line on the standard error device, as UTF-8, never coloured.
  virtual void writeErrorLine(std::string_view text) = 0;

  // ---- The run's resources ------------------------------------------------------
  //
  // What a run changes on disk is registered here, and every way the program ends
  // (exitProgram, a failure that ends the run, Ctrl-C, SIGTERM, SIGHUP) puts it
  // right through one cleanup: the running archiver ended, the pending list
  // removed, the descriptions archivers left behind removed, the user's own
  // description put back.

  // Takes an advisory lock on `directory` (empty: the current directory) until
  // the program ends. kSharingViolation when another run holds it.
  virtual Error lockDirectory(std::string_view directory) = 0;
  // kOk when `directory` (empty: the current directory) is an existing
  // directory, and with `forWriting` one the program may create files in;
  // kPathNotFound or kAccessDenied otherwise.
  virtual Error checkDirectory(std::string_view directory, bool forWriting) = 0;
  // True when the directories `a` and `b` (empty: the current directory) are one
  // and the same, however each is reached (another spelling, a link).
  virtual bool sameDirectory(std::string_view a, std::string_view b) = 0;
  // Moves the entry `name` of the current directory, whatever it is (a
  // read-only file, a link), aside to `aside`; from then on, whenever the
  // program ends, what stands at `name` is removed and `aside`, when it exists,
  // renamed back. The DOS error when the move fails (kAccessDenied when `aside`
  // exists), and nothing is armed.
  virtual Error setAsideUntilExit(std::string_view name, std::string_view aside) = 0;
  // Whenever the program ends, the file `path` (where an archiver leaves its
  // description) is removed. The name is resolved now.
  virtual void removeOnExit(std::string_view path) = 0;
  // Creates the file `path` as pending: written under a temporary name beside
  // it, put in place by commitPendingFile, removed when the program ends before.
  // kAccessDenied for a directory or a read-only file at `path`. A character
  // device at `path` is opened as it stands, and written directly; any other
  // file that is not a regular one gives kFileExists and is left untouched.
  virtual Error createPendingFile(std::string_view path, Handle& handle, PendingKind& kind) = 0;
  // Renames the pending file (its handle closed) over its name.
  virtual Error commitPendingFile() = 0;

  // ---- Ending the program ---------------------------------------------------------

  // Ends the program: threads of the program's own stopped (onProgramEnd), the
  // run's resources cleaned up, interrupt 10h back to the BIOS, the display
  // closed, then the exit code.
  [[noreturn]] void exitProgram(int code) {
    endProgram(code);
    std::abort();  // endProgram never returns
  }
  // `stop` is called first thing by exitProgram, so that threads of the
  // program's own are stopped before anything they use is torn down; nullptr
  // for none. One at a time: a later call replaces an earlier one.
  virtual void onProgramEnd(void (*stop)()) = 0;
  // Exit code after Ctrl-C (SIGINT), SIGTERM and SIGHUP: 128 + the signal number.
  // Also opens closed standard descriptors on the null device and ignores SIGPIPE.
  virtual void installBreakHandlers() = 0;

 protected:
  // The work of exitProgram; it does not return (an in-memory machine throws).
  virtual void endProgram(int code) = 0;
};

}  // namespace korvo::dos
