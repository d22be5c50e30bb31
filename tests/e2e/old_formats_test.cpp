// End-to-end: archives made by the genuine DOS programs of the time, read by
// Korvo's own stand-ins. The archivers that extract into the current directory
// (HYPER, AMGC, BSA) leave their file there; Korvo moves it to the work
// directory and lists it, and lists an archive they left nothing of without one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/korvo_run.h"

namespace korvo {
namespace {

using testing::ProgramResult;
using testing::TempDir;

std::string fixture(const std::string& name) {
  return testing::readHostFile(std::string(KORVO_SOURCE_DIR) + "/tests/data/" + name);
}

// The lines of a description, each as the entry must end it (the margin in
// front is the entry writer's business, tested on its own).
std::vector<std::string> linesOf(const std::string& description) {
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < description.size();) {
    std::size_t end = description.find("\r\n", start);
    if (end == std::string::npos) end = description.size();
    if (end > start) lines.push_back(description.substr(start, end - start) + "\r\n");
    start = end + 2;
  }
  return lines;
}

TEST(OldFormats, GenuineArchivesAreListedWithTheirDescriptions) {
  const struct {
    const char* fixture;  // under tests/data
    const char* name;     // in the file area
    // Fixture with the expected text; "" for none: the archive is listed
    // without a description, like any other archiver's.
    const char* description;
  } cases[] = {
      {"hyper/comp.hyp", "COMP.HYP", "hyper/comp.diz"},
      {"hyper/stored.hyp", "STORED.HYP", "hyper/stored.diz"},
      {"hyper/paths.hyp", "PATHS.HYP", ""},
      {"amgc/stored.amg", "STORED.AMG", "amgc/stored.diz"},
      {"amgc/comp.amg", "COMP.AMG", "hyper/comp.diz"},
      {"amgc/last.amg", "LAST.AMG", "hyper/comp.diz"},
      {"amgc/mode-s.amg", "MODES.AMG", "amgc/long.diz"},
      {"amgc/mode-f.amg", "MODEF.AMG", "amgc/long.diz"},
      {"amgc/mode-m.amg", "MODEM.AMG", "amgc/long.diz"},
      {"amgc/garbled.amg", "GARBLED.AMG", ""},
      {"rar/acid70_diz.rar", "ACID70.RAR", "rar/acid70_file_id.diz"},
      {"bsarc/normal.bsn", "NORMAL.BSN", "bsarc/file_id.diz"},
      {"bsarc/solid.bsn", "SOLID.BSN", "bsarc/file_id.diz"},
      {"bsarc/stored.bsn", "STORED.BSN", "bsarc/stored.diz"},
      {"bsarc/paths.bsn", "PATHS.BSN", ""},
      {"bsarc/ppm-first.bsn", "PPMFIRST.BSN", "amgc/long.diz"},
      {"bsarc/ppm-last.bsn", "PPMLAST.BSN", "bsarc/file_id.diz"},
      {"bsarc/ppm-tiny.bsn", "PPMTINY.BSN", "bsarc/tiny.diz"},
      {"bsarc/ppm-solid-first.bsn", "PPMSOLF.BSN", "bsarc/tiny.diz"},
      {"bsarc/ppm-solid-last.bsn", "PPMSOLL.BSN", "amgc/long.diz"},
      {"bsarc/ppm-level4-solid.bsn", "PPMLEV4.BSN", "bsarc/file_id.diz"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    dir.makeDir("work");
    dir.write("FILE_ID.DIZ", "mine");
    dir.write(std::string("files/") + c.name, fixture(c.fixture));
    const ProgramResult result =
        testing::runKorvo(dir.path(), {"FILES\\", "LIST.TXT"}, dir / "work", "",
                          testing::binDirectory());
    ASSERT_EQ(result.exitCode, 0) << c.name << result.out << result.err;
    const std::string list = dir.read("LIST.TXT");
    const bool described = *c.description != '\0';
    const std::size_t entry = list.find(std::string("file: ") + c.name);
    ASSERT_NE(entry, std::string::npos) << c.name;
    EXPECT_EQ(list.find("Archiv has no description!", entry) == std::string::npos, described)
        << c.name;
    if (described) {
      const std::vector<std::string> expected = linesOf(fixture(c.description));
      ASSERT_FALSE(expected.empty()) << c.name;
      for (const std::string& line : expected)
        EXPECT_NE(list.find(line), std::string::npos) << c.name << ": " << line;
    }
    EXPECT_EQ(dir.read("FILE_ID.DIZ"), "mine") << c.name;
    EXPECT_EQ(dir.list("work"), std::vector<std::string>{}) << c.name;
  }
}

}  // namespace
}  // namespace korvo
