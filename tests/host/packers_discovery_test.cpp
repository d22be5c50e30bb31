// Discovery of the archivers in the current directory, on the PATH, and last
// in Korvo's own stand-in directory.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "catalog/discovery.h"
#include "host/host_machine.h"
#include "host/host_path.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace korvo {
namespace {


using testing::TempDir;

class Discovery : public ::testing::Test {
 protected:
  host::HostMachine machine;  // the test's own: the host as a program finds it
  void SetUp() override { here = host::dosPathOf(dir.path()).str() + "\\"; }
  void setPath(const std::string& dosPath) {
    pathVariable.set(dosPath.empty() ? std::nullopt : std::optional<std::string>(dosPath));
  }
  // A program the host can run: a script with its interpreter line.
  void program(const std::string& name) {
    dir.write(name, "#!/bin/sh\n");
    ASSERT_EQ(chmod((dir / name).c_str(), 0755), 0);
  }
  // Where a program none of the other places holds is found last: Korvo's own
  // stand-in directory, here the build's bin directory that holds the tests.
  static std::string own(dos::Packer packer) {
    const dos::ArchiverRow& row = dos::archiverOf(packer);
    char real[PATH_MAX];
    if (realpath(KORVO_BIN_DIR, real) == nullptr) return "?";
    return host::dosPathOf(real).str() + "\\" + std::string(row.stem) + "." +
           std::string(row.suffix);
  }
  PackerTable resolve() {
    PackerTable table;
    resolvePackers(machine, table);
    return table;
  }

  TempDir dir;
  std::string here;  // the current directory in DOS form, with its "\"
  testing::ScopedEnv pathVariable{"PATH"};
};

TEST_F(Discovery, OnlyTheProgramInTheCurrentDirectoryIsFound) {
  program("RAR.EXE");
  setPath("");
  const PackerTable table = resolve();
  for (std::size_t i = 0; i < dos::kPackerCount; ++i) {
    if (static_cast<dos::Packer>(i) == dos::Packer::rar) {
      EXPECT_EQ(table.entries[i], here + "RAR.EXE");
    } else {
      EXPECT_EQ(table.entries[i], own(static_cast<dos::Packer>(i))) << i;
    }
  }
}

TEST_F(Discovery, CurrentDirectoryFirstThenPathEntriesLeftToRight) {
  program("PKUNZIP.EXE");
  program("first/PKUNZIP.EXE");
  program("first/LHA.EXE");
  program("second/LHA.EXE");
  dir.makeDir("first/ZOO.EXE");  // a directory is passed over
  program("second/ZOO.EXE");
  program("second/ARCE.EXE");  // ARCE is looked for as .COM only
  program("third/ARCE.COM");
  setPath(here + "FIRST;" + here + "SECOND\\;" + here + "THIRD");
  const PackerTable table = resolve();
  EXPECT_EQ(table.entry(dos::Packer::pkunzip), here + "PKUNZIP.EXE");
  EXPECT_EQ(table.entry(dos::Packer::lha), here + "FIRST\\LHA.EXE");
  EXPECT_EQ(table.entry(dos::Packer::zoo), here + "SECOND\\ZOO.EXE");
  EXPECT_EQ(table.entry(dos::Packer::arce), here + "THIRD\\ARCE.COM");
  EXPECT_EQ(table.entry(dos::Packer::arj), own(dos::Packer::arj));
}

TEST_F(Discovery, RelativeLowerCaseAndDriveEntriesGetTheFullForm) {
  program("tools/ARJ.EXE");
  program("util/PAK.EXE");
  std::string lower = here + "util";
  for (char& c : lower) c = static_cast<char>(std::tolower(c));
  // "D:" gets no "\" and names an invalid drive; an empty PATH entry tests the root.
  setPath("D:;;TOOLS;" + lower);
  const PackerTable table = resolve();
  EXPECT_EQ(table.entry(dos::Packer::arj), here + "TOOLS\\ARJ.EXE");
  EXPECT_EQ(table.entry(dos::Packer::pak), here + "UTIL\\PAK.EXE");
}

TEST_F(Discovery, OnlyProgramsTheHostCanRunAreFound) {
  // Whatever stands in the current directory under the name, the stand-in on
  // PATH serves unless the host can run it.
  program("onpath/PKUNZIP.EXE");
  setPath(here + "ONPATH");
  const std::string onPath = here + "ONPATH\\PKUNZIP.EXE", inHere = here + "PKUNZIP.EXE";
  struct Case {
    const char* what;
    std::function<void()> make;
    std::string found;
  };
  const auto file = [this](std::string_view bytes, mode_t mode) {
    dir.write("PKUNZIP.EXE", bytes);
    chmod((dir / "PKUNZIP.EXE").c_str(), mode);
  };
  const Case cases[] = {
      {"DOS program", [&] { file(std::string("MZ\x90\0\3\0\0\0", 8), 0755); }, onPath},
      {"script without execute rights", [&] { file("#!/bin/sh\n", 0644); }, onPath},
      {"executable without magic", [&] { file("echo hi\n", 0755); }, onPath},
      {"empty executable", [&] { file("", 0755); }, onPath},
      {"directory", [&] { dir.makeDir("PKUNZIP.EXE"); }, onPath},
      {"FIFO", [&] { mkfifo((dir / "PKUNZIP.EXE").c_str(), 0755); }, onPath},
      {"link to a device", [&] { symlink("/dev/null", (dir / "PKUNZIP.EXE").c_str()); }, onPath},
      {"script", [&] { file("#!/bin/sh\n", 0755); }, inHere},
      {"ELF binary", [&] { std::filesystem::copy_file("/bin/true", dir / "PKUNZIP.EXE"); }, inHere},
      {"link to an ELF binary", [&] { symlink("/bin/true", (dir / "PKUNZIP.EXE").c_str()); },
       inHere},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(dir / "PKUNZIP.EXE");
    c.make();
    EXPECT_EQ(resolve().entry(dos::Packer::pkunzip), c.found) << c.what;
  }
}

TEST_F(Discovery, AllOfALongHostPathIsSearchedInOrder) {
  // Over 300 bytes of host PATH, a DOS program on the way, the archivers last.
  std::string path;
  for (int i = 0; path.size() < 320; ++i) path += "/nonexistent/dir" + std::to_string(i) + ":";
  dir.write("dos/ARJ.EXE", "MZ");
  chmod((dir / "dos/ARJ.EXE").c_str(), 0755);
  program("late/ARJ.EXE");
  program("last/RAR.EXE");
  program("last/LHA.EXE");
  path += dir / "dos" + ":" + dir / "late" + ":" + dir / "last";
  ASSERT_GT(path.size(), 300u);
  setPath(path);
  const PackerTable table = resolve();
  EXPECT_EQ(table.entry(dos::Packer::arj), here + "LATE\\ARJ.EXE");
  EXPECT_EQ(table.entry(dos::Packer::rar), here + "LAST\\RAR.EXE");
  EXPECT_EQ(table.entry(dos::Packer::lha), here + "LAST\\LHA.EXE");
  EXPECT_EQ(table.entry(dos::Packer::zoo), own(dos::Packer::zoo));
  // The same in DOS form.
  std::string dosPath;
  for (int i = 0; dosPath.size() < 320; ++i) dosPath += "C:\\NOWHERE\\" + std::to_string(i) + ";";
  setPath(dosPath + here + "DOS;" + here + "LAST");
  EXPECT_EQ(resolve().entry(dos::Packer::lha), here + "LAST\\LHA.EXE");
  EXPECT_EQ(resolve().entry(dos::Packer::arj), own(dos::Packer::arj));
}

TEST(FullPathForm, FoldsDotsAndUpperCasesAsciiLetters) {
  host::HostMachine machine;
  struct Case {
    const char* path;
    const char* full;
  };
  const Case cases[] = {
      {"C:\\UTIL\\PAK.EXE", "C:\\UTIL\\PAK.EXE"},
      {"c:\\util\\pak.exe", "C:\\UTIL\\PAK.EXE"},
      {"C:\\UTIL\\.\\X\\..\\PAK.EXE", "C:\\UTIL\\PAK.EXE"},
      {"C:\\..\\..\\PAK.EXE", "C:\\PAK.EXE"},
      {"\\UTIL\\PAK.EXE", "C:\\UTIL\\PAK.EXE"},
      {"C:", "C:\\"},
      {"C:\\TEMP\\", "C:\\TEMP\\"},
      {"c:\\\x81"
       "ber\\",
       "C:\\\x81"
       "BER\\"},  // only a to z are upper-cased
  };
  for (const Case& c : cases) EXPECT_EQ(fullPathForm(machine, c.path), c.full) << c.path;
  TempDir dir;
  const std::string here = host::dosPathOf(dir.path()).str() + "\\";
  EXPECT_EQ(fullPathForm(machine, "tools\\arj.exe"), here + "TOOLS\\ARJ.EXE");
}

}  // namespace
}  // namespace korvo
