/*
 * Builds a small file area in a temporary directory, has korvo catalogue it, and starts korvo-view
 * in the same place. SetUp fills dir and fakes, and the two run methods work on both or on dir
 * alone. runKorvoWith has to come before a runView that reads LIST.TXT, because korvo writes that
 * list into dir. runKorvoWith checks the exit code itself, while runView hands the whole result to
 * the caller.
 */
#include <gtest/gtest.h>

#include "view_runs.h"

namespace korvo::view::testing {

void ViewRuns::SetUp() {
  dir.makeDir("work");
  fakes = korvo::testing::makeFakeArchivers(dir.path(), dir / "work");
  struct Archive {
    const char* path;
    const char* bytes;
    const char* description;  // nullptr: the archive has none
    int year, month, day, hour, minute;
  };
  const Archive archives[] = {
      {"files/GAME.ZIP", "zipdata", "Gr\x81" "ne Spiele v1.0\r\nF\x81r DOS\r\n", 1995, 7, 3, 14, 28},
      {"files/DEMO.ARJ", "arj", "A demo", 1996, 2, 28, 21, 7},
      {"files/NODESC.ZIP", "nodesc", nullptr, 1996, 1, 1, 0, 0},
      {"files/sub/INNER.ZIP", "inner", "Inner \xCD\xCD disk", 2005, 1, 2, 0, 0},
  };
  for (const Archive& a : archives) {
    dir.write(a.path, a.bytes);
    ASSERT_TRUE(korvo::testing::setModificationTime(dir / a.path, a.year, a.month, a.day,
                                                    a.hour, a.minute));
    if (a.description) {
      const std::string path = a.path;
      // Descriptions are filed by base name alone: files/sub/INNER.ZIP becomes INNER.ZIP, so
      // archives in different directories need different names.
      korvo::testing::writeHostFile(fakes.descriptions + "/" + path.substr(path.rfind('/') + 1),
                                    a.description);
    }
  }
}

void ViewRuns::runKorvoWith(const std::vector<std::string>& switches) {
  std::vector<std::string> args = {"FILES\\", "LIST.TXT", "/O"};
  args.insert(args.end(), switches.begin(), switches.end());
  const ProgramResult result =
      korvo::testing::runKorvo(dir.path(), args, dir / "work", "", fakes.binDir);
  // A failure returns from this method only; the calling test body goes on.
  ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
}

ProgramResult ViewRuns::runView(const std::vector<std::string>& args,
                                const std::vector<std::string>& wrapper) {
  korvo::testing::ProgramRun run;
  run.program = korvo::testing::binDirectory() + "/korvo-view";
  run.args = args;
  run.directory = dir.path();
  run.wrapper = wrapper;
  return korvo::testing::runProgram(run);
}

}  // namespace korvo::view::testing
