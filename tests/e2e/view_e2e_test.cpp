// End-to-end: korvo writes a list of a small file area, korvo-view reads it.
#include <gtest/gtest.h>

#include "view_runs.h"

namespace korvo::view {
namespace {

using testing::ProgramResult;

// Runs the built korvo and korvo-view as separate programs and compares exit codes, both output
// streams and written files with literal expected text. GoogleTest builds a new fixture for each
// test, so no test sees another's directory. Within a test the order matters: korvo has to write
// the list before korvo-view reads it, and a later korvo run changes what the following views
// show. The host-name test builds an area and a list of its own, while the others start from the
// fixture's files and LIST.TXT. Expected values are tied to those files' sizes, dates and
// descriptions, so changing a file means changing the expectations too.
class ViewE2e : public testing::ViewRuns {};

// One entry's record as --json writes it.
std::string record(const std::string& path, const std::string& name, int size,
                   const std::string& date, const std::string& time, bool hasDescription,
                   const std::vector<std::string>& lines) {
  // The text is matched byte for byte, so indentation and field order are part of the expectation.
  // An empty path becomes a bare null, any other path a quoted string; nothing is escaped here, so
  // callers pass backslashes already doubled.
  std::string json = "    {\n      \"path\": " + (path.empty() ? "null" : "\"" + path + "\"") +
                     ",\n      \"name\": \"" + name + "\",\n      \"size\": " +
                     std::to_string(size) + ",\n      \"date\": \"" + date +
                     "\",\n      \"time\": \"" + time + "\",\n      \"hasDescription\": " +
                     (hasDescription ? "true" : "false") + ",\n      \"description\": [";
  // The separator goes before each line, which leaves no comma after the last one.
  for (std::size_t i = 0; i < lines.size(); ++i) {
    json += (i == 0 ? "\n" : ",\n") + std::string("        \"") + lines[i] + "\"";
  }
  // Ends without a comma or newline, because only the caller knows whether another record follows.
  return json + "\n      ]\n    }";
}

TEST_F(ViewE2e, JsonHoldsTheFieldsOfKorvosListForEverySwitch) {
  // Sizes are the byte counts used for the totals below: 3 + 7 + 6 = 16 for the top directory, 21
  // with INNER.ZIP's 5.
  const std::string demo = record("", "DEMO.ARJ", 3, "1996-02-28", "21:07", true, {"A demo"});
  const std::string game = record("", "GAME.ZIP", 7, "1995-07-03", "14:28", true,
                                  {"Grüne Spiele v1.0", "Für DOS"});
  // hasDescription is false although description still holds a line: the list's placeholder text
  // is passed through, and the flag is what tells it from a real description.
  const std::string nodesc = record("", "NODESC.ZIP", 6, "1996-01-01", "00:00", false,
                                    {"Archiv has no description!"});
  const std::string inner = record("", "INNER.ZIP", 5, "2005-01-02", "00:00", true,
                                   {"Inner ══ disk"});
  // Works on a copy, so the records without a path stay usable for other cases. The first "null"
  // is the path because that field is written first; a record that already has a path must not be
  // passed, since replace throws when find returns npos.
  const auto withPath = [](std::string json, const std::string& path) {
    return json.replace(json.find("null"), 4, "\"" + path + "\"");
  };
  struct Case {
    std::vector<std::string> switches;
    bool ansi, pathLines;
    std::string period;
    std::vector<std::string> records;
  };
  // The period follows the entries listed: INNER.ZIP of 2005 moves the newest date only when
  // subdirectories are included, and the search for "spiele" leaves GAME.ZIP alone, so both dates
  // are equal. /SUB:NO lists INNER.ZIP too, but without path lines, hence its null path. The four
  // backslashes in a path are two in the JSON text and one in its value.
  const Case cases[] = {
      {{}, false, false, "\"oldest\": \"1995-07-03\", \"newest\": \"1996-02-28\"",
       {demo, game, nodesc}},
      {{"/ANSI"}, true, false, "\"oldest\": \"1995-07-03\", \"newest\": \"1996-02-28\"",
       {demo, game, nodesc}},
      {{"/SUB", "/ANSI"}, true, true, "\"oldest\": \"1995-07-03\", \"newest\": \"2005-01-02\"",
       {withPath(demo, "FILES\\\\"), withPath(game, "FILES\\\\"), withPath(nodesc, "FILES\\\\"),
        withPath(inner, "FILES\\\\SUB\\\\")}},
      {{"/SUB:NO"}, false, false, "\"oldest\": \"1995-07-03\", \"newest\": \"2005-01-02\"",
       {demo, game, nodesc, inner}},
      {{"/S:spiele", "/SUB"}, false, true, "\"oldest\": \"1995-07-03\", \"newest\": \"1995-07-03\"",
       {withPath(game, "FILES\\\\")}},
  };
  for (const Case& c : cases) {
    std::string label = "korvo";
    for (const std::string& s : c.switches) label += " " + s;
    // Has to come before the view in each round, which otherwise would read the list of the
    // previous switches.
    runKorvoWith(c.switches);
    const ProgramResult view = runView({"--json", "LIST.TXT"});
    ASSERT_EQ(view.exitCode, 0) << label << ": " << view.err;
    EXPECT_EQ(view.err, "") << label;
    const std::string& json = view.out;
    int total = 0;
    // Skips the 8 characters of the key and its blank; stoi then stops at the comma. The /S:spiele
    // case gives 7, the plain one 16.
    for (const std::string& r : c.records) total += std::stoi(r.substr(r.find("\"size\": ") + 8));
    EXPECT_NE(json.find(std::string("\"ansi\": ") + (c.ansi ? "true" : "false")), std::string::npos)
        << label;
    EXPECT_NE(json.find(std::string("\"pathLines\": ") + (c.pathLines ? "true" : "false")),
              std::string::npos)
        << label;
    // The comma and newline belong to the match: without them a count of 3 would also be found in
    // 30.
    EXPECT_NE(json.find("\"archiveCount\": " + std::to_string(c.records.size()) + ",\n"),
              std::string::npos)
        << label;
    EXPECT_NE(json.find("\"totalBytes\": " + std::to_string(total) + ",\n"), std::string::npos)
        << label;
    EXPECT_NE(json.find("\"searchSpec\": \"FILES\\\\*.*\""), std::string::npos) << label;
    EXPECT_NE(json.find(c.period), std::string::npos) << label << "\n" << json;
    // Builds the whole array in list order, so that one search checks the order and shows that no
    // further entry stands before, between or after the expected ones.
    std::string entries = "  \"entries\": [\n";
    for (std::size_t i = 0; i < c.records.size(); ++i) {
      entries += c.records[i] + (i + 1 < c.records.size() ? ",\n" : "\n");
    }
    // The closing brackets pin the array to the end of the document.
    EXPECT_NE(json.find(entries + "  ]\n}\n"), std::string::npos) << label << "\n" << json;
  }
}

TEST_F(ViewE2e, ColoursReachATerminalOnlyWhenAsked) {
  runKorvoWith({"/ANSI"});
  // Standard output is captured here rather than shown on a terminal, so the default must leave
  // out the escape sequences even for an /ANSI list.
  const ProgramResult piped = runView({"LIST.TXT"});
  ASSERT_EQ(piped.exitCode, 0) << piped.err;
  EXPECT_EQ(piped.out.find('\x1B'), std::string::npos);
  // The list's own layout keeps the date as day.month.year with two digits, where --json gives
  // 1995-07-03 for the same entry.
  EXPECT_NE(piped.out.find(" ■ file: GAME.ZIP     size:           7  bytes  date: 03.07.95"),
            std::string::npos)
      << piped.out;
  const ProgramResult always = runView({"--color=always", "LIST.TXT"});
  EXPECT_TRUE(always.out.starts_with("\x1B[1;40;1;34m═")) << always.out;
  // For captured output, never and the default have to agree byte for byte.
  EXPECT_EQ(runView({"--color=never", "LIST.TXT"}).out, piped.out);
  // Standard input, and - for it.
  const std::vector<std::string> fromList = {"/bin/sh", "-c", "exec \"$0\" \"$@\" < LIST.TXT"};
  // The wrapper's shell opens LIST.TXT as standard input before it execs the program, so no
  // operand at all must give the same text as naming the file.
  EXPECT_EQ(runView({}, fromList).out, piped.out);
  EXPECT_EQ(runView({"-"}, fromList).out, piped.out);
}

TEST_F(ViewE2e, OutputGoesToTheFileOfDashO) {
  runKorvoWith({});
  const ProgramResult html = runView({"--html", "-o", "index.html", "LIST.TXT"});
  ASSERT_EQ(html.exitCode, 0) << html.err;
  // With -o nothing may leak to standard output.
  EXPECT_EQ(html.out, "");
  const std::string page = dir.read("index.html");
  EXPECT_TRUE(page.starts_with("<!DOCTYPE html>"));
  EXPECT_NE(page.find("<section id=\"GAME.ZIP\" "), std::string::npos);
  // A directory: the site, in colour unless asked otherwise.
  runKorvoWith({"/ANSI"});
  // The trailing slash asks for a directory, which does not exist yet at this point.
  ASSERT_EQ(runView({"--html", "-o", "site/", "LIST.TXT"}).exitCode, 0);
  EXPECT_NE(dir.read("site/files.html").find("class=\"f"), std::string::npos);
  // Made beforehand because the operand below has no trailing slash: a directory that exists is
  // taken as a site's target as well.
  dir.makeDir("grey");
  ASSERT_EQ(runView({"--html", "--color=never", "-o", "grey", "LIST.TXT"}).exitCode, 0);
  EXPECT_TRUE(dir.exists("grey/index.html"));
  // The list is still the /ANSI one, so the missing colour classes are the work of --color=never.
  EXPECT_EQ(dir.read("grey/files.html").find("class=\"f"), std::string::npos);
  EXPECT_EQ(runView({"--output=list.json", "--json", "LIST.TXT"}).exitCode, 0);
  // The file has to hold exactly the bytes that would go to standard output.
  EXPECT_EQ(dir.read("list.json"), runView({"--json", "LIST.TXT"}).out);
}

TEST_F(ViewE2e, ExitCodesAndMessages) {
  runKorvoWith({});
  // The header takes the first 810 bytes, so a cut at 1000 falls inside the first entry, before
  // its closing rule line.
  dir.write("HALF.LST", dir.read("LIST.TXT").substr(0, 1000));
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string err;  // the start of standard error
  };
  // Status 1 stands for input or output that fails, 2 for a command line that is wrong. Expected
  // messages may be just a beginning, as for --color=pink, where more text can follow.
  const Case cases[] = {
      {{"files/GAME.ZIP"}, 1, "korvo-view: files/GAME.ZIP: not a Korvo list (no header frame line)\n"},
      {{"HALF.LST"}, 1, "korvo-view: HALF.LST:16: truncated list (entry 1 (DEMO.ARJ) has no closing rule line)\n"},
      {{"NOPE.LST"}, 1, "korvo-view: NOPE.LST: No such file or directory\n"},
      {{"files"}, 1, "korvo-view: files: Is a directory\n"},
      {{"--bogus", "LIST.TXT"}, 2, "korvo-view: unrecognized option '--bogus'\n"
                                   "Try 'korvo-view --help' for more information.\n"},
      {{"-x", "LIST.TXT"}, 2, "korvo-view: unrecognized option '-x'\n"},
      {{"--color=pink", "LIST.TXT"}, 2, "korvo-view: invalid argument 'pink' for '--color'"},
      {{"-o"}, 2, "korvo-view: option '-o' requires an argument\n"},
      {{"--html", "--json", "LIST.TXT"}, 2, "korvo-view: --html, --json and --files-bbs exclude each other\n"},
      {{"LIST.TXT", "HALF.LST"}, 2, "korvo-view: extra operand 'HALF.LST'\n"},
      {{"-o", "/nonexistent/dir/out", "LIST.TXT"}, 1,
       "korvo-view: /nonexistent/dir/out: No such file or directory\n"},
  };
  for (const Case& c : cases) {
    const ProgramResult result = runView(c.args);
    EXPECT_EQ(result.exitCode, c.exitCode) << c.args[0];
    EXPECT_TRUE(result.err.starts_with(c.err)) << c.args[0] << ": " << result.err;
    EXPECT_EQ(result.out, "") << c.args[0];
  }
  // A broken list leaves the output file alone.
  EXPECT_EQ(runView({"--json", "-o", "out.json", "HALF.LST"}).exitCode, 1);
  // No earlier step makes out.json, so its absence shows that the output is not even created
  // before the list has been read.
  EXPECT_FALSE(dir.exists("out.json"));

  const ProgramResult version = runView({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  // KORVO_VERSION must expand to a string literal, as it is joined to its neighbours at compile
  // time.
  EXPECT_EQ(version.out, "korvo-view " KORVO_VERSION "\n");
  const ProgramResult help = runView({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_TRUE(help.out.starts_with("Usage: korvo-view [OPTION]... [FILE]\n"));
  EXPECT_NE(help.out.find("Exit status:"), std::string::npos);
}

// The host names behind the list's DOS names, found on disk: a name in other
// case, an alias told by its size, date and time, an aliased directory; two
// files an alias could stand for keep their DOS names.
TEST_F(ViewE2e, HostNamesAreFoundBehindTheDosNames) {
  struct File {
    const char* path;
    const char* bytes;
    int day;
  };
  // Month, hour and minute are the same for all files, so only size and day can tell apart two
  // names that shorten to the same alias.
  const File files[] = {
      {"area/tetrix.zip", "t", 1},
      {"area/Commander Keen 4.zip", "keen4", 2},
      {"area/Commander Keen 5.zip", "keen5!", 2},   // another size: told apart
      {"area/Same Size A.zip", "same", 3},
      {"area/Same Size B.zip", "same", 3},          // the same size and date: not
      {"area/Sub Dir/INNER.ZIP", "inner", 4},
  };
  for (const File& f : files) {
    dir.write(f.path, f.bytes);
    ASSERT_TRUE(korvo::testing::setModificationTime(dir / f.path, 1996, 3, f.day, 12, 0));
  }
  // Called directly because the list covers AREA instead of the fixture's FILES; the directory on
  // disk is lower case, which makes the lookup ignore case from the start.
  const ProgramResult korvo = korvo::testing::runKorvo(
      dir.path(), {"AREA\\", "AREA.LST", "/SUB", "/O"}, dir / "work", "", fakes.binDir);
  ASSERT_EQ(korvo.exitCode, 0) << korvo.out << korvo.err;
  const auto anchors = [&](const std::vector<std::string>& extra) {
    std::vector<std::string> args = {"--html", "--base-url=/f/"};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back("AREA.LST");
    const ProgramResult html = runView(args);
    EXPECT_EQ(html.exitCode, 0) << html.err;
    std::vector<std::string> found;
    // Collects the section ids in page order, so the comparisons below check the order of entries
    // as well as their names.
    for (std::size_t at = html.out.find("<section id=\""); at != std::string::npos;
         at = html.out.find("<section id=\"", at + 1)) {
      // 13 is the length of the searched text up to and including the opening quote; the id runs
      // from there to the next quote.
      const std::size_t start = at + 13;
      found.push_back(html.out.substr(start, html.out.find('"', start) - start));
    }
    return found;
  };
  // In an id a character such as a blank or tilde becomes an underscore and its hex code: "Keen 4"
  // gives Keen_204, SAMESI~1 gives SAMESI_7E1. The order is that of the DOS names, with the
  // subdirectory last.
  const std::vector<std::string> fromDisk = {
      "Commander_20Keen_204.zip", "Commander_20Keen_205.zip", "SAMESI_7E1.ZIP", "SAMESI_7E2.ZIP",
      "tetrix.zip", "Sub_20Dir/INNER.ZIP"};
  EXPECT_EQ(anchors({}), fromDisk);
  EXPECT_EQ(anchors({"--area=" + (dir / "area")}), fromDisk);
  // A new upload that takes COMMAN~1 from Commander Keen 4 leaves its anchor as it was.
  dir.write("area/Commander Keen 1.zip", "keen1--");
  // The list must be written anew, since the aliases in the old one do not know the upload. Its 7
  // bytes differ from the 5 and 6 of the other two, so each alias can still be resolved.
  const ProgramResult again = korvo::testing::runKorvo(
      dir.path(), {"AREA\\", "AREA.LST", "/SUB", "/O"}, dir / "work", "", fakes.binDir);
  ASSERT_EQ(again.exitCode, 0) << again.out << again.err;
  // Guards the setup: without a third alias the numbering would not have moved and the check below
  // would prove little.
  ASSERT_NE(dir.read("AREA.LST").find("COMMAN~3.ZIP"), std::string::npos);
  std::vector<std::string> withUpload = fromDisk;
  withUpload.insert(withUpload.begin(), "Commander_20Keen_201.zip");
  EXPECT_EQ(anchors({}), withUpload);
  // Another directory: nothing there matches, the DOS names stay.
  dir.makeDir("elsewhere");
  // The directory is empty, so even TETRIX.ZIP, which differs from its file only in case, keeps
  // the list's spelling.
  EXPECT_EQ(anchors({"--area=" + (dir / "elsewhere")}),
            (std::vector<std::string>{"COMMAN_7E1.ZIP", "COMMAN_7E2.ZIP", "COMMAN_7E3.ZIP", "SAMESI_7E1.ZIP",
                                      "SAMESI_7E2.ZIP", "TETRIX.ZIP", "SUBDIR_7E1/INNER.ZIP"}));
}

// FILES.BBS into a directory of its own, mirroring the area; a FILES.BBS that
// korvo-view did not write, or one edited since, is never replaced.
TEST_F(ViewE2e, FilesBbsMirrorTheAreaAndReplaceOnlyTheirOwn) {
  runKorvoWith({"/SUB"});
  const ProgramResult first = runView({"--files-bbs", "-o", "bbs", "LIST.TXT"});
  ASSERT_EQ(first.exitCode, 0) << first.err;
  EXPECT_EQ(first.out, "");
  // The bytes are code page 437 with CR LF line ends: \x81 is ü, and \xCD below is ═. Descriptions
  // start at column 14, further lines are indented to it, and NODESC.ZIP stands alone because its
  // placeholder is not a description. When editing, mind that a hex escape swallows any hex digits
  // that follow it.
  EXPECT_EQ(dir.read("bbs/FILES.BBS"),
            "DEMO.ARJ     A demo\r\n"
            "GAME.ZIP     Gr\x81ne Spiele v1.0\r\n"
            "             F\x81r DOS\r\n"
            "NODESC.ZIP\r\n");
  EXPECT_EQ(dir.read("bbs/sub/FILES.BBS"), "INNER.ZIP    Inner \xCD\xCD disk\r\n");
  // Only the output directory receives files; the area itself stays untouched.
  EXPECT_FALSE(dir.exists("files/FILES.BBS"));
  // Its own is replaced.
  EXPECT_EQ(runView({"--files-bbs", "-o", "bbs", "LIST.TXT"}).exitCode, 0);

  struct Case {
    const char* what;
    std::string path, bytes;
  };
  // The first case puts a foreign file only in the subdirectory of a new output directory, the
  // second changes a file that the runs above wrote.
  const Case cases[] = {
      {"a sysop's own", "mine/sub/FILES.BBS", "MY.ZIP  mine\r\n"},
      {"its own, edited since", "bbs/FILES.BBS", "DEMO.ARJ     A demo, edited\r\n"},
  };
  for (const Case& c : cases) {
    dir.write(c.path, c.bytes);
    // The output directory is the first part of the path: "mine/sub/FILES.BBS" gives "mine".
    const std::string out = c.path.substr(0, c.path.find('/'));
    const ProgramResult refused = runView({"--files-bbs", "-o", out, "LIST.TXT"});
    EXPECT_EQ(refused.exitCode, 1) << c.what;
    EXPECT_NE(refused.err.find(c.path + ": a FILES.BBS that korvo-view did not write, or changed "
                               "since; left as it is\n"),
              std::string::npos)
        << c.what << ": " << refused.err;
    EXPECT_EQ(dir.read(c.path), c.bytes) << c.what;
  }
  // Nothing is written at all when one of them is refused.
  EXPECT_FALSE(dir.exists("mine/FILES.BBS"));
  // Without -o there is no directory to mirror into, which counts as a usage error.
  EXPECT_EQ(runView({"--files-bbs", "LIST.TXT"}).exitCode, 2);
}

// Endless or huge input is refused at its first line that no list has, in
// bounded memory: korvo-view's peak stays far below what reading the stream
// for the seconds it is given would take (the stream runs at hundreds of MB a
// second), and a korvo-view that read on is ended after 20 s.
TEST_F(ViewE2e, EndlessInputIsRefusedWithoutReadingItAll) {
  runKorvoWith({});
  const std::string header = "head -c 810 LIST.TXT";
  struct Case {
    const char* what;
    std::string feed;  // a shell command whose output korvo-view reads
    std::string err;   // standard error holds this after "korvo-view: (standard input)"
  };
  // \376 is octal for the byte 0xFE, the ■ that opens a file line. Plain yes ends its lines with
  // LF alone, which does not end a line of the list, so the fourth feed grows into one overlong
  // line; the fifth adds the CR and runs into the limit on an entry's size instead.
  const Case cases[] = {
      {"zeros", "cat /dev/zero", ": not a Korvo list (no header frame line)\n"},
      {"yes", "yes", ": not a Korvo list (no header frame line)\n"},
      {"a header, then yes", "{ " + header + "; yes; }",  ":16: not a Korvo list (neither an entry"},
      {"a header and a file line, then yes", "{ " + header + "; printf ' \\376 file: '; yes; }",
       ":16: not a Korvo list (a line longer than 401024 bytes"},
      {"a header and a file line, then endless short lines",
       "{ " + header + "; printf ' \\376 file: \\r\\n'; yes \"$(printf 'y\\r')\"; }",
       " bytes without a path or file line, more than an entry of Korvo's holds)\n"},
  };
  // Reads no list, so its peak memory is the baseline for the comparison in the loop.
  const ProgramResult small = runView({"--version"});
  for (const Case& c : cases) {
    korvo::testing::ProgramRun run;
    run.program = "/bin/sh";
    // The word after the script becomes $0, which keeps the program's path out of the shell's
    // quoting. The pipeline's status is that of its last command, so exitCode is korvo-view's and
    // not the feed's.
    run.args = {"-c", c.feed + " | exec \"$0\"", korvo::testing::binDirectory() + "/korvo-view"};
    run.directory = dir.path();
    run.interruptAfterMs = 20000;
    run.interruptSignal = 9;
    const ProgramResult result = korvo::testing::runProgram(run);
    EXPECT_EQ(result.exitCode, 1) << c.what << ": " << result.err;
    EXPECT_TRUE(result.err.starts_with("korvo-view: (standard input)") &&
                result.err.find(c.err) != std::string::npos)
        << c.what << ": " << result.err;
    // Well below the 20 s limit, so a run that had to be killed cannot pass as a refusal.
    EXPECT_LT(result.seconds, 10) << c.what;
    // At most a few entries' worth of bytes more than korvo-view needs to start.
    EXPECT_LT(result.maxRssKib, small.maxRssKib + 16 * 1024) << c.what;
  }
  // A file argument: nothing past the first chunk is read.
  const ProgramResult zero = runView({"/dev/zero"});
  EXPECT_EQ(zero.exitCode, 1);
  EXPECT_EQ(zero.err, "korvo-view: /dev/zero: not a Korvo list (no header frame line)\n");
}

}  // namespace
}  // namespace korvo::view
