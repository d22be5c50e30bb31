// The directory walk over the fake DOS: the order of files and directories,
// which entries it takes, /SUB, and the 67-character directory string.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalog/walk.h"
#include "fake_dos.h"

namespace korvo {
namespace {

class Recorder : public FileVisitor {
 public:
  void visit(std::string_view fullName, const dos::DirEntry& entry) override {
    visited.emplace_back(fullName);
    sizes.push_back(entry.size);
  }
  std::vector<std::string> visited;
  std::vector<std::int64_t> sizes;
};

using Names = std::vector<std::string>;

class Walk : public ::testing::Test {
 protected:
  testing::FakeDos machine;  // this test's own DOS
  void SetUp() override {
    machine.reset();
    machine.writeFile("C:\\FILES\\GAME.ZIP", "1234567");
    machine.writeFile("C:\\FILES\\DEMO.ARJ", "arj");
    machine.writeFile("C:\\FILES\\README.TXT", "text");
    machine.writeFile("C:\\FILES\\HIDDEN.ZIP", "h", kAttrHidden | kAttrArchive);
    machine.writeFile("C:\\FILES\\SYSTEM.ZIP", "s", kAttrSystem);
    machine.writeFile("C:\\FILES\\LOCKED.ZIP", "r", kAttrReadOnly);
    machine.writeFile("C:\\FILES\\B\\INNER.ZIP", "i");
    machine.writeFile("C:\\FILES\\B\\DEEP\\DEEPEST.ZIP", "d");
    machine.writeFile("C:\\FILES\\A\\FIRST.ZIP", "f");
    machine.writeFile("C:\\FILES\\SECRET\\X.ZIP", "x");
    machine.makeDir("C:\\FILES\\SECRET", kAttrHidden);  // not entered
    machine.makeDir("C:\\FILES\\SYS", kAttrSystem);
    machine.writeFile("C:\\FILES\\SYS\\Y.ZIP", "y");
    machine.makeDir("C:\\FILES\\DIR.ZIP");  // a directory matching the pattern
  }
  Names walk(std::string_view directory, std::string_view pattern, bool subdirs) {
    Recorder recorder;
    walkDirectory(machine, directory, pattern, subdirs, recorder);
    return recorder.visited;
  }
};

TEST_F(Walk, ListsTheFilesOfOneDirectoryInNameOrderHiddenAndSystemToo) {
  EXPECT_EQ(walk("C:\\FILES\\", "*.ZIP", false),
            (Names{"C:\\FILES\\GAME.ZIP", "C:\\FILES\\HIDDEN.ZIP", "C:\\FILES\\LOCKED.ZIP",
                   "C:\\FILES\\SYSTEM.ZIP"}));
  EXPECT_EQ(walk("C:\\FILES\\", "*.*", false),
            (Names{"C:\\FILES\\DEMO.ARJ", "C:\\FILES\\GAME.ZIP", "C:\\FILES\\HIDDEN.ZIP",
                   "C:\\FILES\\LOCKED.ZIP", "C:\\FILES\\README.TXT", "C:\\FILES\\SYSTEM.ZIP"}));
  // The directory string as given, relative too; the size comes with the entry.
  machine.setCurrentDirectory("C:\\FILES");
  Recorder recorder;
  scanDirectory(machine, "", "G*.*", recorder);
  EXPECT_EQ(recorder.visited, Names{"GAME.ZIP"});
  EXPECT_EQ(recorder.sizes, std::vector<std::int64_t>{7});
  EXPECT_EQ(walk("B\\", "*.*", false), Names{"B\\INNER.ZIP"});
  // A missing directory visits nothing.
  EXPECT_EQ(walk("C:\\NONE\\", "*.*", true), Names{});
}

TEST_F(Walk, SubdirectoriesFollowTheirParentsFilesDepthFirst) {
  EXPECT_EQ(walk("C:\\FILES\\", "*.ZIP", true),
            (Names{"C:\\FILES\\GAME.ZIP", "C:\\FILES\\HIDDEN.ZIP", "C:\\FILES\\LOCKED.ZIP",
                   "C:\\FILES\\SYSTEM.ZIP", "C:\\FILES\\A\\FIRST.ZIP", "C:\\FILES\\B\\INNER.ZIP",
                   "C:\\FILES\\B\\DEEP\\DEEPEST.ZIP"}));
  // Subdirectories are found whatever the file pattern; hidden and system
  // directories and the dot entries are not entered.
  EXPECT_EQ(walk("C:\\FILES\\", "DEEP*.*", true), Names{"C:\\FILES\\B\\DEEP\\DEEPEST.ZIP"});
}

TEST_F(Walk, ADirectoryWhoseStringWouldPass67IsNotEntered) {
  // "C:\" and 8-character names: 3 + 9 x 7 = 66 characters at the seventh
  // level, 75 at the eighth.
  machine.reset();
  std::string path = "C:\\";
  Names want;
  for (int level = 1; level <= 8; ++level) {
    path += "LEVEL" + std::to_string(level) + "AB\\";
    machine.writeFile(path + "DEEP.ZIP", "");
    if (path.size() <= 67) want.push_back(path + "DEEP.ZIP");
  }
  ASSERT_EQ(want.size(), 7u);
  EXPECT_EQ(walk("C:\\", "*.ZIP", true), want);
  // One character less at the top, and the eighth level fits exactly.
  machine.reset();
  path = "\\";
  want.clear();
  for (int level = 1; level <= 8; ++level) {
    path += level == 8 ? std::string("L8\\") : "LEVEL" + std::to_string(level) + "AB\\";
    machine.writeFile(path + "DEEP.ZIP", "");
    want.push_back(path + "DEEP.ZIP");
  }
  ASSERT_EQ(path.size(), 67u);
  EXPECT_EQ(walk("\\", "*.ZIP", true), want);
}

}  // namespace
}  // namespace korvo
