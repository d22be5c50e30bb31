#include "catalog/dispatch.h"

#include <vector>

#include "catalog/file_ops.h"
#include "catalog/run_end.h"

namespace korvo {
namespace {

constexpr std::string_view kPackerLabel = "mit Packer ";

// One start, its label on the screen while it runs.
Error startArchiver(ExtractionContext& context, ProgressScreen& screen, const ShortString& entry,
                    const ShortString& tail) {
  showPackerLabel(screen, entry, 30);
  const Error error = context.starter.start(entry.view(), tail.view(), dos::ChildOutput::kSilenced);
  showPackerLabel(screen, entry, 0);
  return error;
}

// Interrupt 10h back to what it was before the starts; the pulse moves on.
void endStarts(const ExtractionContext& context, ProgressScreen& screen) {
  context.machine.setVideoVector(context.savedVideoVector);
  pulseTick(screen);
}

struct ProbeOutcome {
  Error lastError = kOk;
  bool moved = false;
};

ProbeOutcome probeExeArchive(ExtractionContext& context, ProgressScreen& screen,
                             std::string_view archive) {
  ProbeOutcome outcome;
  for (const dos::ProbeStep& step : dos::kProbeSteps) {
    const ShortString& entry = context.packers.entry(step.packer);
    const ShortString tail =
        buildTail(step.tail, archive, context.workDir.view(), dos::kDescriptionFileName);
    outcome.lastError = startArchiver(context, screen, entry, tail);
    if (step.packer == dos::Packer::bsa) break;
    if (fileExists(context.machine, context.descriptionPath.view())) return outcome;
  }
  // BSA extracts into the current directory.
  if (fileExists(context.machine, dos::kDescriptionFileName))
    outcome.moved = moveDescriptionToWorkDir(context) == MoveOutcome::moved;
  return outcome;
}

bool runArchiver(ExtractionContext& context, ProgressScreen& screen, const ShortString& entry,
                 const ShortString& tail, bool extractsHere, int& exitCode) {
  context.machine.setVideoVector(nullVideoHandler);
  // A start without DOS error counts as extracted; the exit code only tells
  // the run's report why a description is missing.
  bool extracted = startArchiver(context, screen, entry, tail) == kOk;
  exitCode = extracted ? context.starter.lastExitCode() : -1;
  // An archiver that left no description has still read its archive: it is
  // listed without one, as every other archiver's is.
  if (extractsHere) moveDescriptionToWorkDir(context);
  endStarts(context, screen);
  return extracted;
}

// True when W names the directory the archivers extract into anyway.
bool workDirIsCurrent(dos::Machine& machine, const PathString& workDir) {
  if (workDir.empty()) return true;
  ShortString current;
  current.append(machine.currentDrive());
  current.append(':');
  ShortString directory;
  if (machine.currentDirectory(machine.currentDrive(), directory) != kOk) return false;
  current.append(directory);
  if (fullPathForm(machine, workDir.view()) == fullPathForm(machine, current.view())) return true;
  // Another path to it (a link): the copy would be made onto the file itself
  // and empty it.
  return machine.sameDirectory(workDir.view(), {});
}

// The one archiver row that takes `extension`, or nullptr ("EXE" is nobody's).
const dos::ArchiverRow* archiverTaking(const CappedString<3>& extension) {
  for (const dos::ArchiverRow& row : dos::kArchivers) {
    if (extension == row.extensions[0] ||
        (!row.extensions[1].empty() && extension == row.extensions[1]))
      return &row;
  }
  return nullptr;
}

}  // namespace

ExtractionContext::ExtractionContext(dos::Machine& dosMachine, const PathString& directory,
                                     bool probeExe, bool probeNoEmpty,
                                     ProgramStarter& archiverStarter)
    : machine(dosMachine),
      workDir(directory),
      descriptionPath(directory + dos::kDescriptionFileName),
      exeScan(probeExe),
      exeNoEmpty(probeNoEmpty),
      starter(archiverStarter),
      savedVideoVector(dosMachine.getVideoVector()) {}

void nullVideoHandler() {}

ShortString buildTail(std::string_view pattern, std::string_view archive, std::string_view workDir,
                      std::string_view descriptionName) {
  ShortString tail;
  while (!pattern.empty()) {
    if (pattern.size() >= 3 && pattern[0] == '{' && pattern[2] == '}') {
      switch (pattern[1]) {
        case 'A':
          tail.append(archive);
          break;
        case 'W':
          tail.append(workDir);
          break;
        case 'D':
          tail.append(descriptionName);
          break;
        default:
          tail.append(pattern.substr(0, 3));
          break;
      }
      pattern.remove_prefix(3);
    } else {
      tail.append(pattern.front());
      pattern.remove_prefix(1);
    }
  }
  return tail;
}

// Erasing draws the same text in colour 0, so it needs the same entry as the drawing before it.
void showPackerLabel(ProgressScreen& screen, const ShortString& entry, std::uint8_t colour) {
  ShortString label(kPackerLabel);
  label.append(pathName(entry.view()));
  drawText(screen, label.view(), 1, 20, colour);
}

MoveOutcome moveDescriptionToWorkDir(ExtractionContext& context) {
  // W equal to Korvo's own directory, or the current directory however it is
  // reached: the description stays where it is. Neither changes in a run.
  if (!context.descriptionStaysPut) {
    const DirString ownDirectory = pathDir(context.machine.programPath().view());
    context.descriptionStaysPut =
        context.workDir == ownDirectory || workDirIsCurrent(context.machine, context.workDir);
  }
  if (*context.descriptionStaysPut) return MoveOutcome::notNeeded;
  Error createError = kOk;
  const CopyResult result = copyFile(context.machine, dos::kDescriptionFileName,
                                     context.descriptionPath.view(), &createError);
  if (result == CopyResult::sourceNotOpened) return MoveOutcome::nothingThere;
  // The work directory refused the copy: every later description would be
  // lost the same way.
  if (result != CopyResult::copied) endRunWithError(context.machine, createError);
  forceDelete(context.machine, dos::kDescriptionFileName);
  return MoveOutcome::moved;
}

namespace {

// Tells the starter the next starts of the directory, as many as it has room
// for: one chunk per call, so a directory of archives nobody prepares is not
// worked through in one go.
void announceMore(ExtractionContext& context) {
  if (context.announceNext >= context.announceFiles.size()) return;
  const std::size_t room = context.starter.room();
  if (room == 0) return;
  std::vector<ProgramStarter::Expected> starts;
  starts.reserve(room);
  const std::string_view directory = context.announceDirectory.view();
  while (context.announceNext < context.announceFiles.size() && starts.size() < room) {
    const dos::DirEntry& file = context.announceFiles[context.announceNext++];
    PathString archive(directory);
    archive.append(file.name);
    const dos::ArchiverRow* row = archiverTaking(pathExt(archive.view()));
    if (row == nullptr) continue;
    const ShortString& entry = context.packers.entry(row->packer);
    if (entry.empty()) continue;
    starts.push_back(
        {entry.view(),
         buildTail(row->tail, archive.view(), context.workDir.view(), dos::kDescriptionFileName),
         archive});
  }
  if (context.announceNext >= context.announceFiles.size()) context.announceFiles = {};
  if (!starts.empty()) context.starter.expect(starts);
}

}  // namespace

void announceExtractions(ExtractionContext& context, std::string_view directory,
                         std::span<const dos::DirEntry> files) {
  context.announceFiles = {};
  context.announceNext = 0;
  if (!context.starter.prepares()) return;
  context.announceDirectory = directory;
  context.announceFiles = files;
  announceMore(context);
}

Extraction extractDescription(ExtractionContext& context, ProgressScreen& screen,
                              std::string_view fullName) {
  const PathString archive(fullName);
  Extraction extraction;
  announceMore(context);
  if (!context.descriptionGone && fileExists(context.machine, context.descriptionPath.view()))
    forceDelete(context.machine, context.descriptionPath.view());
  context.descriptionGone = false;

  const CappedString<3> extension = pathExt(archive.view());
  if (context.exeScan && extension == "EXE") {
    context.machine.setVideoVector(nullVideoHandler);
    const ProbeOutcome outcome = probeExeArchive(context, screen, archive.view());
    endStarts(context, screen);
    if (outcome.lastError == kOk || outcome.moved) extraction.extracted = true;
    if (context.exeNoEmpty && !fileExists(context.machine, context.descriptionPath.view())) {
      extraction.extracted = false;
    }
  }

  if (const dos::ArchiverRow* row = archiverTaking(extension)) {
    const ShortString tail =
        buildTail(row->tail, archive.view(), context.workDir.view(), dos::kDescriptionFileName);
    const ShortString& entry = context.packers.entry(row->packer);
    if (entry.empty()) ++context.packers.missedFiles[static_cast<std::size_t>(row->packer)];
    if (runArchiver(context, screen, entry, tail, row->extractsHere, extraction.exitCode))
      extraction.extracted = true;
    if (!entry.empty()) extraction.archiver = &entry;
    extraction.ownArchiver = extraction.exitCode >= 0 && context.starter.lastWasOwn();
  }
  return extraction;
}

}  // namespace korvo
