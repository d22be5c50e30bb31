// Discovery of the archivers in the current directory and on the PATH.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "catalog/discovery.h"
#include "host/host_path.h"
#include "support/temp_dir.h"

namespace korvo {
namespace {

using testing::TempDir;

class Discovery : public ::testing::Test {
 protected:
  // PATH belongs to the whole process, so it is saved before a test changes it, and TearDown
  // writes it back for the tests that follow.
  void SetUp() override {
    if (const char* path = std::getenv("PATH")) savedPath = path;
    here = dos::dosPathOf(dir.path()).str() + "\\";
  }
  void TearDown() override { setenv("PATH", savedPath.c_str(), 1); }
  // An empty argument removes the variable instead of setting it to an empty string, so a test can
  // run with no PATH at all.
  void setPath(const std::string& dosPath) {
    if (dosPath.empty()) {
      unsetenv("PATH");
    } else {
      setenv("PATH", dosPath.c_str(), 1);
    }
  }
  PackerTable resolve() {
    PackerTable table;
    resolvePackers(table);
    return table;
  }

  TempDir dir;
  std::string here;  // the current directory in DOS form, with its "\"
  std::string savedPath;
};

TEST_F(Discovery, OnlyTheProgramInTheCurrentDirectoryIsFound) {
  dir.write("RAR.EXE", "");
  setPath("");
  const PackerTable table = resolve();
  for (std::size_t i = 0; i < kPackerCount; ++i) {
    if (static_cast<Packer>(i) == Packer::rar) {
      EXPECT_EQ(table.entries[i], here + "RAR.EXE");
    } else {
      EXPECT_EQ(table.entries[i], "") << i;
    }
  }
}

TEST_F(Discovery, CurrentDirectoryFirstThenPathEntriesLeftToRight) {
  dir.write("PKUNZIP.EXE", "");
  dir.write("first/PKUNZIP.EXE", "");
  dir.write("first/LHA.EXE", "");
  dir.write("second/LHA.EXE", "");
  dir.makeDir("first/ZOO.EXE");  // a directory is passed over
  dir.write("second/ZOO.EXE", "");
  dir.write("second/ARCE.EXE", "");  // ARCE is looked for as .COM only
  dir.write("third/ARCE.COM", "");
  // FIRST comes without a closing backslash and SECOND with one; the expected paths have exactly
  // one separator either way. LHA.EXE stands in both, so the earlier entry must win.
  setPath(here + "FIRST;" + here + "SECOND\\;" + here + "THIRD");
  const PackerTable table = resolve();
  EXPECT_EQ(table.entry(Packer::pkunzip), here + "PKUNZIP.EXE");
  EXPECT_EQ(table.entry(Packer::lha), here + "FIRST\\LHA.EXE");
  EXPECT_EQ(table.entry(Packer::zoo), here + "SECOND\\ZOO.EXE");
  EXPECT_EQ(table.entry(Packer::arce), here + "THIRD\\ARCE.COM");
  EXPECT_EQ(table.entry(Packer::arj), "");
}

TEST_F(Discovery, RelativeLowerCaseAndDriveEntriesGetTheFullForm) {
  dir.write("tools/ARJ.EXE", "");
  dir.write("util/PAK.EXE", "");
  // Lower-cases the whole absolute path, drive letter included, while the expected result below is
  // in upper case.
  std::string lower = here + "util";
  for (char& c : lower) c = static_cast<char>(std::tolower(c));
  // "D:" gets no "\" and names an invalid drive; an empty PATH entry tests the root.
  setPath("D:;;TOOLS;" + lower);
  const PackerTable table = resolve();
  EXPECT_EQ(table.entry(Packer::arj), here + "TOOLS\\ARJ.EXE");
  EXPECT_EQ(table.entry(Packer::pak), here + "UTIL\\PAK.EXE");
}

TEST(FullPathForm, FoldsDotsAndUpperCasesAsciiLetters) {
  struct Case {
    const char* path;
    const char* full;
  };
  // A single dot drops out and ".." removes the part before it, so UTIL\.\X\..\PAK.EXE becomes
  // UTIL\PAK.EXE; at the root ".." has no effect. The literal with \x81 is split because a hex
  // escape takes in every hex digit after it, and b and e are hex digits.
  const Case cases[] = {
      {"C:\\UTIL\\PAK.EXE", "C:\\UTIL\\PAK.EXE"},
      {"c:\\util\\pak.exe", "C:\\UTIL\\PAK.EXE"},
      {"C:\\UTIL\\.\\X\\..\\PAK.EXE", "C:\\UTIL\\PAK.EXE"},
      {"C:\\..\\..\\PAK.EXE", "C:\\PAK.EXE"},
      {"\\UTIL\\PAK.EXE", "C:\\UTIL\\PAK.EXE"},
      {"C:", "C:\\"},
      {"C:\\TEMP\\", "C:\\TEMP\\"},
      {"c:\\\x81" "ber\\", "C:\\\x81" "BER\\"},  // only a to z are upper-cased
  };
  for (const Case& c : cases) EXPECT_EQ(fullPathForm(c.path), c.full) << c.path;
  TempDir dir;
  // A relative path is completed from the current directory, so the expected value is built from
  // the temporary directory.
  const std::string here = dos::dosPathOf(dir.path()).str() + "\\";
  EXPECT_EQ(fullPathForm("tools\\arj.exe"), here + "TOOLS\\ARJ.EXE");
}

}  // namespace
}  // namespace korvo
