// The extraction dispatch: for each file found, the archiver its extension
// selects (or, with /EXE, the probe of an EXE file) extracts FILE_ID.DIZ into
// the WorkDir, under a video vector that keeps the child off the screen.
#pragma once

#include <string_view>

#include "catalog/run_state.h"

namespace korvo {

// Interrupt 10h handler that does nothing: the child cannot draw.
void nullVideoHandler();

// The first step of every visit: shows the file, removes a stale description,
// runs the archiver(s) and records ArchiveVisit.extracted.
void extractDescription(RunState& state, std::string_view fullName);

// Where the archiver leaves FILE_ID.DIZ.
enum class MoveForm : std::uint8_t { dispatch, probe };

// Brings FILE_ID.DIZ from the current directory into the WorkDir. The probe
// form returns true when the copy was made and the source deleted.
bool moveDescriptionToWorkDir(RunState& state, MoveForm form);

// "mit Packer " and the program's name at (1, 20): colour 30 shows, 0 erases.
void showPackerLabel(RunState& state, const ShortString& entry, std::uint8_t colour);

// The command tail of a template: {A} the archive, {W} the WorkDir, {D} the
// description name; everything else as it stands.
ShortString buildTail(std::string_view pattern, std::string_view archive,
                      std::string_view workDir, std::string_view descriptionName);

}  // namespace korvo
