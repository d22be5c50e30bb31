// Run control: the run from the first instruction to the exit code, and the
// pipeline it runs for each file of the walk.
#pragma once

#include <string_view>
#include <vector>

#include "catalog/capture.h"
#include "catalog/dispatch.h"
#include "catalog/list_file.h"
#include "catalog/program_starter.h"
#include "catalog/progress_screen.h"
#include "catalog/totals.h"
#include "catalog/walk.h"

namespace korvo {

class RunReport;
class CatalogueRun;

// One file of the walk: its name on the screen, the extraction, the capture,
// and for an archive that qualifies the totals and its list entry.
class ListingVisitor final : public FileVisitor {
 public:
  ListingVisitor(ProgressScreen& screen, ExtractionContext& extraction, DescriptionCapture& capture,
                 RunTotals& totals, ListFile& list)
      : screen_(screen), extraction_(extraction), capture_(capture), totals_(totals), list_(list) {}
  void visit(std::string_view fullName, const dos::DirEntry& entry) override;
  void entering(std::string_view directory, std::span<const dos::DirEntry> files) override;
  void leftOut(std::string_view directory) override;
  // Each archive also goes into the run's report, and into the catalogue
  // when one is kept.
  void reportTo(RunReport& report, CatalogueRun* catalogue) {
    report_ = &report;
    catalogue_ = catalogue;
  }

  // The directories the walk did not enter, as DOS paths, for the notes after
  // the run.
  const std::vector<ShortString>& leftOutDirectories() const { return leftOut_; }

 private:
  std::vector<ShortString> leftOut_;
  RunReport* report_ = nullptr;
  CatalogueRun* catalogue_ = nullptr;
  ProgressScreen& screen_;
  ExtractionContext& extraction_;
  DescriptionCapture& capture_;
  RunTotals& totals_;
  ListFile& list_;
};

// The whole run, its progress screen on `vga`, its archivers started by
// `starter`; returns the exit code of a normal end (the early ends leave
// through Machine::exitProgram).
int runKorvo(dos::Machine& machine, video::Vga& vga, ProgramStarter& starter,
             const dos::CommandLine& commandLine);

// The WorkDir from TEMP, else TMP, with its final "\". A value that cannot take
// the "\" and "FILE_ID.DIZ" within 79 bytes is not used.
PathString findWorkDir(std::string_view temp, std::string_view tmp);

}  // namespace korvo
