// The state of one run: one record owned by run control and handed to every
// subsystem by reference. Each field says what sets it.
#pragma once

#include <array>
#include <cstdint>

#include "catalog/archivers.h"
#include "catalog/program_starter.h"
#include "dos/dos.h"
#include "catalog/progress_screen.h"
#include "base/short_string.h"
#include "base/text.h"

namespace korvo {

inline constexpr char kVersion[] = KORVO_VERSION;

// Filled once from the command line, never changed afterwards.
struct RunOptions {
  ShortString searchSpec;     // parameter 1, upper-cased, "*.*" added for a bare directory
  ShortString listName;       // parameter 2, upper-cased
  ShortString searchWord;     // "/S:xxx", upper-cased; empty for no search
  bool noEmpty = false;       // "/NOEMPTY"
  bool subdirs = false;       // a switch beginning with "/SUB"
  bool subdirsNoPath = false; // "/SUB" with ":NO" in it
  bool ansi = false;          // "/ANSI"
  bool exeScan = false;       // a switch beginning with "/EXE"
  bool exeNoEmpty = false;    // "/EXE" with ":NOEMPTY" in it
  bool overwrite = false;     // "/O"
};

// ANSI colour strings for the list; all empty without /ANSI.
struct ColorSet {
  CappedString<16> frame, normal, highlight, plain, rule, reset;
};

// Totals of the listed archives, kept by the walk, read by the header.
struct RunTotals {
  std::int32_t archiveCount = 0;
  std::int64_t totalBytes = 0;  // 64-bit: a total beyond 2 GiB stays right
  DosDateTime oldest = 0x7FFFFFFF;
  DosDateTime newest = static_cast<DosDateTime>(0x80000001u);
  CentiStamp startStamp = 0;    // taken first thing in the run
};

// Each entry holds the bare program name until resolvePackers replaces it by
// the full path of the program found, or empties it.
struct PackerTable {
  std::array<ShortString, kPackerCount> entries = [] {
    std::array<ShortString, kPackerCount> stems;
    for (std::size_t i = 0; i < kPackerCount; ++i) stems[i] = kArchivers[i].stem;
    return stems;
  }();

  // Files of each archiver's extensions met while its program was not found.
  std::array<std::int32_t, kPackerCount> missedFiles{};

  ShortString& entry(Packer packer) { return entries[static_cast<std::size_t>(packer)]; }
  const ShortString& entry(Packer packer) const {
    return entries[static_cast<std::size_t>(packer)];
  }
};

// The outcome of one visit of a file.
struct ArchiveVisit {
  bool extracted = false;  // set by the dispatch when an archiver started without DOS error
  bool qualifies = false;  // decided by the description capture
};

inline constexpr std::int32_t kDescriptionCapacity = 10000;
// Room for the description read, and the CR LF the entry writer appends.
inline constexpr std::int32_t kMaxDescriptionRead = kDescriptionCapacity - 2;

struct DescriptionBuffer {
  std::array<char, kDescriptionCapacity> bytes{};
  std::int32_t length = 0;  // bytes in use
};

struct RunState {
  RunOptions options;             // the command line
  ColorSet colors;                // from options.ansi
  ShortString frameLine;          // built once before the walk
  ShortString ruleLine;           // built once before the walk
  RunTotals totals;               // updated by the walk
  PackerTable packers;            // resolved on the PATH at start-up
  PathString workDir;             // TEMP, else TMP, with a final "\"; empty: current directory
  ShortString descriptionPath;    // workDir + "FILE_ID.DIZ", fixed just before the walk
  dos::VideoVector savedVideoVector = nullptr;  // interrupt 10h just before the walk
  ProgressScreen screen;          // opened before the packer discovery
  ArchiveVisit visit;             // the file in hand
  DescriptionBuffer description;  // the description of the file in hand
  std::array<char, kDescriptionCapacity> lineWork{};  // one description line behind its margin
  dos::Handle listFile = -1;      // open from its creation until the trailer
  bool listWriteShort = false;    // a write of the header or trailer stored less
  ProgramStarter* starter = &dosProgramStarter();  // how archivers are started
};

}  // namespace korvo
