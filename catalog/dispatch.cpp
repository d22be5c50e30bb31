#include "catalog/dispatch.h"

#include "catalog/discovery.h"
#include "catalog/file_ops.h"

namespace korvo {
namespace {

constexpr std::string_view kPackerLabel = "mit Packer ";

// One start with the vectors handed over and the label on the screen.
dos::Error startArchiver(RunState& state, const ShortString& entry, const ShortString& tail,
                         bool swapFirst) {
  if (swapFirst) {
    dos::swapVectors();
    showPackerLabel(state, entry, 30);
  } else {
    showPackerLabel(state, entry, 30);
    dos::swapVectors();
  }
  const dos::Error error = state.starter->start(entry.view(), tail.view());
  if (swapFirst) {
    showPackerLabel(state, entry, 0);
    dos::swapVectors();
  } else {
    dos::swapVectors();
    showPackerLabel(state, entry, 0);
  }
  return error;
}

struct ProbeOutcome {
  dos::Error lastError = dos::kOk;
  bool moved = false;
};

ProbeOutcome probeExeArchive(RunState& state, std::string_view archive) {
  ProbeOutcome outcome;
  for (const ProbeStep& step : kProbeSteps) {
    const ShortString& entry = state.packers.entry(step.packer);
    const ShortString tail = buildTail(step.tail, archive, state.workDir.view(),
                                       kDescriptionFileName);
    outcome.lastError = startArchiver(state, entry, tail, false);
    if (step.packer == Packer::bsa) break;
    if (fileExists(state.descriptionPath.view())) return outcome;
  }
  // BSA extracts into the current directory.
  if (fileExists(kDescriptionFileName)) outcome.moved = moveDescriptionToWorkDir(state, MoveForm::probe);
  return outcome;
}

void runArchiver(RunState& state, const ShortString& entry, const ShortString& tail,
                 bool extractsHere) {
  dos::setVideoVector(nullVideoHandler);
  const dos::Error error = startArchiver(state, entry, tail, true);
  // The exit code of the archiver is never asked for: a start without DOS
  // error counts as extracted.
  if (error == dos::kOk) state.visit.extracted = true;
  if (extractsHere) moveDescriptionToWorkDir(state, MoveForm::dispatch);
  dos::setVideoVector(state.savedVideoVector);
  pulseTick(state.screen);
}

// True when W names the directory the archivers extract into anyway.
bool workDirIsCurrent(const PathString& workDir) {
  if (workDir.empty()) return true;
  ShortString current;
  current.append(dos::currentDrive());
  current.append(':');
  ShortString directory;
  if (dos::currentDirectory(dos::currentDrive(), directory) != dos::kOk) return false;
  current.append(directory);
  return fullPathForm(workDir.view()) == fullPathForm(current.view());
}

}  // namespace

ProgramStarter& dosProgramStarter() {
  static DosProgramStarter starter;
  return starter;
}

void nullVideoHandler() {}

ShortString buildTail(std::string_view pattern, std::string_view archive,
                      std::string_view workDir, std::string_view descriptionName) {
  ShortString tail;
  while (!pattern.empty()) {
    if (pattern.size() >= 3 && pattern[0] == '{' && pattern[2] == '}') {
      switch (pattern[1]) {
        case 'A': tail.append(archive); break;
        case 'W': tail.append(workDir); break;
        case 'D': tail.append(descriptionName); break;
        default: tail.append(pattern.substr(0, 3)); break;
      }
      pattern.remove_prefix(3);
    } else {
      tail.append(pattern.front());
      pattern.remove_prefix(1);
    }
  }
  return tail;
}

void showPackerLabel(RunState& state, const ShortString& entry, std::uint8_t colour) {
  ShortString label(kPackerLabel);
  label.append(pathName(entry.view()));
  drawText(state.screen, label.view(), 1, 20, colour);
}

bool moveDescriptionToWorkDir(RunState& state, MoveForm form) {
  // W equal to Korvo's own directory: the description stays where it is.
  const DirString ownDirectory = pathDir(dos::programPath().view());
  if (state.workDir == ownDirectory) return false;
  if (workDirIsCurrent(state.workDir)) return false;
  const CopyResult result = copyFile(kDescriptionFileName, state.descriptionPath.view());
  if (result == CopyResult::copied) {
    forceDelete(kDescriptionFileName);
    return true;
  }
  if (form == MoveForm::dispatch) state.visit.extracted = false;
  return false;
}

void extractDescription(RunState& state, std::string_view fullName) {
  const PathString archive(fullName);
  drawText(state.screen, archive.view(), 1, 10, 30);
  pulseTick(state.screen);
  state.visit = ArchiveVisit{};
  if (fileExists(state.descriptionPath.view())) forceDelete(state.descriptionPath.view());

  const CappedString<3> extension = pathExt(archive.view());
  if (state.options.exeScan && extension == "EXE") {
    dos::setVideoVector(nullVideoHandler);
    const ProbeOutcome outcome = probeExeArchive(state, archive.view());
    dos::setVideoVector(state.savedVideoVector);
    pulseTick(state.screen);
    if (outcome.lastError == dos::kOk || outcome.moved) state.visit.extracted = true;
    if (state.options.exeNoEmpty && !fileExists(state.descriptionPath.view())) {
      state.visit.extracted = false;
    }
  }

  // At most one archiver takes the extension; "EXE" is nobody's.
  for (const ArchiverRow& row : kArchivers) {
    const bool takes = extension == row.extensions[0] ||
                       (!row.extensions[1].empty() && extension == row.extensions[1]);
    if (!takes) continue;
    const ShortString tail =
        buildTail(row.tail, archive.view(), state.workDir.view(), kDescriptionFileName);
    const ShortString& entry = state.packers.entry(row.packer);
    if (entry.empty()) ++state.packers.missedFiles[static_cast<std::size_t>(row.packer)];
    runArchiver(state, entry, tail, row.extractsHere);
  }
  pulseTick(state.screen);
}

}  // namespace korvo
