/*
 * Runs two tables of cases, one cutting a path after its last separator under DOS or host rules,
 * the other cutting a name at its first dot. Neither cut drops a character, so in each row the two
 * halves joined give the input back.
 */
#include "base/path_parts.h"

#include <gtest/gtest.h>

#include <string_view>

namespace korvo {
namespace {

TEST(PathParts, SplitsAtTheLastSeparatorOfItsForm) {
  struct Case {
    std::string_view path;
    PathForm form;
    std::string_view directory, name;
  } cases[] = {
      {"C:\\FILES\\GAME.ZIP", PathForm::kDos, "C:\\FILES\\", "GAME.ZIP"},
      {"C:GAME.ZIP", PathForm::kDos, "C:", "GAME.ZIP"},  // the drive's current directory
      {"C:\\", PathForm::kDos, "C:\\", ""},
      {"FILES\\SUB\\", PathForm::kDos, "FILES\\SUB\\", ""},
      {"GAME.ZIP", PathForm::kDos, "", "GAME.ZIP"},
      {"", PathForm::kDos, "", ""},
      // A "/" is no DOS separator, a "\" or ":" no host one.
      {"files/GAME.ZIP", PathForm::kDos, "", "files/GAME.ZIP"},
      {"/srv/files/Keen 4.zip", PathForm::kHost, "/srv/files/", "Keen 4.zip"},
      {"/", PathForm::kHost, "/", ""},
      {"a\\b:c.zip", PathForm::kHost, "", "a\\b:c.zip"},
      {"game.zip", PathForm::kHost, "", "game.zip"},
  };
  for (const Case& c : cases) {
    const PathParts parts = splitPath(c.path, c.form);
    EXPECT_EQ(parts.directory, c.directory) << c.path;
    EXPECT_EQ(parts.name, c.name) << c.path;
    // The shortcut must agree with the name half of splitPath, also where a path ends in its
    // separator and the name is empty.
    EXPECT_EQ(nameOfPath(c.path, c.form), c.name) << c.path;
  }
}

// The dot belongs to the extension, so "GAME." gives "." while "README" gives an empty one.
TEST(PathParts, SplitsANameAtItsFirstDot) {
  struct Case {
    std::string_view name, stem, extension;
  } cases[] = {
      {"GAME.ZIP", "GAME", ".ZIP"},  {"GAME.TAR.Z", "GAME", ".TAR.Z"},
      {"README", "README", ""},      {"GAME.", "GAME", "."},
      {".PROFILE", "", ".PROFILE"},  {"", "", ""},
  };
  for (const Case& c : cases) {
    const NameParts parts = splitName(c.name);
    EXPECT_EQ(parts.stem, c.stem) << c.name;
    EXPECT_EQ(parts.extension, c.extension) << c.name;
  }
}

}  // namespace
}  // namespace korvo
