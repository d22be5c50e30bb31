// The archiver stand-ins: host programs under the DOS names Korvo starts
// (PKUNZIP.EXE, LHA.EXE, ...). Each accepts exactly the command tail Korvo hands
// its DOS namesake and leaves the archive's FILE_ID.DIZ where that program would
// have left it. One table row per program; one shared run for all of them.
#pragma once

#include <sys/stat.h>

#include <string>
#include <string_view>

#include "catalog/archivers.h"

namespace korvo::packers {

// The reader of the stand-in's format (archives/, and libarchive for RAR 2.9
// and later); all of them read in process, none starts another program.
enum class ArchiveReader { kZip, kLha, kArj, kArc, kRar, kZoo, kHyper, kAmgc, kBsarc };

struct StandIn {
  Packer packer;  // its row of the archiver table: name and command tail
  ArchiveReader reader;
  std::string_view name() const { return archiverOf(packer).stem; }
};

// The row for a program name ("PKUNZIP", any case), or nullptr.
const StandIn* findStandIn(std::string_view name);

// What a tail asks for: the archive and the destination directory, both DOS paths
// as Korvo wrote them; an empty directory is the current directory.
struct Request {
  std::string archive;
  std::string directory;
};

// Reads argv[1..] back by the row's command tail. False when the tail is not
// the one Korvo sends: other command words, a member other than FILE_ID.DIZ,
// too many arguments.
bool parseTail(const StandIn& standIn, int argc, const char* const* argv, Request& request);

// How the description leaves the stand-in: written into the directory as a
// file (a stand-in run as a program), or handed over to korvo's file services
// in memory (one run inside korvo; see dos::holdExtractedFile), which write the
// file themselves whenever another program could look for it.
enum class Output { kWriteFile, kHandOver };

// Descriptions read before the stand-in comes to the archive (korvo's
// read-ahead): true when the archive at `hostPath`, whose stat is `info`, was
// read with `reader` from that very file, with what readDescription gave.
class EarlyReads {
 public:
  virtual bool take(const std::string& hostPath, ArchiveReader reader, const struct stat& info,
                    bool& found, std::string& description) = 0;

 protected:
  ~EarlyReads() = default;
};

// The whole run of a stand-in: its exit code (0 when FILE_ID.DIZ was written).
// With `early`, an archive read before from the same file is not read again.
int runStandIn(const StandIn& standIn, int argc, const char* const* argv,
               Output output = Output::kWriteFile, EarlyReads* early = nullptr);

// The archive a tail asks `standIn` for, as a DOS path; false when the tail is
// not one it takes.
bool archiveOfTail(const StandIn& standIn, int argc, const char* const* argv,
                   ShortString& dosPath);

}  // namespace korvo::packers
