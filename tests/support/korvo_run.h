// End-to-end runs of the built korvo in a temporary tree, and what to expect
// of its list files.
#pragma once

#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/temp_dir.h"

namespace korvo::testing {

// Runs korvo in `directory` with `args`; TEMP and TMP as given (empty: unset),
// PATH as given.
ProgramResult runKorvo(const std::string& directory, const std::vector<std::string>& args,
                       const std::string& temp = "", const std::string& tmp = "",
                       const std::string& path = "");

// The usage screen as korvo prints it (UTF-8), with line 19 when `typedList`
// is not empty.
std::string usageText(const std::string& typedList = "");

// The list with the creation date and time of line 7 replaced by
// "dd.mm.yyyy, hh:mm", so lists of different runs compare.
std::string maskCreationTime(std::string list);

// The header of a plain (no /ANSI) list as it must stand, padded with the
// placeholder to byte 810, with line 7 masked.
std::string plainHeader(const std::string& count, const std::string& size,
                        const std::string& period, const std::string& spec);

// The placeholder bytes from `from` up to byte 810.
std::string placeholderFrom(std::size_t from);

}  // namespace korvo::testing
