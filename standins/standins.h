// The archiver stand-ins: host programs under the DOS names Korvo starts
// (PKUNZIP.EXE, LHA.EXE, ...). Each accepts exactly the command tail Korvo hands
// its DOS namesake and leaves the archive's FILE_ID.DIZ where that program would
// have left it. One table row per program; one shared run for all of them.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace korvo::packers {

// Where the tail puts the member name and the destination directory W after the
// archive. W is a DOS directory ending in "\" or is left out (the current directory).
enum class TailLayout {
  kNameThenDirectory,  // A FILE_ID.DIZ [W]
  kDirectoryThenName,  // A [W] FILE_ID.DIZ
  kDirectoryJoinedName,  // A WFILE_ID.DIZ: W and the name in one argument
  kNameOnly,           // A FILE_ID.DIZ, into the current directory
};

// How the archive is read: in process through libarchive, or by a host tool.
enum class ArchiveReader { kZip, kLha, kRar, kArjTool, kArcTool, kZooTool, kPakTool };

struct StandIn {
  std::string_view name;                // the DOS program name without suffix
  std::array<std::string_view, 3> lead;  // the command words in front of the archive
  std::size_t leadCount;
  TailLayout layout;
  ArchiveReader reader;
};

// The row for a program name ("PKUNZIP", any case), or nullptr.
const StandIn* findStandIn(std::string_view name);

// What a tail asks for: the archive and the destination directory, both DOS paths
// as Korvo wrote them; an empty directory is the current directory.
struct Request {
  std::string archive;
  std::string directory;
};

// Splits argv[1..] by the row's layout. False when the tail is not the one Korvo
// sends: other command words, a member other than FILE_ID.DIZ, too many arguments.
bool parseTail(const StandIn& standIn, int argc, const char* const* argv, Request& request);

// The whole run of a stand-in: its exit code (0 when FILE_ID.DIZ was written).
int runStandIn(const StandIn& standIn, int argc, const char* const* argv);

}  // namespace korvo::packers
