/*
 * Turns typed parameters into run options and a starting point for the directory walk, and prints
 * the help. One table drives both the reading of switches and the test whether a word is a switch,
 * so the two agree on what counts as one. The help has a table of its own, which must be kept in
 * step by hand. Search specifications are completed first and split into directory and pattern
 * afterwards.
 */
#include "app/options.h"

#include "base/text.h"
#include "base/version.h"
#include "catalog/file_ops.h"

namespace korvo {
namespace {

// With `equal` the whole parameter must be the text, so "/OLD" does not switch on overwriting;
// with `prefix` anything may follow, so "/SUBXYZ" counts as "/SUB".
enum class Match : std::uint8_t { equal, prefix };

// `apply` gets the whole upper-cased parameter, not just the part after the match, so that a row
// can look for its own suffix.
struct SwitchRow {
  std::string_view text;
  Match match;
  void (*apply)(const ShortString& parameter, RunOptions& options);
};

bool contains(const ShortString& parameter, std::string_view part) {
  return parameter.view().find(part) != std::string_view::npos;
}

// Every parameter is tested against all six rows, in this order, with no
// "else" between them; flags are only ever switched on.
constexpr SwitchRow kSwitchTable[] = {
    {"/NOEMPTY", Match::equal, [](const ShortString&, RunOptions& o) { o.noEmpty = true; }},
    {"/SUB", Match::prefix,
     [](const ShortString& p, RunOptions& o) {
       o.subdirs = true;
       // The test is for ":NO" anywhere in the parameter, so "/SUB:NOEMPTY" also drops the paths
       // from the list; it does not set `noEmpty`, whose row needs an exact match.
       if (contains(p, ":NO")) o.subdirsNoPath = true;
     }},
    {"/O", Match::equal, [](const ShortString&, RunOptions& o) { o.overwrite = true; }},
    {"/ANSI", Match::equal, [](const ShortString&, RunOptions& o) { o.ansi = true; }},
    {"/EXE", Match::prefix,
     [](const ShortString& p, RunOptions& o) {
       // "/EXE:NOEMPTY" sets both EXE flags and leaves the general `noEmpty` alone.
       o.exeScan = true;
       if (contains(p, ":NOEMPTY")) o.exeNoEmpty = true;
     }},
    {"/S:", Match::prefix,
     [](const ShortString& p, RunOptions& o) { o.searchWord = p.view().substr(3); }},
};

struct UsageSwitch {
  std::string_view name;
  std::string_view text;
};

// Eight lines for six table rows: "/SUB:NO" and "/EXE:NOEMPTY" are handled inside the rows of
// their prefixes.
constexpr UsageSwitch kUsageSwitches[] = {
    {"/SUB", "scan subdirectories"},
    {"/SUB:NO", "scan subdirs, but do not write the path to the list"},
    {"/NOEMPTY", "ignore archives without file_id.diz"},
    {"/S:xxx", "xxx is the word to search for"},
    {"/ANSI", "creates the list in ANSI-format"},
    {"/EXE", "scan EXE-files for archives -> very slow!!"},
    {"/EXE:NOEMPTY", "scan EXE, but ignore, if without file_id.diz"},
    {"/O", "overwrite existing list"},
};

}  // namespace

// Options already set are kept unless a row changes them. Of several "/S:" switches the last one
// wins, and a bare "/S:" clears the search word again.
void parseSwitches(std::span<const ShortString> switches, RunOptions& options) {
  for (const ShortString& typed : switches) {
    // The table's texts are upper case, so the typed text must be too; this also makes the search
    // word upper case.
    const ShortString parameter = upperText(typed.view());
    for (const SwitchRow& row : kSwitchTable) {
      const bool hit = row.match == Match::equal ? parameter.view() == row.text
                                                 : parameter.view().starts_with(row.text);
      if (hit) row.apply(parameter, options);
    }
  }
}

// Uses the same upper-casing and match test as parseSwitches; a change to one must be made to the
// other.
bool isSwitch(std::string_view typed) {
  const ShortString parameter = upperText(typed);
  for (const SwitchRow& row : kSwitchTable) {
    if (row.match == Match::equal ? parameter.view() == row.text
                                  : parameter.view().starts_with(row.text))
      return true;
  }
  return false;
}

ShortString completeSearchSpec(const ShortString& upperSpec) {
  ShortString searchSpec = upperSpec;
  // "C:\FILES\" is all directory and becomes "C:\FILES\*.*"; "C:\FILES" has a name part, FILES,
  // and stays as it is.
  if (pathDir(searchSpec.view()) == searchSpec) searchSpec.append("*.*");
  return searchSpec;
}

// Expects the output of completeSearchSpec: "C:\XP\*.LZH" gives the directory "C:\XP\" and the
// pattern "*.LZH". The dot is added even when there is no extension, so "README" becomes
// "README.".
WalkStart walkStartOf(const ShortString& searchSpec) {
  WalkStart start;
  start.directory = pathDir(searchSpec.view());
  start.pattern = pathName(searchSpec.view());
  start.pattern.append('.');
  start.pattern.append(pathExt(searchSpec.view()));
  return start;
}

void writeUsage(dos::Machine& machine, std::string_view typedListName, bool listExists) {
  ShortString banner("Korvo v");
  banner.append(kVersion);
  machine.writeLine(banner.view());
  machine.writeLine("");
  machine.writeLine("Usage: korvo.exe path file [/parameters]");
  machine.writeLine("e.g.   korvo.exe c:\\xp\\files\\*.lzh my_files.txt /SUB /O /NOEMPTY");
  machine.writeLine("");
  machine.writeLine("Korvo supports the following packager:");
  machine.writeLine("PKUnzip, LHA, ARJ, RAR, ARCE, ZOO, PAK, HYPER, AMGC, BSA");
  machine.writeLine("");
  machine.writeLine("parameters:");
  for (const UsageSwitch& row : kUsageSwitches) {
    // Two blanks, the switch padded to 13, ": ": the colon stands in column 16.
    ShortString line("  ");
    // The longest name, "/EXE:NOEMPTY", brings the line to 14 characters and gets one blank. A
    // name of more than 13 would skip the padding and push its colon out of line.
    line.append(row.name);
    while (line.length() < 15) line.append(' ');
    line.append(": ");
    line.append(row.text);
    machine.writeLine(line.view());
  }
  machine.writeLine("");
  // `typedListName` is used only here; without an existing list the screen ends with the blank
  // line above.
  if (listExists) {
    ShortString line("Datei ");
    line.append(typedListName);
    line.append(" existiert bereits!");
    machine.writeLine(line.view());
  }
}

}  // namespace korvo
