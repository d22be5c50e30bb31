// The host's DOS services, as free functions: what HostMachine serves the
// dos::Machine interface with. Only host/ and the host's own tests call them;
// the core is handed a Machine.
#pragma once

#include <cstdint>
#include <string_view>

#include "dos/dos.h"

namespace korvo::dos {

// ---- File services ---------------------------------------------------------

// Opens an existing file for reading and writing (the only open mode Korvo uses).
Error openFile(std::string_view path, Handle& handle);
// Creates a new empty file, or empties an existing one.
Error createFile(std::string_view path, Handle& handle);
// Reads up to `count` bytes; `done` receives how many were read (0 at the end).
Error readFile(Handle handle, void* buffer, std::uint32_t count, std::uint32_t& done);
// Writes `count` bytes; a full disk shows as done < count with kOk.
Error writeFile(Handle handle, const void* buffer, std::uint32_t count, std::uint32_t& done);
// Moves to `position` bytes from the start.
Error seekFile(Handle handle, std::int64_t position);
// Moves to the end; `position` receives the size.
Error seekEnd(Handle handle, std::int64_t& position);
Error fileSize(Handle handle, std::int64_t& size);
Error closeFile(Handle handle);
// Fails with kAccessDenied when `to` exists; DOS never replaces.
Error renameFile(std::string_view from, std::string_view to);
// Fails with kAccessDenied for a read-only file or a directory.
Error deleteFile(std::string_view path);
Error getAttributes(std::string_view path, std::uint8_t& attr);
Error setAttributes(std::string_view path, std::uint8_t attr);

// Files directly inside `directory` (the work directory) are from now on opened,
// created and renamed without following symbolic links. An empty text means the
// current directory.
void protectDirectory(std::string_view directory);

// ---- Find first / find next --------------------------------------------------

// `pattern` is a directory followed by an 8.3 wildcard name ("C:\FILES\*.ZIP").
// Mask 06h: ordinary, hidden and system files. Mask 10h: ordinary files and
// directories, no hidden or system entries. Returns kNoMoreFiles at the end.
Error findFirst(std::string_view pattern, std::uint8_t attrMask, FindRecord& search,
                DirEntry& entry);
Error findNext(FindRecord& search, DirEntry& entry);
// Find first with mask 10h less its ordinary files: the same directories in
// the same order, for a walk that enters them and passes over the files, which
// the host then need not look at one by one.
Error findFirstDirectory(std::string_view pattern, FindRecord& search, DirEntry& entry);

// ---- Drives and directories ------------------------------------------------

// The current drive letter, upper case ('C').
char currentDrive();
// The current directory of `drive`, beginning and ending with "\" ("\" for the
// root). kInvalidDrive for a drive other than C:.
Error currentDirectory(char drive, ShortString& directory);

// ---- Clock -----------------------------------------------------------------

Date getDate();
Time getTime();

// ---- Process ----------------------------------------------------------------

CommandLine readCommandLine(int argc, const char* const* argv);

// TEMP, TMP, PATH: the value in DOS form, empty when the variable is unset.
ShortString environmentValue(std::string_view name);
// The program `name` ("PKUNZIP.EXE") that the host can run (an executable ELF
// binary or "#!" script): `name` itself when the current directory holds it,
// else the DOS path of the first directory of PATH that does, with "\" and
// `name` ("C:\USR\BIN\PKUNZIP.EXE"); all of PATH is searched, however long.
// Last, Korvo's own stand-in directory: lib/korvo beside the bin directory of
// the running program, else its own directory. Empty when none holds it.
ShortString findProgram(std::string_view name);
// The running program's own path in DOS form ("C:\OPT\KORVO\KORVO").
ShortString programPath();

// Starts `program` with the command `tail` and waits for it. Returns 0 once the
// child has run, else the DOS code for why it could not start. The child's exit
// code is never asked for. Program and tail are used whole: the host has no
// 126-byte limit, and a path cut short would name another file. The child gets
// the signal dispositions it would have had without Korvo (the DOS vector swap
// around EXEC is the start itself here).
// `exitCode`, when given, receives the child's exit code (-1 when a signal
// ended it): the DOS program never asked for it; Korvo's own stand-ins say
// through it that an archive could not be read at all.
Error execProgram(std::string_view program, std::string_view tail, ChildOutput output,
                  int* exitCode = nullptr);

// ---- Interrupt 10h ------------------------------------------------------------

// The video BIOS vector, as the DOS program pointed it at a null handler around
// every archiver start. exitProgram points it back at the BIOS.
using VideoVector = void (*)();
VideoVector getVideoVector();
void setVideoVector(VideoVector handler);

// ---- Console -----------------------------------------------------------------

// Text colour for console output (15: bright white on a terminal, nothing else).
void setTextColor(std::uint8_t colour);
// Writes code page 437 text to the console, shown as UTF-8.
void writeText(std::string_view text);
// The same, followed by a line end.
void writeLine(std::string_view text);
// A line on the standard error device, as UTF-8, never coloured.
void writeErrorLine(std::string_view text);

// ---- The run's resources ------------------------------------------------------
//
// What a run changes on disk is registered here, and every way the program ends
// (exitProgram, a failure that ends the run, Ctrl-C, SIGTERM, SIGHUP) puts it
// right through one cleanup: the running archiver ended, the pending list
// removed, the descriptions archivers left behind removed, the user's own
// description put back.

// Takes an advisory lock on `directory` (empty: the current directory) until
// the program ends. kSharingViolation when another run holds it.
Error lockDirectory(std::string_view directory);
// kOk when `directory` (empty: the current directory) is an existing
// directory, and with `forWriting` one the program may create files in;
// kPathNotFound or kAccessDenied otherwise.
Error checkDirectory(std::string_view directory, bool forWriting);
// True when the directories `a` and `b` (empty: the current directory) are one
// and the same, however each is reached (another spelling, a link).
bool sameDirectory(std::string_view a, std::string_view b);
// Moves the entry `name` of the current directory, whatever it is (a
// read-only file, a link), aside to `aside`; from then on, whenever the
// program ends, what stands at `name` is removed and `aside`, when it exists,
// renamed back. The DOS error when the move fails (kAccessDenied when `aside`
// exists), and nothing is armed.
Error setAsideUntilExit(std::string_view name, std::string_view aside);
// Whenever the program ends, the file `path` (where an archiver leaves its
// description) is removed. The name is resolved now.
void removeOnExit(std::string_view path);
// Creates the file `path` as pending: written under a temporary name beside
// it, put in place by commitPendingFile, removed when the program ends before.
// kAccessDenied for a directory or a read-only file at `path`. A character
// device at `path` is opened as it stands, and written directly; any other
// file that is not a regular one gives kFileExists and is left untouched.
Error createPendingFile(std::string_view path, Handle& handle, PendingKind& kind);
// Renames the pending file (its handle closed) over its name.
Error commitPendingFile();

// ---- Ending the program ---------------------------------------------------------

// Ends the program: threads of the program's own stopped (onProgramEnd), the
// run's resources cleaned up, interrupt 10h back to the BIOS, the display
// closed, then the exit code.
[[noreturn]] void exitProgram(int code);
// `stop` is called first thing by exitProgram, so that threads of the
// program's own are stopped before anything they use is torn down; nullptr
// for none. One at a time: a later call replaces an earlier one.
void onProgramEnd(void (*stop)());
// Exit code after Ctrl-C (SIGINT), SIGTERM and SIGHUP: 128 + the signal number.
// Also opens closed standard descriptors on the null device and ignores SIGPIPE.
void installBreakHandlers();

}  // namespace korvo::dos
