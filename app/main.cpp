// korvo: catalogues the FILE_ID.DIZ descriptions of a tree of archives.
#include <memory>

#include "app/run.h"
#include "dos/dos.h"

int main(int argc, char** argv) {
  korvo::dos::installBreakHandlers();
  // The run's fixed areas (description buffer, line work area) are allocated once.
  auto state = std::make_unique<korvo::RunState>();
  const korvo::dos::CommandLine commandLine = korvo::dos::readCommandLine(argc, argv);
  korvo::dos::exitProgram(korvo::runKorvo(*state, commandLine));
}
