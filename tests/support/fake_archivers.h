// Fake archivers for end-to-end runs: small scripts under the DOS names Korvo
// looks for, in a bin directory of the test's own. Each records its arguments
// in a log and leaves FILE_ID.DIZ where the real program would, taking the
// text from the descriptions directory by the archive's base name.
#pragma once

#include <string>
#include <vector>

namespace korvo::testing {

struct FakeArchivers {
  std::string binDir;        // host directory of the fakes (put it on PATH)
  std::string log;           // host file: one line per start, "NAME|arg|arg..."
  std::string descriptions;  // host directory: <ARCHIVE NAME> holds its description
};

// Makes a fake for every archiver of the table (the ones that extract into
// the current directory write there, the others into `workDir`) under `root`.
FakeArchivers makeFakeArchivers(const std::string& root, const std::string& workDir);

std::vector<std::string> readLogLines(const FakeArchivers& fakes);

}  // namespace korvo::testing
