// korvo: catalogues the FILE_ID.DIZ descriptions of a tree of archives.
#include <cstdlib>

#include "app/archiver_starter.h"
#include "app/run.h"
#include "dos/dos.h"
#include "app/read_ahead.h"

int main(int argc, char** argv) {
  korvo::dos::installBreakHandlers();
  // Korvo's own stand-ins run inside korvo unless KORVO_IN_PROCESS is 0; their
  // archives are read ahead on KORVO_THREADS - 1 worker threads.
  const korvo::dos::CommandLine commandLine = korvo::dos::readCommandLine(argc, argv);
  int code = 0;
  {
    korvo::ArchiverStarter starter(korvo::dos::environmentValue("KORVO_IN_PROCESS") != "0",
                                   korvo::readThreads(std::getenv("KORVO_THREADS")));
    code = korvo::runKorvo(starter, commandLine);
  }  // the worker threads end here
  korvo::dos::exitProgram(code);
}
