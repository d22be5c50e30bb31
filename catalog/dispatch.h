// The extraction dispatch: for each file found, the archiver its extension
// selects (or, with /EXE, the probe of an EXE file) extracts FILE_ID.DIZ into
// the WorkDir, its output kept off the screen.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "base/short_string.h"
#include "catalog/discovery.h"
#include "catalog/program_starter.h"
#include "catalog/progress_screen.h"
#include "dos/dos.h"

namespace korvo {

// What the extraction works with, made by run control before the walk.
struct ExtractionContext {
  // `directory`: TEMP, else TMP, with a final "\"; empty for the current
  // directory. `probeExe`, `probeNoEmpty`: "/EXE" and "/EXE:NOEMPTY".
  ExtractionContext(dos::Machine& dosMachine, const PathString& directory, bool probeExe,
                    bool probeNoEmpty, ProgramStarter& archiverStarter);

  dos::Machine& machine;  // the DOS the archivers run on
  // Resolved on the PATH by run control; missedFiles counted by the dispatch.
  PackerTable packers;
  const PathString workDir;                 // where the archivers extract into
  const ShortString descriptionPath;        // workDir + "FILE_ID.DIZ"
  const bool exeScan;                       // EXE files are probed
  const bool exeNoEmpty;                    // a probed file without description drops out
  ProgramStarter& starter;                  // how archivers are started
  const dos::VideoVector savedVideoVector;  // interrupt 10h when the context is made
  // The work directory's description is known to be gone: the entry writer
  // removed it and no archiver ran since, so the next visit need not look.
  bool descriptionGone = false;
  // The description an archiver leaves in the current directory needs no
  // move: found out at the first move of the run.
  std::optional<bool> descriptionStaysPut;
  // The files of the directory being walked whose starts are not told to the
  // starter yet (announceExtractions): from `announceNext` on.
  ShortString announceDirectory;
  std::span<const dos::DirEntry> announceFiles;
  std::size_t announceNext = 0;
};

// The outcome of one file's extraction.
struct Extraction {
  bool extracted = false;  // an archiver started without DOS error (and its description moved)
  int exitCode = -1;       // the archiver's exit code; -1 unknown (none ran, a probe, a signal)
  bool ownArchiver = false;  // the archiver was one of Korvo's stand-ins
  const ShortString* archiver = nullptr;  // the program started (the packer table's entry)
};

// Interrupt 10h handler that does nothing, in force while archivers run, as the
// DOS program kept a child off its screen. The start itself silences the child
// here (dos::ChildOutput::kSilenced).
void nullVideoHandler();

// The first step of every visit: removes a stale description, runs the
// archiver(s) with their label on `screen`, and says whether it extracted.
Extraction extractDescription(ExtractionContext& context, ProgressScreen& screen,
                              std::string_view fullName);

// The files of `directory` the walk is about to visit, in that order: the
// starts their extraction will ask for, told to the starter ahead
// (ProgramStarter::expect) as far as it has room, the rest as the visits move
// on. The probe of an EXE file is not told. `files` must live until the last
// of them is visited.
void announceExtractions(ExtractionContext& context, std::string_view directory,
                         std::span<const dos::DirEntry> files);

enum class MoveOutcome : std::uint8_t {
  moved,         // copied into the WorkDir, the current directory's copy deleted
  notNeeded,     // the WorkDir is the current directory or Korvo's own: it stays
  nothingThere,  // the archiver left no description (or none Korvo may take)
};

// Brings FILE_ID.DIZ from the current directory into the WorkDir. A copy that
// cannot be made ends the run with its DOS error.
MoveOutcome moveDescriptionToWorkDir(ExtractionContext& context);

// "mit Packer " and the program's name at (1, 20): colour 30 shows, 0 erases.
void showPackerLabel(ProgressScreen& screen, const ShortString& entry, std::uint8_t colour);

// The command tail of a template: {A} the archive, {W} the WorkDir, {D} the
// description name; everything else as it stands.
ShortString buildTail(std::string_view pattern, std::string_view archive, std::string_view workDir,
                      std::string_view descriptionName);

}  // namespace korvo
