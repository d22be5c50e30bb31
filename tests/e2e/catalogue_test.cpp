// End-to-end: what a run tells on standard error about the archives it could
// not read, and the catalogue database it keeps with KORVO_CATALOG.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "store/catalogue_db.h"
#include "support/korvo_run.h"
#include "support/older_catalogues.h"
#include "tools/stored_archives.h"

namespace korvo {
namespace {

using testing::ProgramResult;
using testing::ProgramRun;
using testing::TempDir;

ProgramRun runOf(const TempDir& dir, std::vector<std::string> args,
                 std::map<std::string, std::string> env = {}) {
  ProgramRun run;
  run.program = testing::korvoBinary();
  run.args = std::move(args);
  run.directory = dir.path();
  run.env = {{"TEMP", dir / "work"}, {"PATH", testing::binDirectory()}};
  for (auto& [name, value] : env) run.env[name] = value;
  return run;
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find('\n', at);
    lines.push_back(text.substr(at, end - at));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return lines;
}

std::string described(const std::string& text) { return tools::makeZip({{"FILE_ID.DIZ", text}}); }

// An area with one archive of each cause.
class RunNotes : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.makeDir("work");
    dir.write("files/GOOD.ZIP", described("a good archive"));
    dir.write("files/EMPTY.ZIP", tools::makeZip({{"README.TXT", "no description here"}}));
    const std::string whole =
        tools::makeZip({{"FILE_ID.DIZ", std::string(3000, 'x')}, {"B.TXT", "more"}});
    dir.write("files/CUT.ZIP", whole.substr(0, whole.size() / 2));
    dir.write("files/SECRET.ZIP", tools::makeZip({{"FILE_ID.DIZ", "garbled", 0100644, 1, 0}}));
    dir.write("files/NEWER.ZIP", tools::makeZip({{"FILE_ID.DIZ", "tokenized", 0100644, 0, 7}}));
    dir.write("files/TEXT.ZIP", "this is a text file, not an archive\r\n");
    dir.write("files/LOCKED.ZIP", described("nobody may read this"));
    chmod((dir / "files/LOCKED.ZIP").c_str(), 0);
  }

  // Root reads every file: the run is made as nobody then, in a tree nobody may write.
  ProgramResult runAsUser(ProgramRun run) {
    if (geteuid() == 0) {
      for (const char* path : {"", "work", "files"}) chmod((dir / path).c_str(), 0777);
      run.wrapper = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                     "--"};
    }
    return testing::runProgram(run);
  }

  TempDir dir;
};

TEST_F(RunNotes, EachCauseIsNamedAndCountedAndUnknownSwitchesAreNoted) {
  for (const char* threads : {"1", "4"}) {
    SCOPED_TRACE(std::string("threads ") + threads);
    unlink((dir / "LIST.TXT").c_str());
    const ProgramResult result = runAsUser(
        runOf(dir, {"FILES\\", "LIST.TXT", "/NOEMTPY", "/BOGUS", "--overwrite", "/SUB:NO"},
              {{"KORVO_THREADS", threads}}));
    ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
    const std::string files = dir / "files/";
    std::vector<std::string> expected = {
        "Hinweis: Unbekannter Schalter ignoriert: /NOEMTPY",
        "Hinweis: Unbekannter Schalter ignoriert: /BOGUS",
        "Hinweis: Unbekannter Schalter ignoriert: --overwrite",
        "Hinweis: Archiv nicht lesbar (beschädigt oder abgeschnitten): " + files + "CUT.ZIP",
        "Hinweis: Archiv nicht lesbar (keine Leseberechtigung): " + files + "LOCKED.ZIP",
        "Hinweis: Archiv nicht lesbar (Packmethode nicht unterstützt): " + files + "NEWER.ZIP",
        "Hinweis: Archiv nicht lesbar (verschlüsselt): " + files + "SECRET.ZIP",
        "Hinweis: Archiv nicht lesbar (kein Archiv dieses Formats): " + files + "TEXT.ZIP",
        "Hinweis: 7 Archive gelistet, 1 mit Beschreibung, 6 ohne; nicht lesbar: 1 beschädigt "
        "oder abgeschnitten, 1 Packmethode nicht unterstützt, 1 verschlüsselt, 1 keine "
        "Leseberechtigung, 1 kein Archiv dieses Formats; 0 Verzeichnisse nicht durchsucht.",
    };
    std::vector<std::string> got = linesOf(result.err);
    // The walk's order is the directory's: the named archives are compared as a set.
    ASSERT_EQ(got.size(), expected.size()) << result.err;
    std::sort(got.begin() + 3, got.end() - 1);
    std::sort(expected.begin() + 3, expected.end() - 1);
    EXPECT_EQ(got, expected) << result.err;
    // The console stays as it was: no note there.
    EXPECT_EQ(result.out.find("Hinweis"), std::string::npos);
    EXPECT_NE(dir.read("LIST.TXT").find("a good archive"), std::string::npos);
  }
}

TEST(RunNotesMany, TwentyAreNamedAndTheRestCounted) {
  TempDir dir;
  dir.makeDir("work");
  for (int i = 0; i < 23; ++i)
    dir.write("files/S" + std::to_string(i) + ".ZIP",
              tools::makeZip({{"FILE_ID.DIZ", "garbled", 0100644, 1, 0}}));
  const ProgramResult result = testing::runProgram(runOf(dir, {"FILES\\", "LIST.TXT"}));
  ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
  const std::vector<std::string> lines = linesOf(result.err);
  ASSERT_EQ(lines.size(), 22u) << result.err;
  for (std::size_t i = 0; i < 20; ++i)
    EXPECT_TRUE(lines[i].starts_with("Hinweis: Archiv nicht lesbar (verschlüsselt): "))
        << lines[i];
  EXPECT_EQ(lines[20], "Hinweis: 3 weitere Archive nicht lesbar.");
  EXPECT_EQ(lines[21],
            "Hinweis: 23 Archive gelistet, 0 mit Beschreibung, 23 ohne; nicht lesbar: 23 "
            "verschlüsselt; 0 Verzeichnisse nicht durchsucht.");
}

TEST(RunNotesMany, AnotherArchiversExitCodeIsItsNumber) {
  TempDir dir;
  dir.makeDir("work");
  dir.write("files/A.ZIP", described("x"));
  dir.write("bin/PKUNZIP.EXE", "#!/bin/sh\nexit 11\n");
  chmod((dir / "bin/PKUNZIP.EXE").c_str(), 0755);
  ProgramRun run = runOf(dir, {"FILES\\", "LIST.TXT"});
  run.env["PATH"] = dir / "bin";
  const ProgramResult result = testing::runProgram(run);
  ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
  EXPECT_EQ(linesOf(result.err),
            (std::vector<std::string>{
                "Hinweis: Archiv nicht lesbar (Packer endete mit Code 11): " + dir / "files/A.ZIP",
                "Hinweis: 1 Archiv gelistet, 0 mit Beschreibung, 1 ohne; nicht lesbar: 1 mit "
                "anderem Code des Packers; 0 Verzeichnisse nicht durchsucht."}));
}

// ---- The catalogue -----------------------------------------------------------

// The rows of `sql`, each its columns joined by "|".
std::vector<std::string> query(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  std::vector<std::string> rows;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return {"cannot open"};
  }
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
    rows.push_back(std::string("error: ") + sqlite3_errmsg(db));
  } else {
    while (sqlite3_step(statement) == SQLITE_ROW) {
      std::string row;
      for (int i = 0; i < sqlite3_column_count(statement); ++i) {
        if (i > 0) row += '|';
        const unsigned char* text = sqlite3_column_text(statement, i);
        row += text != nullptr ? reinterpret_cast<const char*>(text) : "NULL";
      }
      rows.push_back(row);
    }
  }
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return rows;
}

void executeOn(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  char* error = nullptr;
  const int code = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
  const std::string message = error != nullptr ? error : "";
  sqlite3_free(error);
  sqlite3_close(db);
  ASSERT_EQ(code, SQLITE_OK) << message;
}

class Catalogue : public ::testing::Test {
 protected:
  void SetUp() override { dir.makeDir("work"); }
  ProgramResult run(std::vector<std::string> args = {"FILES\\", "LIST.TXT", "/SUB", "/O"},
                    std::map<std::string, std::string> env = {}) {
    env.emplace("KORVO_CATALOG", db());
    return testing::runProgram(runOf(dir, std::move(args), std::move(env)));
  }
  std::string db() const { return dir / "catalog.db"; }
  // A run whose archiver is slow at Z.ZIP, broken off by SIGTERM while it waits
  // there, with rows written before it.
  ProgramResult runBrokenAtZ() {
    dir.write("bin/PKUNZIP.EXE",
              "#!/bin/bash\nPATH=/usr/bin:/bin\ncase \"$*\" in *Z.ZIP*) sleep 5;; esac\nexec -a "
              "PKUNZIP.EXE '" + testing::binDirectory() + "/korvo-standin' \"$@\"\n");
    chmod((dir / "bin/PKUNZIP.EXE").c_str(), 0755);
    ProgramRun broken = runOf(dir, {"FILES\\", "LIST.TXT", "/O"},
                              {{"KORVO_CATALOG", db()}, {"PATH", dir / "bin"}});
    broken.interruptAfterMs = 1500;
    broken.interruptSignal = SIGTERM;
    return testing::runProgram(broken);
  }
  // Two runs into the catalogue at once, ONE.LST and TWO.LST, each with a
  // work directory of its own (each run locks its own).
  std::array<ProgramResult, 2> twoRunsAtOnce() {
    ProgramRun first = runOf(dir, {"FILES\\", "ONE.LST"}, {{"KORVO_CATALOG", db()}});
    ProgramRun second = runOf(dir, {"FILES\\", "TWO.LST"}, {{"KORVO_CATALOG", db()}});
    dir.makeDir("work2");
    second.env["TEMP"] = dir / "work2";
    second.directory = dir / "work2";
    second.args = {dir / "files/", dir / "TWO.LST"};
    std::array<ProgramResult, 2> results;
    std::thread other_run([&] { results[1] = testing::runProgram(second); });
    results[0] = testing::runProgram(first);
    other_run.join();
    return results;
  }
  TempDir dir;
};

TEST_F(Catalogue, TheRowsAreTheListsEntries) {
  dir.write("files/GOOD.ZIP", described("first line\r\nsecond line \x84"));
  dir.write("files/SUB/EMPTY.ZIP", tools::makeZip({{"README.TXT", "none"}}));
  dir.write("files/SUB/SECRET.ZIP", tools::makeZip({{"FILE_ID.DIZ", "x", 0100644, 1, 0}}));
  dir.write("files/Long Name.zip", described("long"));
  const ProgramResult result = run();
  ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
  const std::string list = dir.read("LIST.TXT");
  const auto rows = query(db(), "SELECT dos_directory || dos_name, relative_path, size, "
                                "archiver, status, cause, description_text FROM archives "
                                "ORDER BY id");
  ASSERT_EQ(rows.size(), 4u);
  // Each row names an entry of the list, in the list's order.
  std::size_t at = 0;
  for (const std::string& name : query(db(), "SELECT dos_name FROM archives ORDER BY id")) {
    const std::size_t found = list.find("file: " + name, at);
    EXPECT_NE(found, std::string::npos) << name;
    at = found;
  }
  const std::map<std::string, std::string> expected = {
      {"GOOD.ZIP", "GOOD.ZIP|" + std::to_string(dir.read("files/GOOD.ZIP").size()) +
                       "|PKUNZIP.EXE|described||first line\r\nsecond line ä"},
      {"SUB/EMPTY.ZIP", "SUB/EMPTY.ZIP|" + std::to_string(dir.read("files/SUB/EMPTY.ZIP").size()) +
                            "|PKUNZIP.EXE|empty||Archiv has no description!"},
      {"SUB/SECRET.ZIP", "SUB/SECRET.ZIP|" +
                             std::to_string(dir.read("files/SUB/SECRET.ZIP").size()) +
                             "|PKUNZIP.EXE|unreadable|encrypted|Archiv has no description!"},
      {"Long Name.zip", "Long Name.zip|" + std::to_string(dir.read("files/Long Name.zip").size()) +
                            "|PKUNZIP.EXE|described||long"},
  };
  for (const std::string& row : rows) {
    const std::string rest = row.substr(row.find('|') + 1);
    const std::string relative = rest.substr(0, rest.find('|'));
    ASSERT_TRUE(expected.contains(relative)) << row;
    EXPECT_EQ(rest, expected.at(relative));
  }
  EXPECT_EQ(query(db(), "SELECT dos_name FROM archives WHERE relative_path = 'Long Name.zip'"),
            std::vector<std::string>{"LONGNA~1.ZIP"});
  // The description's bytes as read (code page 437), and the full modification time.
  EXPECT_EQ(query(db(), "SELECT hex(description), modified_ns % 1000000000 = "
                        "CAST(substr(modified, 21, 9) AS INTEGER) FROM archives WHERE "
                        "dos_name = 'GOOD.ZIP'"),
            std::vector<std::string>{"6669727374206C696E650D0A7365636F6E64206C696E652084|1"});
  struct stat info;
  ASSERT_EQ(stat((dir / "files/GOOD.ZIP").c_str(), &info), 0);
  EXPECT_EQ(query(db(), "SELECT modified_ns FROM archives WHERE dos_name = 'GOOD.ZIP'"),
            std::vector<std::string>{std::to_string(info.st_mtim.tv_sec * 1000000000LL +
                                                    info.st_mtim.tv_nsec)});
  EXPECT_EQ(query(db(), "SELECT host_path FROM archives WHERE dos_name = 'GOOD.ZIP'"),
            std::vector<std::string>{dir / "files/GOOD.ZIP"});
  EXPECT_EQ(query(db(), "SELECT switches, listed, described, empty, unreadable, left_out, "
                        "ended IS NOT NULL FROM runs"),
            std::vector<std::string>{"/SUB /O|4|2|2|1|0|1"});
  EXPECT_EQ(query(db(), "PRAGMA user_version"), std::vector<std::string>{"4"});
  // One run saw them all: one range of sightings.
  EXPECT_EQ(query(db(), "SELECT * FROM sightings"), std::vector<std::string>{"1|4|1"});
}

TEST_F(Catalogue, FirstSeenLastSeenAndGoneAcrossThreeRuns) {
  dir.write("files/A.ZIP", described("a"));
  dir.write("files/B.ZIP", described("b"));
  dir.write("files/D.ZIP", described("d"));
  ASSERT_EQ(run().exitCode, 0);
  // An upload, a deletion, and A packed anew in its place.
  dir.write("files/C.ZIP", described("c"));
  unlink((dir / "files/B.ZIP").c_str());
  dir.write("files/A.ZIP", described("a, second upload"));
  ASSERT_EQ(run().exitCode, 0);
  // B comes back, A goes, D stays as it was all along.
  dir.write("files/B.ZIP", described("b again"));
  unlink((dir / "files/A.ZIP").c_str());
  ASSERT_EQ(run().exitCode, 0);
  EXPECT_EQ(query(db(), "SELECT dos_name, first_run, last_run, gone_run, description_text "
                        "FROM archives_seen ORDER BY dos_name"),
            (std::vector<std::string>{"A.ZIP|1|2|3|a, second upload", "B.ZIP|1|3|NULL|b again",
                                      "C.ZIP|2|3|NULL|c", "D.ZIP|1|3|NULL|d"}));
  // A (1) was last seen by run 2; B (2, found again), D (3) and C (4) by run 3.
  EXPECT_EQ(query(db(), "SELECT * FROM sightings ORDER BY first_archive"),
            (std::vector<std::string>{"1|1|2", "2|4|3"}));
  EXPECT_EQ(query(db(), "SELECT count(*) FROM archives_seen a JOIN runs r ON r.id = a.last_run "
                        "WHERE a.last_seen = r.started"),
            std::vector<std::string>{"4"});
  EXPECT_EQ(query(db(), "SELECT count(*) FROM runs WHERE ended IS NOT NULL"),
            std::vector<std::string>{"3"});
  EXPECT_EQ(query(db(), "SELECT a.first_seen = r.started FROM archives a JOIN runs r ON "
                        "r.id = a.first_run WHERE dos_name = 'C.ZIP'"),
            std::vector<std::string>{"1"});
}

// A run rewrites the row of an archive that changed in any way it lists,
// and only sights one that did not.
TEST_F(Catalogue, OnlyTheRowsOfChangedArchivesAreRewritten) {
  const std::string secret = tools::makeZip({{"FILE_ID.DIZ", "x", 0100644, 1, 0}});
  dir.write("files/SAME.ZIP", described("same"));
  dir.write("files/TOUCHED.ZIP", described("touched"));
  dir.write("files/SEALED.ZIP", described("open"));
  dir.write("files/GROWN.ZIP", described("grown"));
  ASSERT_EQ(run().exitCode, 0);
  // A column no run compares, spoiled by hand: it stays where the row is kept.
  executeOn(db(), "UPDATE archives SET modified = 'kept'");
  ASSERT_TRUE(testing::setModificationTime(dir / "files/TOUCHED.ZIP", 1999, 1, 2, 3, 4));
  dir.write("files/SEALED.ZIP", secret);
  dir.write("files/GROWN.ZIP", described("grown, with a longer description"));
  ASSERT_EQ(run().exitCode, 0);
  EXPECT_EQ(query(db(), "SELECT dos_name, modified = 'kept', last_run, status, cause, "
                        "description_text FROM archives_seen ORDER BY dos_name"),
            (std::vector<std::string>{"GROWN.ZIP|0|2|described||grown, with a longer description",
                                      "SAME.ZIP|1|2|described||same",
                                      "SEALED.ZIP|0|2|unreadable|encrypted|Archiv has no description!",
                                      "TOUCHED.ZIP|0|2|described||touched"}));
  struct stat info;
  ASSERT_EQ(stat((dir / "files/TOUCHED.ZIP").c_str(), &info), 0);
  EXPECT_EQ(query(db(), "SELECT modified_ns FROM archives WHERE dos_name = 'TOUCHED.ZIP'"),
            std::vector<std::string>{std::to_string(info.st_mtim.tv_sec * 1000000000LL)});
}

TEST_F(Catalogue, ABrokenRunLeavesTheCatalogueAsItWas) {
  for (int i = 0; i < 30; ++i) dir.write("files/A" + std::to_string(i) + ".ZIP", described("a"));
  ASSERT_EQ(run().exitCode, 0);
  const std::string before = dir.read("catalog.db");
  // A slow archiver: the run is broken off in its middle, with rows written.
  dir.write("files/Z.ZIP", described("z"));
  for (int i = 30; i < 60; ++i) dir.write("files/A" + std::to_string(i) + ".ZIP", described("a"));
  const ProgramResult result = runBrokenAtZ();
  EXPECT_EQ(result.exitCode, 143) << result.out << result.err;
  EXPECT_TRUE(dir.read("catalog.db") == before);
  EXPECT_FALSE(dir.exists("catalog.db-journal"));
  EXPECT_EQ(query(db(), "SELECT count(*) FROM archives"), std::vector<std::string>{"30"});
}

TEST_F(Catalogue, ABrokenOrFailedFirstRunLeavesNoCatalogueBehind) {
  for (int i = 0; i < 30; ++i) dir.write("files/A" + std::to_string(i) + ".ZIP", described("a"));
  dir.write("files/Z.ZIP", described("z"));
  // Broken off in the walk, with rows written into the new catalogue.
  const ProgramResult result = runBrokenAtZ();
  EXPECT_EQ(result.exitCode, 143) << result.out << result.err;
  EXPECT_FALSE(dir.exists("catalog.db"));
  EXPECT_FALSE(dir.exists("catalog.db.korvo-new"));
  EXPECT_FALSE(dir.exists("LIST.TXT"));
  // Failed after the catalogue was opened: a list that cannot be written.
  ASSERT_EQ(mkfifo((dir / "FIFO.TXT").c_str(), 0644), 0);
  const ProgramResult failed = run({"FILES\\", "FIFO.TXT", "/O"});
  EXPECT_EQ(failed.exitCode, 80) << failed.out << failed.err;
  EXPECT_FALSE(dir.exists("catalog.db"));
  EXPECT_FALSE(dir.exists("catalog.db.korvo-new"));
}

TEST_F(Catalogue, ANewCatalogueIsWaitedForAndALeftOneTakenOver) {
  dir.write("files/A.ZIP", described("a"));
  // Another run builds the new catalogue for longer than this one waits.
  const std::string building = db() + ".korvo-new";
  const int held = open(building.c_str(), O_RDWR | O_CREAT, 0644);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  ASSERT_EQ(write(held, "half a database", 15), 15);
  const ProgramResult waited = run({"FILES\\", "LIST.TXT", "/O"}, {{"KORVO_CATALOG_WAIT", "1"}});
  EXPECT_EQ(waited.exitCode, 32) << waited.out << waited.err;
  EXPECT_NE(waited.err.find("Hinweis: Der Katalog wird von einem anderen Lauf geschrieben ("),
            std::string::npos)
      << waited.err;
  EXPECT_FALSE(dir.exists("LIST.TXT"));
  EXPECT_FALSE(dir.exists("catalog.db"));
  EXPECT_EQ(dir.read("catalog.db.korvo-new"), "half a database");
  // That run was killed: what it left is started afresh.
  close(held);
  const ProgramResult after = run();
  ASSERT_EQ(after.exitCode, 0) << after.out << after.err;
  EXPECT_FALSE(dir.exists("catalog.db.korvo-new"));
  EXPECT_EQ(query(db(), "SELECT dos_name, last_run FROM archives_seen"),
            std::vector<std::string>{"A.ZIP|1"});
  // Two runs at once into a new catalogue: the second waits for the first,
  // then adds its run to the catalogue the first put in place.
  ASSERT_EQ(unlink(db().c_str()), 0);
  dir.write("files/B.ZIP", described("b"));
  const std::array<ProgramResult, 2> results = twoRunsAtOnce();
  EXPECT_EQ(results[0].exitCode, 0) << results[0].err;
  EXPECT_EQ(results[1].exitCode, 0) << results[1].err;
  EXPECT_EQ(query(db(), "SELECT count(*), min(first_run), max(last_run) FROM archives_seen"),
            std::vector<std::string>{"2|1|2"});
  EXPECT_EQ(query(db(), "SELECT count(*) FROM runs WHERE ended IS NOT NULL"),
            std::vector<std::string>{"2"});
  EXPECT_FALSE(dir.exists("catalog.db.korvo-new"));
}

TEST_F(Catalogue, ASecondRunWaitsAndThenFailsBeforeItsList) {
  dir.write("files/A.ZIP", described("a"));
  ASSERT_EQ(run().exitCode, 0);
  const std::string list = dir.read("LIST.TXT");
  // Another writer holds the catalogue for longer than the run waits.
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(db().c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  dir.write("files/B.ZIP", described("b"));
  const ProgramResult result =
      run({"FILES\\", "LIST.TXT", "/O"}, {{"KORVO_CATALOG_WAIT", "1"}});
  EXPECT_EQ(result.exitCode, 32) << result.out << result.err;
  EXPECT_NE(result.out.find("Abbruch: Fehler 32!"), std::string::npos);
  EXPECT_NE(result.err.find("Hinweis: Der Katalog wird von einem anderen Lauf geschrieben ("),
            std::string::npos)
      << result.err;
  EXPECT_EQ(dir.read("LIST.TXT"), list);
  sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  // Two runs at once: the second waits for the first and both get through.
  const std::array<ProgramResult, 2> results = twoRunsAtOnce();
  EXPECT_EQ(results[0].exitCode, 0) << results[0].err;
  EXPECT_EQ(results[1].exitCode, 0) << results[1].err;
  EXPECT_EQ(query(db(), "SELECT count(*) FROM runs"), std::vector<std::string>{"3"});
  EXPECT_EQ(query(db(), "SELECT count(*) FROM archives WHERE gone_run IS NULL"),
            std::vector<std::string>{"2"});
}

TEST_F(Catalogue, AFileThatIsNoCatalogueIsLeftAlone) {
  dir.write("files/A.ZIP", described("a"));
  const struct {
    const char* what;
    std::string bytes;  // empty: a SQLite database of another program
    int exitCode;
    const char* note;
  } cases[] = {
      {"text", "my notes, not a database\n", 80, "ist kein Korvo-Katalog"},
      {"another database", "", 80, "ist kein Korvo-Katalog"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    unlink(db().c_str());
    if (c.bytes.empty()) {
      sqlite3* other = nullptr;
      sqlite3_open(db().c_str(), &other);
      sqlite3_exec(other, "CREATE TABLE mine (x)", nullptr, nullptr, nullptr);
      sqlite3_close(other);
    } else {
      dir.write("catalog.db", c.bytes);
    }
    const std::string before = dir.read("catalog.db");
    const ProgramResult result = run({"FILES\\", "LIST.TXT"});
    EXPECT_EQ(result.exitCode, c.exitCode) << result.out << result.err;
    EXPECT_NE(result.err.find(c.note), std::string::npos) << result.err;
    EXPECT_TRUE(dir.read("catalog.db") == before);
    EXPECT_FALSE(dir.exists("LIST.TXT"));
  }
}

TEST_F(Catalogue, AnOlderSchemaIsUpgraded) {
  for (const int version : {1, 2, 3}) {
    SCOPED_TRACE("version " + std::to_string(version));
    unlink(db().c_str());
    dir.write("files/A.ZIP", described("a"));
    dir.write("files/B.ZIP", described("b"));
    dir.write("files/C.ZIP", tools::makeZip({{"FILE_ID.DIZ", "x", 0100644, 1, 0}}));
    ASSERT_EQ(run().exitCode, 0);
    executeOn(db(), std::string(korvo::testing::kBackToVersion3) +
                        (version <= 2 ? korvo::testing::kBackToVersion2 : "") +
                        (version == 1 ? korvo::testing::kBackToVersion1 : ""));
    ASSERT_EQ(query(db(), "PRAGMA user_version"),
              std::vector<std::string>{std::to_string(version)});
    unlink((dir / "files/B.ZIP").c_str());
    const ProgramResult result = run();
    ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
    EXPECT_EQ(query(db(), "PRAGMA user_version"), std::vector<std::string>{"4"});
    // The ids and first runs are kept; A and C seen again, B gone; a row of
    // version 1 gets its cause and text from the run that lists it.
    EXPECT_EQ(query(db(), "SELECT id, dos_name, first_run, last_run, gone_run, cause, "
                          "description_text FROM archives_seen ORDER BY id"),
              (std::vector<std::string>{"1|A.ZIP|1|2|NULL||a",
                                        version == 1 ? "2|B.ZIP|1|1|2||" : "2|B.ZIP|1|1|2||b",
                                        "3|C.ZIP|1|2|NULL|encrypted|Archiv has no description!"}));
    EXPECT_EQ(query(db(), "SELECT unreadable FROM runs ORDER BY id"),
              (std::vector<std::string>{version == 1 ? "NULL" : "1", "1"}));
    EXPECT_EQ(query(db(), "SELECT * FROM sightings ORDER BY first_archive"),
              (std::vector<std::string>{"1|1|2", "2|2|1", "3|3|2"}));
    // A third run finds the upgraded rows as they are.
    ASSERT_EQ(run().exitCode, 0);
    EXPECT_EQ(query(db(), "SELECT dos_name, last_run FROM archives_seen WHERE gone_run IS NULL "
                          "ORDER BY id"),
              (std::vector<std::string>{"A.ZIP|3", "C.ZIP|3"}));
  }
}

// Version 3's row per archive becomes ranges of consecutive ids with one
// last run; a gap in the ids ends a range.
TEST(CatalogueUpgrade, Version3SightingsBecomeRanges) {
  TempDir dir;
  const std::string path = dir / "v3.db";
  executeOn(path, R"(
CREATE TABLE runs (id INTEGER PRIMARY KEY, started TEXT);
CREATE TABLE archives (id INTEGER PRIMARY KEY);
CREATE TABLE sightings (archive INTEGER PRIMARY KEY, last_run INTEGER NOT NULL);
CREATE VIEW archives_seen AS SELECT archives.*, sightings.last_run AS last_run
  FROM archives JOIN sightings ON sightings.archive = archives.id;
INSERT INTO sightings VALUES (1, 1), (2, 1), (3, 2), (4, 2), (5, 1), (6, 3), (9, 3);
)");
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  std::string message;
  EXPECT_TRUE(store::upgradeSchema(db, 3, message)) << message;
  sqlite3_close(db);
  EXPECT_EQ(query(path, "SELECT * FROM sightings ORDER BY first_archive"),
            (std::vector<std::string>{"1|2|1", "3|4|2", "5|5|1", "6|6|3", "9|9|3"}));
  EXPECT_EQ(query(path, "PRAGMA user_version"), std::vector<std::string>{"4"});
}

TEST_F(Catalogue, AReadOnlyCatalogueEndsTheRunWith5) {
  dir.write("files/A.ZIP", described("a"));
  ASSERT_EQ(run().exitCode, 0);
  const std::string before = dir.read("catalog.db");
  const std::string list = dir.read("LIST.TXT");
  chmod(db().c_str(), 0444);
  ProgramRun readOnly = runOf(dir, {"FILES\\", "LIST.TXT", "/O"}, {{"KORVO_CATALOG", db()}});
  if (geteuid() == 0) {
    chmod(dir.path().c_str(), 0777);
    chmod((dir / "work").c_str(), 0777);
    chmod((dir / "LIST.TXT").c_str(), 0666);
    readOnly.wrapper = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                        "--"};
  }
  const ProgramResult result = testing::runProgram(readOnly);
  EXPECT_EQ(result.exitCode, 5) << result.out << result.err;
  EXPECT_NE(result.err.find("Hinweis: Der Katalog kann nicht geschrieben werden"),
            std::string::npos)
      << result.err;
  EXPECT_TRUE(dir.read("catalog.db") == before);
  EXPECT_EQ(dir.read("LIST.TXT"), list);
}

}  // namespace
}  // namespace korvo
