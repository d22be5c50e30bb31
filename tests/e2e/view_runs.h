// End-to-end runs for korvo-view: a small file area, korvo run over it with
// fake archivers, and the built korvo-view run on the list it wrote.
#pragma once

#include <string>
#include <vector>

#include "support/fake_archivers.h"
#include "support/korvo_run.h"

namespace korvo::view::testing {

using korvo::testing::ProgramResult;

class ViewRuns : public ::testing::Test {
 protected:
  void SetUp() override;
  // korvo FILES\ LIST.TXT /O with `switches`, in the test's directory.
  void runKorvoWith(const std::vector<std::string>& switches);
  // korvo-view with `args`, in the test's directory.
  ProgramResult runView(const std::vector<std::string>& args,
                        const std::vector<std::string>& wrapper = {});

  korvo::testing::TempDir dir;
  korvo::testing::FakeArchivers fakes;
};

}  // namespace korvo::view::testing
