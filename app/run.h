// Run control: the run from the first instruction to the exit code.
#pragma once

#include "catalog/run_state.h"

namespace korvo {

// The whole run; returns the exit code of a normal end (the early ends leave
// through dos::exitProgram).
int runKorvo(RunState& state, const dos::CommandLine& commandLine);

// The WorkDir from TEMP, else TMP, with its final "\". A value that cannot take
// the "\" and "FILE_ID.DIZ" within 79 bytes is not used.
PathString findWorkDir(std::string_view temp, std::string_view tmp);

// ColorSet, RuleLine and FrameLine for the options.
void buildColorsAndLines(RunState& state);

}  // namespace korvo
