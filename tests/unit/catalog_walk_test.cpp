// The directory walk over each DOS machine: the order of files and
// directories, which entries it takes, /SUB, and the 67-character directory
// string; over the in-memory machine, hidden and system files and directories.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "catalog/walk.h"
#include "fake_dos.h"
#include "test_machines.h"

namespace korvo {
namespace {

using testing::MachineKind;

class Recorder : public FileVisitor {
 public:
  void visit(std::string_view fullName, const dos::DirEntry& entry) override {
    visited.emplace_back(fullName);
    sizes.push_back(entry.size);
  }
  void leftOut(std::string_view directory) override { left.emplace_back(directory); }
  std::vector<std::string> visited;
  std::vector<std::int64_t> sizes;
  std::vector<std::string> left;
};

using Names = std::vector<std::string>;

class Walk : public ::testing::TestWithParam<MachineKind> {
 protected:
  void SetUp() override {
    area = testing::makeTestMachine(GetParam());
    area->write("TOP.ZIP", "top");
    area->write("FILES\\GAME.ZIP", "1234567");
    area->write("FILES\\DEMO.ARJ", "arj");
    area->write("FILES\\README.TXT", "text");
    area->write("FILES\\LOCKED.ZIP", "r", true);
    area->write("FILES\\B\\INNER.ZIP", "i");
    area->write("FILES\\B\\DEEP\\DEEPEST.ZIP", "d");
    area->write("FILES\\A\\FIRST.ZIP", "f");
    area->makeDir("FILES\\DIR.ZIP");  // a directory matching the pattern
    files = area->here() + "FILES\\";
  }
  Names walk(std::string_view directory, std::string_view pattern, bool subdirs) {
    Recorder recorder;
    walkDirectory(area->machine(), directory, pattern, subdirs, recorder);
    return recorder.visited;
  }
  std::unique_ptr<testing::TestMachine> area;
  std::string files;  // the area's FILES\ as a full DOS path
};

TEST_P(Walk, ListsTheFilesOfOneDirectoryInNameOrder) {
  EXPECT_EQ(walk(files, "*.ZIP", false), (Names{files + "GAME.ZIP", files + "LOCKED.ZIP"}));
  EXPECT_EQ(walk(files, "*.*", false), (Names{files + "DEMO.ARJ", files + "GAME.ZIP",
                                             files + "LOCKED.ZIP", files + "README.TXT"}));
  // The directory string as given, relative and empty too; the size comes
  // with the entry.
  Recorder recorder;
  scanDirectory(area->machine(), "FILES\\", "G*.*", recorder);
  scanDirectory(area->machine(), "", "*.ZIP", recorder);
  EXPECT_EQ(recorder.visited, (Names{"FILES\\GAME.ZIP", "TOP.ZIP"}));
  EXPECT_EQ(recorder.sizes, (std::vector<std::int64_t>{7, 3}));
  EXPECT_EQ(walk("FILES\\B\\", "*.*", false), Names{"FILES\\B\\INNER.ZIP"});
  // A missing directory visits nothing.
  EXPECT_EQ(walk(area->here() + "NONE\\", "*.*", true), Names{});
}

TEST_P(Walk, SubdirectoriesFollowTheirParentsFilesDepthFirst) {
  EXPECT_EQ(walk(files, "*.ZIP", true),
            (Names{files + "GAME.ZIP", files + "LOCKED.ZIP", files + "A\\FIRST.ZIP",
                   files + "B\\INNER.ZIP", files + "B\\DEEP\\DEEPEST.ZIP"}));
  // Subdirectories are found whatever the file pattern; the dot entries are
  // not entered.
  EXPECT_EQ(walk(files, "DEEP*.*", true), Names{files + "B\\DEEP\\DEEPEST.ZIP"});
}

TEST_P(Walk, ADirectoryWhoseStringWouldPass67IsNotEntered) {
  // Directories down to a string of 66 or exactly 67 characters are entered,
  // one more level (68 or 69) is not; from the drive or from its root.
  const std::string here = area->here();
  for (const bool fromRoot : {false, true}) {
    for (const std::size_t deepest : {66u, 67u}) {
      const std::string label =
          std::string(fromRoot ? "\\" : "C:\\") + " down to " + std::to_string(deepest);
      const std::string top = "L" + std::to_string(deepest) + (fromRoot ? "R\\" : "D\\");
      std::string path = (fromRoot ? here.substr(2) : here) + top;
      const std::string start = path;
      Names want;
      while (path.size() < deepest) {
        // Levels of up to 8 characters; none left with room for 1 only.
        const std::size_t left = deepest - path.size();
        const std::size_t step = left > 9 ? (left == 10 ? 8 : 9) : left;
        path += std::string(step - 1, 'L') + "\\";
        area->write((path + "DEEP.ZIP").substr(here.size() - (fromRoot ? 2 : 0)), "");
        want.push_back(path + "DEEP.ZIP");
      }
      ASSERT_EQ(path.size(), deepest) << label;
      const std::string tooDeep = path + "X\\";
      area->write((tooDeep + "DEEP.ZIP").substr(here.size() - (fromRoot ? 2 : 0)), "");
      Recorder recorder;
      walkDirectory(area->machine(), start, "*.ZIP", true, recorder);
      EXPECT_EQ(recorder.visited, want) << label;
      EXPECT_EQ(recorder.left, Names{tooDeep}) << label;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(EachMachine, Walk, testing::kEachMachine, testing::machineParamName);

// What only the in-memory machine can stage: DOS's hidden and system bits.
TEST(WalkInMemory, HiddenAndSystemFilesAreListedTheirDirectoriesNotEntered) {
  testing::FakeDos machine;
  machine.writeFile("C:\\FILES\\GAME.ZIP", "1234567");
  machine.writeFile("C:\\FILES\\HIDDEN.ZIP", "h", kAttrHidden | kAttrArchive);
  machine.writeFile("C:\\FILES\\SYSTEM.ZIP", "s", kAttrSystem);
  machine.writeFile("C:\\FILES\\B\\INNER.ZIP", "i");
  machine.writeFile("C:\\FILES\\SECRET\\X.ZIP", "x");
  machine.makeDir("C:\\FILES\\SECRET", kAttrHidden);
  machine.makeDir("C:\\FILES\\SYS", kAttrSystem);
  machine.writeFile("C:\\FILES\\SYS\\Y.ZIP", "y");
  Recorder recorder;
  walkDirectory(machine, "C:\\FILES\\", "*.ZIP", true, recorder);
  EXPECT_EQ(recorder.visited, (Names{"C:\\FILES\\GAME.ZIP", "C:\\FILES\\HIDDEN.ZIP",
                                     "C:\\FILES\\SYSTEM.ZIP", "C:\\FILES\\B\\INNER.ZIP"}));
}

}  // namespace
}  // namespace korvo
