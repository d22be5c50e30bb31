#include "app/run.h"

#include "app/list_header.h"
#include "app/options.h"
#include "extract/packers.h"
#include "platform/video.h"
#include "scan/walk.h"
#include "support/files.h"
#include "support/run_end.h"
#include "support/text.h"

namespace korvo {
namespace {

constexpr std::string_view kMovedDescription = "file_id.di$";

// Puts the description file of the current directory back; not examined.
void restoreDescriptionFile() {
  if (fileExists(kMovedDescription)) dos::renameFile(kMovedDescription, "FILE_ID.DIZ");
}

[[noreturn]] void showUsage(std::string_view typedListName, bool listExists) {
  writeUsage(typedListName, listExists);
  if (listExists) restoreDescriptionFile();
  dos::exitProgram(0);
}

// The list file and the WorkDir description: any failure ends the run with 1.
void checkListOutput(dos::Error status) {
  if (status == dos::kOk) return;
  dos::writeLine("Fehler bei Ausgabe in Datei!");
  restoreDescriptionFile();
  dos::exitProgram(1);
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

  // The user's own description of the current directory is kept out of the way
  // of the archivers, and put back however the run ends.
  if (fileExists("FILE_ID.DIZ")) {
    if (const dos::Error error = dos::renameFile("FILE_ID.DIZ", kMovedDescription)) {
      endRunWithError(error);
    }
  }
  dos::setRestoreOnExit(kMovedDescription, "FILE_ID.DIZ");

  RunOptions& options = state.options;
  options = RunOptions{};
  options.searchSpec = completeSearchSpec(upperText(parameters[0].view()));
  options.listName = upperText(parameters[1].view());
  parseSwitches(std::span(parameters).subspan(2), options);

  if (fileExists(options.listName.view()) && !options.overwrite) {
    showUsage(commandLine.typedListName.view(), true);
  }

  buildColorsAndLines(state);
  state.totals.archiveCount = 0;
  state.totals.totalBytes = 0;
  state.workDir = findWorkDir(dos::environmentValue("TEMP").view(),
                              dos::environmentValue("TMP").view());

  checkListOutput(dos::createFile(options.listName.view(), state.listFile));

  // A description in the WorkDir is moved aside for good (its last "Z" -> "$").
  const PathString workDescription = state.workDir + state.packers.descriptionName;
  dos::protectDirectory(state.workDir.view());
  if (fileExists(workDescription.view())) {
    PathString aside = workDescription;
    aside[aside.length() - 1] = '$';
    checkListOutput(dos::renameFile(workDescription.view(), aside.view()));
  }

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
  restoreDescriptionFile();
  dos::setRestoreOnExit({}, {});
  dos::setVideoMode(3);
  dos::writeLine("\rAlles klar gegangen!");
  const CentiStamp elapsed = static_cast<CentiStamp>(
      static_cast<std::uint32_t>(nowStamp()) - static_cast<std::uint32_t>(state.totals.startStamp));
  ShortString line("Ben\x94tigte Zeit: ");
  line.append(centiText(elapsed));
  line.append(" s");
  dos::writeLine(line.view());
  return 0;
}

}  // namespace korvo
