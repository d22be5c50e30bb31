// The demo's sample area (scripts/make-samples.sh) catalogued by the built korvo
// with its stand-ins, and rename_member's archives checked by readers of other
// projects (Info-ZIP unzip, unar, 7-Zip, libarchive).
#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/temp_dir.h"

namespace korvo::testing {
namespace {

struct ShellRun {
  int exitCode = -1;
  std::string output;
};

ShellRun runShell(const std::string& command) {
  ShellRun run;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[4096];
  std::size_t got = 0;
  while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, got);
  const int status = pclose(pipe);
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

const std::string kSource = KORVO_SOURCE_DIR;

// The list's text from an entry's file line up to the next entry.
std::string entryOf(const std::string& list, const std::string& name) {
  const auto at = list.find("file: " + name + " ");
  if (at == std::string::npos) return "";
  const auto next = list.find("file: ", at + 6);
  return list.substr(at, next == std::string::npos ? std::string::npos : next - at);
}

TEST(SampleArea, EveryOldMethodAndNewFormatSampleShowsItsDescription) {
  const TempDir dir;
  const auto made =
      runShell(kSource + "/scripts/make-samples.sh " + (dir / "FILES") + " " + binDirectory());
  ASSERT_EQ(made.exitCode, 0) << made.output;

  // A line each description begins with (or holds, for the long member texts).
  const std::vector<std::pair<std::string, std::string>> samples = {
      {"VINTAGE/BATMAN10.ARJ", "BATCHMAN 1.0"},  // ARJ -m0 to -m4
      {"VINTAGE/FCOPY23.ARJ", "FASTCOPY 2.3"},
      {"VINTAGE/TERM25.ARJ", "TERMINUS 2.5"},
      {"VINTAGE/HEXED17.ARJ", "HEXEDIT 1.7"},
      {"VINTAGE/QUOTE4.ARJ", "QUOTEBASE 4"},
      {"VINTAGE/NODE9451.LZH", "NODELIST 9451"},  // -lh5-, -lh6-, -lh7-
      {"VINTAGE/MODPLAY3.LZH", "MODPLAY 3.1"},
      {"VINTAGE/FONTPAK2.LZH", "FONTPAK 2"},
      {"VINTAGE/LHARC113.LZH", "GNU GENERAL PUBLIC LICENSE"},      // -lh1-
      {"VINTAGE/LHA122.LZH", "GNU GENERAL PUBLIC LICENSE"},        // -lh4-
      {"VINTAGE/LARC333.LZH", "GNU GENERAL PUBLIC LICENSE"},       // -lz5-
      {"VINTAGE/LZSGEN.LZH", "GNU GENERAL PUBLIC LICENSE"},        // -lzs-
      {"VINTAGE/SYSOP10.ARC", "SYSOP 1.0"},                        // ARC stored
      {"VINTAGE/ARCPACK.ARC", "AAAAAAAAAAAAAAAA"},                 // packed
      {"VINTAGE/ARCSQZ.ARC", "zrferhdierapaeltcnhaniineaahuate"},  // squeezed
      {"VINTAGE/EMSMAG20.ARC", "EMSMAGIC 2.0"},                    // crunched
      {"VINTAGE/GIFVW15.ARC", "GIFVIEW 1.5"},                      // squashed
      {"VINTAGE/CRUSHED.PAK", "Apache License"},
      {"VINTAGE/DISTILL.PAK", "Apache License"},
      {"VINTAGE/ZOOLZW.ZOO", "Apache License"},
      {"VINTAGE/ZOOLH5.ZOO", "Apache License"},
      {"VINTAGE/SHRUNK.ZIP", "<!DOCTYPE connections>"},
      {"VINTAGE/IMPL4K2T.ZIP", "Licensed to the Apache Software Foundation"},
      {"VINTAGE/IMPL8K3T.ZIP", "TERMS AND CONDITIONS FOR USE"},
      {"VINTAGE/RAR15.RAR", "namespace SharpCompress"},
      {"VINTAGE/RAR20.RAR", "namespace SharpCompress"},
      {"VINTAGE/ACID70.RAR", "True oldschool."},
      {"NEWFMTS/SCAN9812.ZIP", "SCANPRO 98"},   // bzip2
      {"NEWFMTS/MEGADM99.ZIP", "MEGADEMO 99"},  // Deflate64
      {"NEWFMTS/WEBLOG20.ZIP", "WEBLOG 2.0"},   // LZMA
      {"NEWFMTS/HYPCOMP.HYP", "Harbour Lights v1.2"},
      {"NEWFMTS/HYPSTORE.HYP", "Tiny Tools 0.9"},
      {"NEWFMTS/AMGSTORE.AMG", "Tiny Tools 0.9 - three small"},
      {"NEWFMTS/BSNORMAL.BSN", "Harbour Lights v1.2"},
      {"NEWFMTS/BSSOLID.BSN", "Harbour Lights v1.2"},
  };
  // Every sample of the two directories is in the table.
  std::set<std::string> inTable;
  for (const auto& sample : samples) inTable.insert(sample.first);
  for (const std::string folder : {"VINTAGE", "NEWFMTS"}) {
    for (const std::string& name : dir.list("FILES/" + folder)) {
      EXPECT_TRUE(inTable.count(folder + "/" + name)) << folder << "/" << name << " not checked";
    }
  }

  ProgramRun run{korvoBinary(),
                 {"FILES\\", "FILES.LST", "/SUB", "/O"},
                 dir.path(),
                 {},
                 {"/usr/bin/timeout", "-s", "KILL", "60"},
                 0,
                 2};
  run.env["PATH"] = binDirectory() + ":/usr/bin:/bin";
  run.env["TEMP"] = dir.path();
  const ProgramResult result = runProgram(run);
  ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
  const std::string list = dir.read("FILES.LST");
  for (const auto& [path, text] : samples) {
    SCOPED_TRACE(path);
    const std::string entry = entryOf(list, path.substr(path.find('/') + 1));
    ASSERT_NE(entry, "") << "no entry";
    EXPECT_NE(entry.find(text), std::string::npos) << entry.substr(0, 400);
  }
}

// The member names libarchive reads from a RAR archive, one a line, or the error
// that stopped it.
std::string rarNames(const std::string& path) {
  archive* reader = archive_read_new();
  archive_read_support_format_rar(reader);
  std::string names;
  if (archive_read_open_filename(reader, path.c_str(), 10240) != ARCHIVE_OK) {
    names = std::string("open: ") + archive_error_string(reader);
  } else {
    archive_entry* entry = nullptr;
    int got = ARCHIVE_OK;
    while ((got = archive_read_next_header(reader, &entry)) == ARCHIVE_OK) {
      names += std::string(archive_entry_pathname(entry)) + "\n";
    }
    if (got != ARCHIVE_EOF) names += std::string("error: ") + archive_error_string(reader);
  }
  archive_read_free(reader);
  return names;
}

struct RenameCase {
  const char* format;
  const char* fixture;  // in tests/data
  const char* member;   // "" for the first file
};

TEST(RenameMember, IndependentReadersCheckTheRenamedMemberWithItsDataCrc) {
  const TempDir dir;
  // Info-ZIP's unzip for ZIP (unar fails on the PKZIP 1.0 Implode), unar for the
  // rest; distilled PAK and -lzs- are left out: unar misreads the one and lacks
  // the other.
  const RenameCase cases[] = {
      {"zip", "zip/SHRUNK.ZIP", "TEST2.XML"},
      {"zip", "zip/implode-text.zip", ""},  // a Unicode Path field holds the old name
      {"lzh", "lzh/lharc113_lh1.lzh", ""},
      {"lzh", "lzh/larc333_lz5.lzs", ""},
      {"lzh", "lzh/lha_amiga_122_lh4.lzh", ""},
      {"lzh", "lzh/lha213_lh5.lzh", ""},  // header level 1
      {"arc", "arc/license_crushed.pak", ""},
      {"rar", "rar/rar15_text.rar", ""},
      {"rar", "rar/rar20_unicode.rar", ""},  // the Unicode name flag is dropped
      {"zoo", "zoo/high_per.zoo", ""},       // its directory ".." is dropped
      {"zoo", "zoo/default.zoo", ""},
  };
  for (const RenameCase& c : cases) {
    SCOPED_TRACE(c.fixture);
    const std::string fixture = c.fixture;
    const std::string out = dir / (fixture.substr(fixture.find('/') + 1) + ".renamed");
    const auto renamed =
        runShell(binDirectory() + "/rename_member " + c.format + " " + kSource + "/tests/data/" +
                 c.fixture + " '" + out + "' FILE_ID.DIZ " + c.member);
    ASSERT_EQ(renamed.exitCode, 0) << renamed.output;
    if (std::string(c.format) == "zip") {
      const auto tested = runShell("unzip -t '" + out + "' FILE_ID.DIZ");
      EXPECT_EQ(tested.exitCode, 0) << tested.output;
      EXPECT_NE(tested.output.find("testing: FILE_ID.DIZ  "), std::string::npos) << tested.output;
      EXPECT_EQ(tested.output.find("warning"), std::string::npos) << tested.output;
    } else {
      const auto tested = runShell("lsar -t '" + out + "'");
      EXPECT_NE(tested.output.find("FILE_ID.DIZ... OK."), std::string::npos) << tested.output;
      EXPECT_NE(tested.output.find(" 0 failed."), std::string::npos) << tested.output;
    }
    // unar passes over a wrong LHA header checksum or RAR header CRC: 7-Zip
    // checks the one (and lists members whose method it cannot unpack),
    // libarchive the other.
    if (std::string(c.format) == "lzh") {
      const auto listed = runShell("7zz l -slt -tlzh '" + out + "'");
      EXPECT_EQ(listed.exitCode, 0) << listed.output;
      EXPECT_NE(listed.output.find("Path = FILE_ID.DIZ\n"), std::string::npos) << listed.output;
    }
    if (std::string(c.format) == "rar") {
      const std::string names = rarNames(out);
      EXPECT_TRUE(names.ends_with("\nFILE_ID.DIZ\n")) << names;
    }
  }
}

TEST(RenameMember, RefusesWhatItCannotRenameAndWritesNothing) {
  const TempDir dir;
  const RenameCase cases[] = {
      {"zip", "zip/SHRUNK.ZIP", "NOSUCH.XML"},
      {"lzh", "lzh/diz_lh7_h2.lzh", ""},  // header level 2
      {"arc", "arc/license_crushed.pak", "NOSUCH"},
      {"rar", "zip/SHRUNK.ZIP", ""},  // no RAR marker
  };
  for (const RenameCase& c : cases) {
    SCOPED_TRACE(c.fixture);
    const auto renamed =
        runShell(binDirectory() + "/rename_member " + c.format + " " + kSource + "/tests/data/" +
                 c.fixture + " " + (dir / "out") + " FILE_ID.DIZ " + c.member);
    EXPECT_EQ(renamed.exitCode, 1) << renamed.output;
    EXPECT_FALSE(dir.exists("out"));
  }
}

}  // namespace
}  // namespace korvo::testing
