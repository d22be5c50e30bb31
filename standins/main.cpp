// The stand-in program: the name it was started under (PKUNZIP.EXE, LHA.EXE,
// ...; any case) picks its row.
#include <cstdio>
#include <string_view>

#include "base/path_parts.h"
#include "standins/standins.h"

// The mark by which korvo knows this program as its own (host/own_program.h)
// and runs its extraction in its own process instead of starting it.
[[gnu::section(".korvo_standin"), gnu::used]] const char kStandInMark[] =
    "Korvo stand-in, runs in process\n";

int main(int argc, char** argv) {
  // Keeps the mark through the linker's garbage collection of sections.
  asm volatile("" : : "r"(kStandInMark));
  // The row is the program's name without its directory and suffix.
  const std::string_view name =
      korvo::splitName(korvo::nameOfPath(argc > 0 ? argv[0] : "", korvo::PathForm::kHost)).stem;
  if (const korvo::standins::StandIn* standIn = korvo::standins::findStandIn(name)) {
    // With the failure taken, a read that fails (out of memory too) is the
    // exit code of its DOS error.
    korvo::standins::ReadFailure failure;
    return korvo::standins::runStandIn(*standIn, argc, argv, korvo::standins::Output::kWriteFile,
                                       nullptr, &failure);
  }
  (void)std::fprintf(stderr,
               "korvo-standin: start it under the name of a DOS archiver "
               "(PKUNZIP.EXE, LHA.EXE, ARJ.EXE, ARCE.COM, RAR.EXE, ZOO.EXE, PAK.EXE,\n"
               "HYPER.EXE, AMGC.EXE, BSA.EXE)\n");
  return 2;
}
