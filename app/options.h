// The command line: switches into RunOptions, the search specification
// completed, the usage screen.
#pragma once

#include <span>
#include <string_view>

#include "catalog/run_state.h"

namespace korvo {

// Reads parameters 3 onwards into `options` through the switch table. Every
// parameter is tested against every row; what matches nothing is ignored.
void parseSwitches(std::span<const ShortString> switches, RunOptions& options);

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
void writeUsage(std::string_view typedListName, bool listExists);

}  // namespace korvo
