#include "app/run.h"

#include "catalog/list_header.h"
#include "app/options.h"
#include "catalog/clock_text.h"
#include "catalog/discovery.h"
#include "video/video.h"
#include "catalog/walk.h"
#include "catalog/file_ops.h"
#include "catalog/run_end.h"
#include "base/text.h"

namespace korvo {
namespace {

constexpr std::string_view kMovedDescription = "file_id.di$";
constexpr std::string_view kDescriptionName = "FILE_ID.DIZ";

// The user's description of the current directory is put back by the run's
// cleanup, on every way out (dos::setAsideUntilExit).
[[noreturn]] void showUsage(std::string_view typedListName, bool listExists) {
  writeUsage(typedListName, listExists);
  dos::exitProgram(0);
}

// The list file and the WorkDir description: any failure ends the run with 1.
void checkListOutput(dos::Error status) {
  if (status == dos::kOk) return;
  dos::writeLine("Fehler bei Ausgabe in Datei!");
  dos::exitProgram(1);
}

void endOnError(dos::Error error) {
  if (error != dos::kOk) endRunWithError(error);
}

// The first bytes of every list Korvo writes: its frame line, plain or in the
// frame colour.
bool startsLikeAList(std::string_view head) {
  const std::string_view frameColour = "\x1B[1;40;1;34m";
  if (head.substr(0, frameColour.size()) == frameColour) head.remove_prefix(frameColour.size());
  if (head.size() < 81) return false;
  for (std::size_t i = 0; i < 79; ++i)
    if (head[i] != '\xCD') return false;
  return head.substr(79, 2) == "\r\n";
}

// /O replaces only a list: an existing file of another kind (an archive the
// shell put where the list name belongs) is refused as DOS refuses an
// existing name.
void checkReplaceable(std::string_view listName) {
  dos::Handle handle;
  if (dos::openFile(listName, handle) != dos::kOk) return;  // the creation reports it
  char head[128];
  std::uint32_t got = 0;
  dos::readFile(handle, head, sizeof head, got);
  dos::closeFile(handle);
  if (!startsLikeAList(std::string_view(head, got))) endRunWithError(dos::kFileExists);
}

// Everything that can keep the run from serving is checked before the list is
// touched: the work directory, the search directory, the list's name.
void checkRunInputs(const RunState& state) {
  const RunOptions& options = state.options;
  // The archivers extract into the WorkDir (the current directory when it is
  // empty); without a usable one no description could ever be found.
  endOnError(dos::checkDirectory(state.workDir.view(), true));
  endOnError(dos::lockDirectory(state.workDir.view()));

  // A directory part that the 67-character cut would shorten names another
  // directory: it is not scanned.
  const std::string_view spec = options.searchSpec.view();
  const std::size_t split = spec.find_last_of("\\:");
  const std::size_t directoryLength = split == std::string_view::npos ? 0 : split + 1;
  if (directoryLength > DirString::kCap) endRunWithError(dos::kPathNotFound);
  endOnError(dos::checkDirectory(walkStartOf(options.searchSpec).directory.view(), false));

  // The list must not take the place of a description the run moves about.
  const ShortString list = fullPathForm(options.listName.view());
  const ShortString workDescription = state.workDir + kDescriptionName;
  for (const std::string_view taken :
       {kDescriptionName, kMovedDescription, workDescription.view()}) {
    ShortString upperTaken = upperText(taken);
    ShortString asideTaken = upperTaken;
    asideTaken[asideTaken.length() - 1] = '$';
    if (list == fullPathForm(upperTaken.view()) || list == fullPathForm(asideTaken.view()))
      endRunWithError(dos::kAccessDenied);
  }
}

// A usable TEMP or TMP value: not empty, and room within the 79 bytes of a DOS
// name for the final "\" and the description name behind it (otherwise no
// archiver's description could ever be found there).
bool takeWorkDir(std::string_view value, PathString& workDir) {
  if (value.empty()) return false;
  const bool needsSlash = value.back() != '\\';
  const std::size_t length = value.size() + (needsSlash ? 1 : 0);
  if (length + std::string_view("FILE_ID.DIZ").size() > PathString::kCap) return false;
  workDir = value;
  if (needsSlash) workDir.append('\\');
  return true;
}

// Notes for the user after the run, on the standard error device so that the
// console lines stay as they are: an empty list, archives no archiver read.
void noteWhatWasMissed(const RunState& state) {
  const PackerTable& packers = state.packers;
  for (std::size_t i = 0; i < kPackerCount; ++i) {
    if (packers.missedFiles[i] == 0) continue;
    ShortString line("Hinweis: Packer ");
    line.append(kArchivers[i].stem);
    line.append('.');
    line.append(kArchivers[i].suffix);
    line.append(" nicht gefunden, ");
    line.append(intText(packers.missedFiles[i]));
    line.append(packers.missedFiles[i] == 1 ? " Archiv nicht gelesen." : " Archive nicht gelesen.");
    dos::writeErrorLine(line.view());
  }
  if (state.totals.archiveCount == 0) dos::writeErrorLine("Hinweis: Kein Archiv in der Liste.");
}

}  // namespace

PathString findWorkDir(std::string_view temp, std::string_view tmp) {
  PathString workDir;
  if (!takeWorkDir(temp, workDir)) takeWorkDir(tmp, workDir);
  return workDir;
}

void buildColorsAndLines(RunState& state) {
  ColorSet& colors = state.colors;
  if (state.options.ansi) {
    colors.frame = "\x1B[1;40;1;34m";
    colors.normal = "\x1B[0;36m";
    colors.highlight = "\x1B[1;36m";
    colors.plain = "\x1B[0;37m";
    colors.rule = "\x1B[1;34m";
    colors.reset = "\x1B[0;37m";
  } else {
    colors = ColorSet{};
  }
  const std::string_view doubleBar(
      "\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD"
      "\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD"
      "\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD"
      "\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD",
      79);
  const std::string_view singleBar(
      "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
      "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
      "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
      "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4",
      79);
  // The normal colour stands after the line end in the frame, before it in the rule.
  state.ruleLine = colors.rule;
  state.ruleLine.append(singleBar);
  state.ruleLine.append(colors.normal);
  state.ruleLine.append("\r\n");
  state.frameLine = colors.frame;
  state.frameLine.append(doubleBar);
  state.frameLine.append("\r\n");
  state.frameLine.append(colors.normal);
}

int runKorvo(RunState& state, const dos::CommandLine& commandLine) {
  const auto& parameters = commandLine.parameters;
  dos::setTextColor(15);
  state.totals.startStamp = nowStamp();
  if (parameters.size() < 2) showUsage({}, false);

  // The current directory must have a DOS form, and be this run's alone: the
  // archivers of another run would write into it too.
  ShortString current;
  endOnError(dos::currentDirectory(dos::currentDrive(), current));
  if (current.length() == ShortString::kCap) endRunWithError(dos::kPathNotFound);
  endOnError(dos::lockDirectory({}));

  // The user's own description of the current directory is kept out of the way
  // of the archivers, and put back however the run ends.
  endOnError(dos::setAsideUntilExit(kDescriptionName, kMovedDescription));

  RunOptions& options = state.options;
  options = RunOptions{};
  options.searchSpec = completeSearchSpec(upperText(parameters[0].view()));
  options.listName = upperText(parameters[1].view());
  parseSwitches(std::span(parameters).subspan(2), options);

  const bool listExists = fileExists(options.listName.view());
  if (listExists && !options.overwrite) showUsage(commandLine.typedListName.view(), true);

  buildColorsAndLines(state);
  state.totals.archiveCount = 0;
  state.totals.totalBytes = 0;
  state.workDir = findWorkDir(dos::environmentValue("TEMP").view(),
                              dos::environmentValue("TMP").view());
  checkRunInputs(state);

  // The list is written under a temporary name and replaces the old one only
  // when it is complete.
  dos::PendingKind listKind = dos::PendingKind::kNew;
  checkListOutput(dos::createPendingFile(options.listName.view(), state.listFile, listKind));
  if (listKind == dos::PendingKind::kReplacing) checkReplaceable(options.listName.view());

  // A description in the WorkDir is moved aside for good (its last "Z" -> "$").
  const PathString workDescription = state.workDir + kDescriptionFileName;
  dos::protectDirectory(state.workDir.view());
  if (fileExists(workDescription.view())) {
    PathString aside = workDescription;
    aside[aside.length() - 1] = '$';
    checkListOutput(dos::renameFile(workDescription.view(), aside.view()));
  }
  // What the archivers leave there is the run's own: it goes when the run ends.
  dos::removeOnExit(workDescription.view());

  openProgressScreen(state.screen);
  resolvePackers(state.packers);
  reserveHeaderArea(state);
  state.totals.oldest = 0x7FFFFFFF;
  state.totals.newest = static_cast<DosDateTime>(0x80000001u);
  dos::writeLine("Vorgang l\x84uft!");
  state.descriptionPath = workDescription;
  state.savedVideoVector = dos::getVideoVector();

  const WalkStart start = walkStartOf(options.searchSpec);
  walkDirectory(state, start.directory, start.pattern);

  writeListHeader(state);
  finishListFile(state);
  // A list the disk could not take whole never replaces the old one.
  // (A device, written directly, has nothing to keep.)
  if (state.listWriteShort && listKind != dos::PendingKind::kDevice) endRunWithError(kShortWrite);
  checkListOutput(dos::commitPendingFile());
  dos::setVideoMode(3);
  dos::writeLine("\rAlles klar gegangen!");
  const CentiStamp elapsed = static_cast<CentiStamp>(
      static_cast<std::uint32_t>(nowStamp()) - static_cast<std::uint32_t>(state.totals.startStamp));
  ShortString line("Ben\x94tigte Zeit: ");
  line.append(centiText(elapsed));
  line.append(" s");
  dos::writeLine(line.view());
  noteWhatWasMissed(state);
  return 0;
}

}  // namespace korvo
