// The DOS personality: the services the core asks of MS-DOS, served by the host.
//
// The core (app, scan, extract, listing, screen, support) reaches the host only
// through this header and platform/video.h. Everything here speaks DOS: paths are
// DOS paths on drive C: (whose root is the host root), texts are code page 437,
// results are DOS error codes. How that maps onto POSIX lives in the .cpp files
// beside this header and nowhere else.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "support/short_string.h"

namespace korvo::dos {

// DOS error codes as the core sees them; 0 is success.
using Error = std::uint16_t;
inline constexpr Error kOk = 0;
inline constexpr Error kFileNotFound = 2;
inline constexpr Error kPathNotFound = 3;
inline constexpr Error kTooManyOpenFiles = 4;
inline constexpr Error kAccessDenied = 5;
inline constexpr Error kInvalidHandle = 6;
inline constexpr Error kNotEnoughMemory = 8;
inline constexpr Error kBadFormat = 11;
inline constexpr Error kInvalidDrive = 15;
inline constexpr Error kNoMoreFiles = 18;

// The packed date and time of a directory entry: date in the high 16 bits.
using DosDateTime = std::int32_t;

// Attribute bits of a directory entry.
inline constexpr std::uint8_t kAttrReadOnly = 0x01;
inline constexpr std::uint8_t kAttrHidden = 0x02;
inline constexpr std::uint8_t kAttrSystem = 0x04;
inline constexpr std::uint8_t kAttrVolume = 0x08;
inline constexpr std::uint8_t kAttrDirectory = 0x10;
inline constexpr std::uint8_t kAttrArchive = 0x20;

// One entry of find first / find next.
struct DirEntry {
  std::uint8_t attr = 0;
  DosDateTime time = 0;
  std::int64_t size = 0;  // the host size; 64-bit so that 2 GiB and more stay true
  CappedString<12> name;  // 8.3 name, upper case
};

// ---- File services ---------------------------------------------------------

using Handle = int;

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

// A search in progress. Each holds a snapshot taken at find-first, so later
// changes to the directory do not disturb it.
class FindRecord {
 public:
  FindRecord() = default;
  FindRecord(const FindRecord&) = delete;
  FindRecord& operator=(const FindRecord&) = delete;

 private:
  friend Error findFirst(std::string_view, std::uint8_t, FindRecord&, DirEntry&);
  friend Error findNext(FindRecord&, DirEntry&);
  std::vector<DirEntry> entries_;
  std::size_t next_ = 0;
};

// `pattern` is a directory followed by an 8.3 wildcard name ("C:\FILES\*.ZIP").
// Mask 06h: ordinary, hidden and system files. Mask 10h: ordinary files and
// directories, no hidden or system entries. Returns kNoMoreFiles at the end.
Error findFirst(std::string_view pattern, std::uint8_t attrMask, FindRecord& search,
                DirEntry& entry);
Error findNext(FindRecord& search, DirEntry& entry);

// ---- Drives and directories ------------------------------------------------

// The current drive letter, upper case ('C').
char currentDrive();
// The current directory of `drive`, beginning and ending with "\" ("\" for the
// root). kInvalidDrive for a drive other than C:.
Error currentDirectory(char drive, ShortString& directory);

// ---- Clock -----------------------------------------------------------------

struct Date {
  std::uint16_t year = 0, month = 0, day = 0, weekday = 0;
};
struct Time {
  std::uint16_t hour = 0, minute = 0, second = 0, hundredths = 0;
};
Date getDate();
Time getTime();

// ---- Process ----------------------------------------------------------------

// The command line, split at bytes up to 20h as the DOS run-time splits its tail,
// in code page 437. Parameters 1 and 2 typed in host form (containing "/") are
// already in DOS form; typedListName is parameter 2 exactly as typed.
struct CommandLine {
  std::vector<ShortString> parameters;
  ShortString typedListName;
};
CommandLine readCommandLine(int argc, const char* const* argv);

// TEMP, TMP, PATH: the value in DOS form, empty when the variable is unset.
ShortString environmentValue(std::string_view name);
// The program `name` ("PKUNZIP.EXE") that the host can run (an executable ELF
// binary or "#!" script): `name` itself when the current directory holds it,
// else the DOS path of the first directory of PATH that does, with "\" and
// `name` ("C:\USR\BIN\PKUNZIP.EXE"). All of PATH is searched, however long;
// empty when no directory holds it.
ShortString findProgram(std::string_view name);
// The running program's own path in DOS form ("C:\OPT\KORVO\KORVO").
ShortString programPath();

// Starts `program` with the command `tail` and waits for it. Returns 0 once the
// child has run, else the DOS code for why it could not start. The child's exit
// code is never asked for. Program and tail are used whole: the host has no
// 126-byte limit, and a path cut short would name another file.
Error execProgram(std::string_view program, std::string_view tail);
// Hands the signal dispositions over to a child and takes them back (the DOS
// vector swap around EXEC). Each call toggles.
void swapVectors();

// ---- Interrupt 10h ------------------------------------------------------------

// The video BIOS vector. While it points anywhere but the BIOS's own handler,
// a child's standard output and error go to the null device.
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

// ---- Ending the program ---------------------------------------------------------

// Whenever the program ends early (exitProgram, Ctrl-C, SIGTERM, SIGHUP) and
// `from` exists, it is renamed to `to`. Used for the description file of the
// current directory. An empty `from` cancels.
void setRestoreOnExit(std::string_view from, std::string_view to);
// Ends the program: interrupt 10h back to the BIOS, the display closed, the
// pending restore done, then the exit code.
[[noreturn]] void exitProgram(int code);
// Exit code after Ctrl-C (SIGINT), SIGTERM and SIGHUP: 128 + the signal number.
void installBreakHandlers();

}  // namespace korvo::dos
