// korvo: catalogues the FILE_ID.DIZ descriptions of a tree of archives.
#include <cstdlib>
#include <new>

#include "app/archiver_starter.h"
#include "app/run.h"
#include "host/host.h"
#include "standins/standins.h"
#include "catalog/run_end.h"
#include "dos/dos.h"
#include "app/read_ahead.h"

int main(int argc, char** argv) {
  // A break stops the archive readers at once, on every thread, so that the
  // end never waits for a reader that is busy.
  korvo::dos::host::onBreakArrival(&korvo::packers::requestReadStop);
  korvo::dos::installBreakHandlers();
  // Korvo's own stand-ins run inside korvo unless KORVO_IN_PROCESS is 0; their
  // archives are read ahead on KORVO_THREADS - 1 worker threads.
  const korvo::dos::CommandLine commandLine = korvo::dos::readCommandLine(argc, argv);
  int code = 0;
  try {
    korvo::ArchiverStarter starter(korvo::dos::environmentValue("KORVO_IN_PROCESS") != "0",
                                   korvo::readThreads(std::getenv("KORVO_THREADS")));
    code = korvo::runKorvo(starter, commandLine);
  } catch (const std::bad_alloc&) {  // the worker threads have ended on the way here
    // Out of memory anywhere in the run: the normal end of a failed run, its
    // cleanup and the old list kept, not an abort.
    korvo::endRunWithError(korvo::dos::kNotEnoughMemory);
  }
  korvo::dos::exitProgram(code);
}
