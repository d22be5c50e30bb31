#include "app/run.h"

#include <memory>

#include "app/options.h"
#include "app/run_report.h"
#include "base/path_parts.h"
#include "base/text.h"
#include "catalog/clock_text.h"
#include "catalog/discovery.h"
#include "catalog/file_ops.h"
#include "catalog/list_entry.h"
#include "catalog/list_header.h"
#include "catalog/run_end.h"
#include "host/host_path.h"
#include "video/video.h"

namespace korvo {
namespace {

// Where the user's description of the current directory waits during the run.
constexpr std::string_view kMovedDescription = "file_id.di$";

// The user's description of the current directory is put back by the run's
// cleanup, on every way out (Machine::setAsideUntilExit).
[[noreturn]] void showUsage(dos::Machine& machine, std::string_view typedListName,
                            bool listExists) {
  writeUsage(machine, typedListName, listExists);
  machine.exitProgram(0);
}

// The list file and the WorkDir description: any failure ends the run with 1.
void checkListOutput(dos::Machine& machine, Error status) {
  if (status == kOk) return;
  // No descriptors, no memory, a failing disk: the machine's failure, not
  // a list that cannot be written.
  endOnMachineFailure(machine, status);
  machine.writeLine("Fehler bei Ausgabe in Datei!");
  machine.exitProgram(1);
}

void endOnError(dos::Machine& machine, Error error) {
  if (error != kOk) endRunWithError(machine, error);
}

// The first bytes of every list Korvo writes: its frame line, plain or in the
// frame colour.
bool startsLikeAList(std::string_view head) {
  if (head.starts_with(kAnsiColors.frame)) head.remove_prefix(kAnsiColors.frame.size());
  if (head.size() < 81) return false;
  for (std::size_t i = 0; i < 79; ++i)
    if (head[i] != '\xCD') return false;
  return head.substr(79, 2) == "\r\n";
}

// /O replaces only a list: an existing file of another kind (an archive the
// shell put where the list name belongs) is refused as DOS refuses an
// existing name.
void checkReplaceable(dos::Machine& machine, std::string_view listName) {
  dos::Handle handle;
  if (machine.openFile(listName, handle) != kOk) return;  // the creation reports it
  char head[128];
  std::uint32_t got = 0;
  machine.readFile(handle, head, sizeof head, got);
  machine.closeFile(handle);
  if (!startsLikeAList(std::string_view(head, got))) endRunWithError(machine, kFileExists);
}

// Everything that can keep the run from serving is checked before the list is
// touched: the work directory, the search directory, the list's name.
void checkRunInputs(dos::Machine& machine, const RunOptions& options, const PathString& workDir) {
  // The archivers extract into the WorkDir (the current directory when it is
  // empty); without a usable one no description could ever be found.
  endOnError(machine, machine.checkDirectory(workDir.view(), true));
  endOnError(machine, machine.lockDirectory(workDir.view()));

  // A directory part that the 67-character cut would shorten names another
  // directory: it is not scanned.
  const std::string_view searchSpec = options.searchSpec.view();
  if (splitPath(searchSpec, PathForm::kDos).directory.size() > DirString::kCap)
    endRunWithError(machine, kPathNotFound);
  endOnError(machine,
             machine.checkDirectory(walkStartOf(options.searchSpec).directory.view(), false));

  // The list must not take the place of a description the run moves about.
  const ShortString list = fullPathForm(machine, options.listName.view());
  const ShortString workDescription = workDir + dos::kDescriptionFileName;
  for (const std::string_view taken :
       {dos::kDescriptionFileName, kMovedDescription, workDescription.view()}) {
    ShortString upperTaken = upperText(taken);
    ShortString asideTaken = upperTaken;
    asideTaken[asideTaken.length() - 1] = '$';
    if (list == fullPathForm(machine, upperTaken.view()) ||
        list == fullPathForm(machine, asideTaken.view()))
      endRunWithError(machine, kAccessDenied);
  }
}

// A usable TEMP or TMP value: not empty, and room within the 79 bytes of a DOS
// name for the final "\" and the description name behind it (otherwise no
// archiver's description could ever be found there).
bool takeWorkDir(std::string_view value, PathString& workDir) {
  if (value.empty()) return false;
  const bool needsSlash = value.back() != '\\';
  const std::size_t length = value.size() + (needsSlash ? 1 : 0);
  if (length + dos::kDescriptionFileName.size() > PathString::kCap) return false;
  workDir = value;
  if (needsSlash) workDir.append('\\');
  return true;
}

// Notes for the user after the run, on the standard error device so that the
// console lines stay as they are: directories left out, an empty list,
// archives no archiver read.
void noteWhatWasMissed(dos::Machine& machine, const PackerTable& packers, const RunTotals& totals,
                       const std::vector<ShortString>& leftOut) {
  for (const ShortString& directory : leftOut) {
    std::string hostPath;
    host::hostPathOf(directory.view(), hostPath);
    host::writeHostErrorLine(
        "Hinweis: Verzeichnis nicht durchsucht, sein DOS-Pfad hat mehr als "
        "67 Zeichen: " +
        hostPath);
  }
  if (!leftOut.empty()) {
    ShortString line("Hinweis: ");
    line.append(intText(static_cast<std::int64_t>(leftOut.size())));
    line.append(leftOut.size() == 1 ? " Verzeichnis" : " Verzeichnisse");
    line.append(" nicht durchsucht.");
    machine.writeErrorLine(line.view());
  }
  for (std::size_t i = 0; i < dos::kPackerCount; ++i) {
    if (packers.missedFiles[i] == 0) continue;
    ShortString line("Hinweis: Packer ");
    line.append(dos::kArchivers[i].stem);
    line.append('.');
    line.append(dos::kArchivers[i].suffix);
    line.append(" nicht gefunden, ");
    line.append(intText(packers.missedFiles[i]));
    line.append(packers.missedFiles[i] == 1 ? " Archiv nicht gelesen." : " Archive nicht gelesen.");
    machine.writeErrorLine(line.view());
  }
  if (totals.archiveCount == 0) machine.writeErrorLine("Hinweis: Kein Archiv in der Liste.");
}

// An existing directory named without its final separator ("FILES", ".",
// "C:\\FILES") is that directory: taken as a file pattern it would match no
// file and list nothing.
ShortString directoryAsTyped(dos::Machine& machine, ShortString path) {
  const std::string_view typed = path.view();
  if (typed.empty() || typed.back() == '\\' || typed.back() == ':' ||
      typed.find_first_of("*?") != std::string_view::npos)
    return path;
  std::uint8_t attr = 0;
  if (machine.getAttributes(typed, attr) == kOk && (attr & kAttrDirectory) != 0) path.append('\\');
  return path;
}

}  // namespace

PathString findWorkDir(std::string_view temp, std::string_view tmp) {
  PathString workDir;
  if (!takeWorkDir(temp, workDir)) takeWorkDir(tmp, workDir);
  return workDir;
}

namespace {

// What the run keeps for its whole length, allocated once (the description
// buffer is the large part).
struct RunParts {
  RunParts(dos::Machine& machine, const RunOptions& options, const PathString& workDir,
           ProgramStarter& starter)
      : extraction(machine, workDir, options.exeScan, options.exeNoEmpty, starter),
        capture(options.searchWord, options.noEmpty) {}

  ProgressScreen screen;
  ExtractionContext extraction;
  DescriptionCapture capture;
  RunTotals totals;
};

}  // namespace

void ListingVisitor::visit(std::string_view fullName, const dos::DirEntry& entry) {
  const PathString shown(fullName);
  drawText(screen_, shown.view(), 1, 10, 30);
  pulseTick(screen_);
  const Extraction extraction = extractDescription(extraction_, screen_, fullName);
  pulseTick(screen_);
  const CaptureResult capture = captureDescription(extraction_.machine, capture_, extraction,
                                                   extraction_.descriptionPath.view());
  pulseTick(screen_);
  drawText(screen_, shown.view(), 1, 10, 0);
  const ArchiveOutcome outcome = outcomeOf(extraction.exitCode, extraction.ownArchiver);
  if (report_ != nullptr) report_->archive(fullName, capture.qualifies, capture.fileRead, outcome);
  if (!capture.qualifies) return;
  addToTotals(totals_, entry);
  if (catalogue_ != nullptr) catalogue_->add(fullName, entry, extraction, capture, outcome);
  writeListEntry(list_, entry, fullName, capture.description, extraction_.descriptionPath.view(),
                 capture.fileRead, extraction_.starter.formattedDescription(capture.description));
  // The writer removed the description (it ends the run otherwise).
  extraction_.descriptionGone = true;
}

void ListingVisitor::leftOut(std::string_view directory) { leftOut_.emplace_back(directory); }

void ListingVisitor::entering(std::string_view directory, std::span<const dos::DirEntry> files) {
  announceExtractions(extraction_, directory, files);
  if (catalogue_ != nullptr) catalogue_->entering(directory, files);
}

int runKorvo(dos::Machine& machine, video::Vga& vga, ProgramStarter& starter,
             const dos::CommandLine& commandLine) {
  const auto& parameters = commandLine.parameters;
  machine.setTextColor(15);
  const CentiStamp startStamp = nowStamp(machine);
  if (parameters.size() < 2) showUsage(machine, {}, false);
  // A switch where the list's name belongs (the name forgotten, the switches
  // moved up) would be created as a file of that name, "/SUB" at the host's
  // root: refused before anything is touched.
  if (isSwitch(commandLine.typedListName.view())) {
    writeUsage(machine, commandLine.typedListName.view(), false);
    ShortString note("Abbruch: ");
    note.append(commandLine.typedListName.view());
    note.append(" ist ein Schalter, kein Name f\x81r die Liste.");
    machine.writeErrorLine(note.view());
    machine.exitProgram(kInvalidParameter);
  }

  // The current directory must have a DOS form, and be this run's alone: the
  // archivers of another run would write into it too.
  ShortString current;
  endOnError(machine, machine.currentDirectory(machine.currentDrive(), current));
  if (current.length() == ShortString::kCap) endRunWithError(machine, kPathNotFound);
  endOnError(machine, machine.lockDirectory({}));

  // The user's own description of the current directory is kept out of the way
  // of the archivers, and put back however the run ends.
  endOnError(machine, machine.setAsideUntilExit(dos::kDescriptionFileName, kMovedDescription));

  const RunOptions options = [&machine, &parameters] {
    RunOptions read;
    read.searchSpec =
        completeSearchSpec(directoryAsTyped(machine, upperText(parameters[0].view())));
    read.listName = upperText(parameters[1].view());
    parseSwitches(std::span(parameters).subspan(2), read);
    return read;
  }();
  RunReport::noteUnknownSwitches(machine, std::span(parameters).subspan(2));

  const bool listExists = fileExists(machine, options.listName.view());
  if (listExists && !options.overwrite) showUsage(machine, commandLine.typedListName.view(), true);

  const ListStyle style = buildColorsAndLines(options.ansi);
  const PathString workDir =
      findWorkDir(machine.environmentValue("TEMP").view(), machine.environmentValue("TMP").view());
  checkRunInputs(machine, options, workDir);
  // The catalogue is opened (and held against other runs) before the list is touched.
  const WalkStart start = walkStartOf(options.searchSpec);
  const std::unique_ptr<CatalogueRun> catalogue = CatalogueRun::openIfAsked(
      machine, options.searchSpec.view(), start.directory.view(),
      std::span(parameters).subspan(2));

  // The list is written under a temporary name and replaces the old one only
  // when it is complete.
  dos::PendingKind listKind = dos::PendingKind::kNew;
  dos::Handle listHandle = -1;
  const Error listStatus = machine.createPendingFile(options.listName.view(), listHandle, listKind);
  if (listStatus == kFileExists) {
    machine.writeErrorLine(
        "Hinweis: Die Liste kann nur eine Datei oder ein Ger\x84t wie NUL sein.");
    endRunWithError(machine, kFileExists);
  }
  checkListOutput(machine, listStatus);
  if (listKind == dos::PendingKind::kReplacing) checkReplaceable(machine, options.listName.view());
  const auto list = std::make_unique<ListFile>(machine, listHandle, style,
                                               options.subdirs && !options.subdirsNoPath);

  // A description in the WorkDir is moved aside for good (its last "Z" -> "$").
  const PathString workDescription = workDir + dos::kDescriptionFileName;
  machine.protectDirectory(workDir.view());
  if (fileExists(machine, workDescription.view())) {
    PathString aside = workDescription;
    aside[aside.length() - 1] = '$';
    checkListOutput(machine, machine.renameFile(workDescription.view(), aside.view()));
  }
  // What the archivers leave there is the run's own: it goes when the run ends.
  machine.removeOnExit(workDescription.view());

  const auto run = std::make_unique<RunParts>(machine, options, workDir, starter);
  ExtractionContext& extraction = run->extraction;
  openProgressScreen(run->screen, vga);
  resolvePackers(machine, extraction.packers);
  reserveHeaderArea(*list);
  machine.writeLine("Vorgang l\x84uft!");

  ListingVisitor visitor(run->screen, extraction, run->capture, run->totals, *list);
  RunReport report;
  visitor.reportTo(report, catalogue.get());
  walkDirectory(machine, start.directory.view(), start.pattern.view(), options.subdirs, visitor);

  writeListHeader(*list, run->totals, options.searchSpec);
  finishListFile(*list);
  // A list the disk could not take whole never replaces the old one.
  // (A device, written directly, has nothing to keep.)
  if (list->writeShort() && listKind != dos::PendingKind::kDevice)
    endRunWithError(machine, kShortWrite);
  // The catalogue commits just before the list: a commit that fails keeps
  // the old list as well as the old catalogue.
  if (catalogue != nullptr) catalogue->commit(report, visitor.leftOutDirectories().size());
  checkListOutput(machine, machine.commitPendingFile());
  closeProgressScreen(run->screen);
  machine.writeLine("\rAlles klar gegangen!");
  const CentiStamp elapsed = static_cast<CentiStamp>(static_cast<std::uint32_t>(nowStamp(machine)) -
                                                     static_cast<std::uint32_t>(startStamp));
  ShortString line("Ben\x94tigte Zeit: ");
  line.append(centiText(elapsed));
  line.append(" s");
  machine.writeLine(line.view());
  noteWhatWasMissed(machine, extraction.packers, run->totals, visitor.leftOutDirectories());
  report.writeNotes(machine, visitor.leftOutDirectories().size());
  return 0;
}

}  // namespace korvo
