// End-to-end: korvo keeps its catalogue database of a small file area,
// korvo-view reads the database.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/older_catalogues.h"
#include "support/temp_dir.h"
#include "view_runs.h"

namespace korvo::view {
namespace {

using testing::ProgramResult;

// Checks korvo-view against databases that korvo itself has just written. A test first calls
// runKorvoInto, which scans the fixture's file area and makes the database, then may change rows
// or the schema through execute, and then runs the viewer and compares its output or exit code.
// Both programs and the SQL work on files in the shared directory dir, so the database names are
// relative to it, and the order of calls decides what the viewer sees.
class ViewCatalogue : public testing::ViewRuns {
 protected:
  // korvo FILES\ LIST.TXT /O with `switches`, keeping the catalogue `db`.
  void runKorvoInto(const std::string& db, const std::vector<std::string>& switches) {
    korvo::testing::ProgramRun run;
    run.program = korvo::testing::korvoBinary();
    run.args = {"FILES\\", "LIST.TXT", "/O"};
    run.args.insert(run.args.end(), switches.begin(), switches.end());
    run.directory = dir.path();
    // KORVO_CATALOG picks the database, so one test can keep several side by side. PATH holds a
    // single directory, so a program looked up through it can only come from there.
    run.env = {{"TEMP", dir / "work"}, {"PATH", fakes.binDir}, {"KORVO_CATALOG", dir / db}};
    const ProgramResult result = korvo::testing::runProgram(run);
    // ASSERT needs a function returning void and leaves only this helper, not the test that called
    // it.
    ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
  }

  void execute(const std::string& db, const std::string& sql) {
    sqlite3* handle = nullptr;
    // sqlite3_open creates a file that does not exist yet, which is how a test can make a database
    // korvo never wrote.
    ASSERT_EQ(sqlite3_open((dir / db).c_str(), &handle), SQLITE_OK);
    char* message = nullptr;
    const int code = sqlite3_exec(handle, sql.c_str(), nullptr, nullptr, &message);
    // The message is null on success. It is copied before being freed, and the handle is closed
    // before the last ASSERT, because that ASSERT returns at once on failure.
    const std::string error = message ? message : "";
    sqlite3_free(message);
    sqlite3_close(handle);
    ASSERT_EQ(code, SQLITE_OK) << error;
  }

  // The DOS names of the entries in --json output, in order.
  static std::vector<std::string> namesIn(const std::string& json) {
    std::vector<std::string> names;
    const std::string key = "\"name\": \"";
    // A plain text search, not a JSON parser: it relies on exactly one space after the colon and
    // on names without quotes. Moving past the key first makes the next search start inside the
    // value, so the loop advances.
    for (std::size_t at = json.find(key); at != std::string::npos; at = json.find(key, at)) {
      at += key.size();
      names.push_back(json.substr(at, json.find('"', at) - at));
    }
    return names;
  }
};

TEST_F(ViewCatalogue, NewfilesListIsKorvosListByteForByte) {
  // The walk goes depth first: A\X\ before AB\, though "A\X" sorts after "AB".
  dir.write("files/a/x/DEEP.ZIP", "deep");
  dir.write("files/ab/NEXT.ZIP", "next");
  const std::vector<std::vector<std::string>> switchSets = {
      {}, {"/SUB"}, {"/SUB", "/ANSI"}, {"/SUB:NO"}, {"/S:spiele", "/SUB"}};
  int n = 0;
  for (const auto& switches : switchSets) {
    // A new database for each switch set, cat1.db to cat5.db, so no earlier run's rows reach the
    // viewer's list.
    const std::string db = "cat" + std::to_string(++n) + ".db";
    std::string label = "korvo";
    for (const std::string& s : switches) label += " " + s;
    SCOPED_TRACE(label);
    runKorvoInto(db, switches);
    // These archives were first seen moments ago, so a window of 100 days keeps all of them and
    // the lists can be equal.
    const ProgramResult view = runView({"--since", "100d", "--list", "-o", "NEW.LST", db});
    ASSERT_EQ(view.exitCode, 0) << view.err;
    const std::string korvos = korvo::testing::maskCreationTime(korvo::testing::readHostFile(dir / "LIST.TXT"));
    const std::string ours = korvo::testing::maskCreationTime(korvo::testing::readHostFile(dir / "NEW.LST"));
    EXPECT_EQ(ours, korvos);
  }
}

TEST_F(ViewCatalogue, JsonCarriesHostPathFormatAndStatus) {
  runKorvoInto("cat.db", {"/SUB"});
  const ProgramResult view = runView({"--json", "cat.db"});
  ASSERT_EQ(view.exitCode, 0) << view.err;
  // The files of the top directory come first, then those of its subdirectory.
  EXPECT_EQ(namesIn(view.out),
            (std::vector<std::string>{"DEMO.ARJ", "GAME.ZIP", "NODESC.ZIP", "INNER.ZIP"}));
  // The host directory keeps its case ("sub/"), the list has only "SUB\".
  EXPECT_NE(view.out.find("\"name\": \"INNER.ZIP\",\n      \"size\": 5,\n      \"date\": "
                          "\"2005-01-02\",\n      \"time\": \"00:00\",\n      \"hostPath\": "
                          "\"sub/INNER.ZIP\",\n      \"format\": \"PKUNZIP.EXE\",\n      "
                          "\"status\": \"described\",\n      \"cause\": null,"),
            std::string::npos)
      << view.out;
  EXPECT_NE(view.out.find("\"hostPath\": \"DEMO.ARJ\",\n      \"format\": \"ARJ.EXE\",\n      "
                          "\"status\": \"described\""),
            std::string::npos)
      << view.out;
  // An archive without a description is a result of its own, not an error: status "empty", yet the
  // cause stays null.
  EXPECT_NE(view.out.find("\"hostPath\": \"NODESC.ZIP\",\n      \"format\": \"PKUNZIP.EXE\",\n"
                          "      \"status\": \"empty\",\n      \"cause\": null,\n      "
                          "\"hasDescription\": false"),
            std::string::npos)
      << view.out;

  // The terminal names them under each entry, the HTML page in the name's tooltip.
  const ProgramResult terminal = runView({"cat.db"});
  EXPECT_NE(terminal.out.find("  sub/INNER.ZIP \u00B7 PKUNZIP.EXE \u00B7 described\n"), std::string::npos)
      << terminal.out;
  const ProgramResult html = runView({"--html", "--base-url=/f/", "cat.db"});
  EXPECT_NE(html.out.find("<span title=\"PKUNZIP.EXE \u00B7 empty\"><a href=\"/f/NODESC.ZIP\">NODESC.ZIP</a></span>"),
            std::string::npos);
  // The link follows the host path the catalogue holds.
  EXPECT_NE(html.out.find("<a href=\"/f/sub/INNER.ZIP\">"), std::string::npos);
}

TEST_F(ViewCatalogue, SinceKeepsTheArchivesFirstSeenFromThen) {
  runKorvoInto("cat.db", {"/SUB"});
  // GAME.ZIP stays new; the others were first seen long ago.
  execute("cat.db",
          "UPDATE archives SET first_seen = '2020-05-01T12:00:00Z' WHERE dos_name <> 'GAME.ZIP'");
  struct Case {
    std::string when;
    std::vector<std::string> names;
  };
  const std::vector<std::string> all = {"DEMO.ARJ", "GAME.ZIP", "NODESC.ZIP", "INNER.ZIP"};
  // The rows were first seen at 12:00 UTC on 1 May 2020, and the bounds hold in every time zone.
  // At UTC+14, 2020-05-02T23:59:59 is 09:59:59 UTC on 2 May, still later; at UTC-12,
  // 2020-05-01T00:00 is 12:00 UTC, not later. 100000d reaches back some 273 years, to before 1970.
  const Case cases[] = {
      {"7d", {"GAME.ZIP"}},
      {"1d", {"GAME.ZIP"}},
      {"100000d", all},
      {"2020-05-03", {"GAME.ZIP"}},
      {"2020-04-29", all},
      {"2020-05-01T00:00", all},  // local time, at most a day off UTC
      {"2020-05-02T23:59:59", {"GAME.ZIP"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.when);
    const ProgramResult view = runView({"--json", "--since=" + c.when, "cat.db"});
    ASSERT_EQ(view.exitCode, 0) << view.err;
    EXPECT_EQ(namesIn(view.out), c.names);
  }
  // The NEWFILES list counts only what it keeps.
  const ProgramResult list = runView({"--since", "7d", "--list", "cat.db"});
  ASSERT_EQ(list.exitCode, 0) << list.err;
  EXPECT_NE(list.out.find(" total archives   : 1\r\n"), std::string::npos) << list.out;
  EXPECT_EQ(list.out.find("DEMO.ARJ"), std::string::npos);

  // A gone archive is left out.
  execute("cat.db", "UPDATE archives SET gone_run = (SELECT max(id) FROM runs) WHERE dos_name = 'GAME.ZIP'");
  // Without --since the old first_seen dates do not matter, so only the archive marked gone is
  // missing.
  EXPECT_EQ(namesIn(runView({"--json", "cat.db"}).out),
            (std::vector<std::string>{"DEMO.ARJ", "NODESC.ZIP", "INNER.ZIP"}));
}

TEST_F(ViewCatalogue, RefusesWhatIsNoCatalogueAndMisusedOptions) {
  // A catalogue whose runs were all deleted: its tables, and nothing to show.
  runKorvoInto("norun.db", {});
  execute("norun.db", "DELETE FROM sightings; DELETE FROM archives; DELETE FROM runs");
  runKorvoWith({});  // LIST.TXT
  execute("other.db", "CREATE TABLE t (x INTEGER)");
  execute("bare.db", "PRAGMA application_id = 1263489622; PRAGMA user_version = 2");
  // SQLite's signature is these 15 characters and a zero byte, so only the last byte is lacking.
  dir.write("notes.db", "SQLite format 3");  // 15 bytes: a list, not a database
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string message;
  };
  // Exit code 1 means a database that cannot be shown, 2 a wrong command line. Bad options win:
  // other.db alone gives 1, but with "yesterday" as the time it gives 2.
  const Case cases[] = {
      {{"other.db"}, 1, "other.db: not a Korvo catalogue"},
      {{"bare.db"}, 1, "bare.db: not a Korvo catalogue (its tables are missing)"},
      {{"norun.db"}, 1, "norun.db: the catalogue holds no run yet (korvo writes one at the end"},
      {{"--since", "7d", "--list", "norun.db"}, 1, "norun.db: the catalogue holds no run yet"},
      {{"--since", "7d", "LIST.TXT"}, 2, "--since needs a catalogue database"},
      {{"--list", "LIST.TXT"}, 2, "--list needs a catalogue database"},
      {{"--since", "7d", "notes.db"}, 2, "--since needs a catalogue database"},
      {{"--list", "--json", "other.db"}, 2, "--list excludes --html, --json and --files-bbs"},
      {{"--since", "yesterday", "other.db"}, 2, "invalid time 'yesterday'"},
      {{"--since", "2026-02-30", "other.db"}, 2, "invalid time"},
      {{"--since", "2026-12-24T25:00", "other.db"}, 2, "invalid time"},
      {{"--since", "-3d", "other.db"}, 2, "invalid time"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back() + " " + c.args.front());
    const ProgramResult view = runView(c.args);
    EXPECT_EQ(view.exitCode, c.exitCode) << view.err;
    EXPECT_NE(view.err.find(c.message), std::string::npos) << view.err;
    // Nothing may reach standard output on failure, where it could be taken for a list.
    EXPECT_TRUE(view.out.empty());
  }
}

TEST_F(ViewCatalogue, ReadsTheOlderSchemasAsTheCurrentOne) {
  // Two runs: GAME.ZIP goes before the second, so the newest run's archives
  // are not all the rows.
  runKorvoInto("cat.db", {"/SUB"});
  std::filesystem::remove(dir / "files/GAME.ZIP");
  runKorvoInto("cat.db", {"/SUB"});
  const std::vector<std::vector<std::string>> forms = {
      {"--json", "cat.db"}, {"cat.db"}, {"--since", "7d", "--list", "cat.db"}};
  // The list's header holds the time it was written: masked, as korvo's is.
  const auto outputOf = [&](const std::vector<std::string>& args) {
    ProgramResult view = runView(args);
    view.out = korvo::testing::maskCreationTime(view.out);
    return view;
  };
  std::vector<std::string> current;
  for (const auto& args : forms) current.push_back(outputOf(args).out);
  // Makes sure the reference output is a real listing without GAME.ZIP; otherwise equal but empty
  // outputs would pass below.
  EXPECT_EQ(namesIn(current[0]), (std::vector<std::string>{"DEMO.ARJ", "NODESC.ZIP", "INNER.ZIP"}));
  // The order matters: each script changes the same database, so it starts from the form the step
  // before it left.
  for (const int version : {3, 2, 1}) {
    SCOPED_TRACE("version " + std::to_string(version));
    execute("cat.db", version == 3   ? korvo::testing::kBackToVersion3
                      : version == 2 ? korvo::testing::kBackToVersion2
                                     : korvo::testing::kBackToVersion1);
    for (std::size_t i = 0; i < forms.size(); ++i) {
      const ProgramResult view = outputOf(forms[i]);
      EXPECT_EQ(view.exitCode, 0) << view.err;
      EXPECT_EQ(view.out, current[i]) << forms[i].front();
    }
  }
}

TEST_F(ViewCatalogue, ListOutputNeverGoesThroughALink) {
  runKorvoInto("cat.db", {});
  dir.write("target.txt", "keep me");
  ASSERT_EQ(::symlink((dir / "target.txt").c_str(), (dir / "NEW.LST").c_str()), 0);
  const ProgramResult view = runView({"--list", "-o", "NEW.LST", "cat.db"});
  // Opening the output by name would follow the link and overwrite target.txt. The exit code alone
  // would not show that, so the content is compared too.
  EXPECT_EQ(view.exitCode, 1);
  EXPECT_EQ(korvo::testing::readHostFile(dir / "target.txt"), "keep me");
}

}  // namespace
}  // namespace korvo::view
