// The directory walk: every matching file of the search directory, and with
// /SUB of every directory below it, depth first, each directory before its
// subdirectories; the run totals of the listed archives.
#pragma once

#include <string_view>

#include "catalog/run_state.h"

namespace korvo {

void walkDirectory(RunState& state, std::string_view directory, std::string_view pattern);
void scanDirectory(RunState& state, std::string_view directory, std::string_view pattern);

// One file: the dispatch, then the capture; true when the archive is listed.
bool visitArchive(RunState& state, std::string_view fullName);

// Adds a listed archive to the totals: strict signed comparisons of the dates,
// a 64-bit sum of the sizes.
void addToTotals(RunTotals& totals, const dos::DirEntry& entry);

}  // namespace korvo
