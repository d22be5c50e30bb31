// The command line: switches into RunOptions, the search specification
// completed, the usage screen.
#pragma once

#include <span>
#include <string_view>

#include "base/short_string.h"
#include "dos/dos.h"

namespace korvo {

// Filled once from the command line, never changed afterwards.
struct RunOptions {
  ShortString searchSpec;      // parameter 1, upper-cased, "*.*" added for a bare directory
  ShortString listName;        // parameter 2, upper-cased
  ShortString searchWord;      // "/S:xxx", upper-cased; empty for no search
  bool noEmpty = false;        // "/NOEMPTY"
  bool subdirs = false;        // a switch beginning with "/SUB"
  bool subdirsNoPath = false;  // "/SUB" with ":NO" in it
  bool ansi = false;           // "/ANSI"
  bool exeScan = false;        // a switch beginning with "/EXE"
  bool exeNoEmpty = false;     // "/EXE" with ":NOEMPTY" in it
  bool overwrite = false;      // "/O"
};

// Reads parameters 3 onwards into `options` through the switch table. Every
// parameter is tested against every row; what matches nothing is ignored.
void parseSwitches(std::span<const ShortString> switches, RunOptions& options);

// True when `typed` is one of the switches the table knows, as parseSwitches
// would take it (in any case).
bool isSwitch(std::string_view typed);

// Appends "*.*" when the search specification names only a directory (ends in "\" or
// ":" and fits the 67-byte directory part).
ShortString completeSearchSpec(const ShortString& upperSpec);

// The directory and the 8.3 pattern that the walk gets from a completed search specification.
struct WalkStart {
  DirString directory;
  CappedString<12> pattern;
};
WalkStart walkStartOf(const ShortString& searchSpec);

// The usage screen, line by line; with a typed list name, line 19 follows.
void writeUsage(dos::Machine& machine, std::string_view typedListName, bool listExists);

}  // namespace korvo
