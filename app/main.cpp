// korvo: catalogues the FILE_ID.DIZ descriptions of a tree of archives.
#include <cstdlib>
#include <new>

#include "app/archiver_starter.h"
#include "app/read_ahead.h"
#include "app/run.h"
#include "catalog/run_end.h"
#include "host/display.h"
#include "host/held_overlay.h"
#include "host/host.h"
#include "host/host_machine.h"
#include "standins/standins.h"
#include "video/video.h"

int main(int argc, char** argv) {
  // The VGA the progress screen draws on, shown on the terminal.
  korvo::video::Vga vga;
  korvo::host::TerminalDisplay display;
  vga.attach(&display);
  // The host's DOS, told the VGA before any break could need it, with the
  // descriptions Korvo's own archivers hand over held in memory over it.
  korvo::host::HostMachine host;
  host.attachVideo(vga);
  korvo::host::HeldFileOverlay machine(host);
  // A break stops the archive readers at once, on every thread, so that the
  // end never waits for a reader that is busy.
  korvo::host::onBreakArrival(&korvo::standins::requestReadStop);
  machine.installBreakHandlers();
  // Korvo's own stand-ins run inside korvo unless KORVO_IN_PROCESS is 0; their
  // archives are read ahead on KORVO_THREADS - 1 worker threads.
  const korvo::dos::CommandLine commandLine = machine.readCommandLine(argc, argv);
  int code = 0;
  try {
    const unsigned threads = korvo::readThreads(std::getenv("KORVO_THREADS"));
    host.setListingThreads(threads);
    korvo::ArchiverStarter starter(machine, machine.environmentValue("KORVO_IN_PROCESS") != "0",
                                   threads);
    code = korvo::runKorvo(machine, vga, starter, commandLine);
  } catch (const std::bad_alloc&) {  // the worker threads have ended on the way here
    // Out of memory anywhere in the run: the normal end of a failed run, its
    // cleanup and the old list kept, not an abort.
    korvo::endRunWithError(machine, korvo::kNotEnoughMemory);
  }
  machine.exitProgram(code);
}
