// korvo: catalogues the FILE_ID.DIZ descriptions of a tree of archives.
#include "app/archiver_starter.h"
#include "app/run.h"
#include "dos/dos.h"

int main(int argc, char** argv) {
  korvo::dos::installBreakHandlers();
  // Korvo's own stand-ins run inside korvo unless KORVO_IN_PROCESS is 0.
  korvo::ArchiverStarter starter(korvo::dos::environmentValue("KORVO_IN_PROCESS") != "0");
  const korvo::dos::CommandLine commandLine = korvo::dos::readCommandLine(argc, argv);
  korvo::dos::exitProgram(korvo::runKorvo(starter, commandLine));
}
