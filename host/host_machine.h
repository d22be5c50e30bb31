// The DOS machine on the host: every service of dos::Machine served from POSIX.
// One per run, made by main (the tests make one per case).
//
// It is composed of the run's host state: the name cache (names.h), the path
// resolver handed that cache (paths.h) and the run's resources
// (run_resources.h); the bodies of its services are in the file of their
// group (files.cpp, find.cpp, exec.cpp, process.cpp, programs.cpp,
// run_resources.cpp, console.cpp, clock.cpp, ending.cpp). It is told the
// run's VGA (video/video.h), which main makes beside it. What a signal must
// reach is the one static record (signal_record.h). The held files are not
// its business: the overlay (held_overlay.h) serves them above it.
//
// The code beside the machine that speaks DOS paths without being handed
// it (the stand-ins, the run's notes; host_path.h) reaches its path resolver
// as the process's, while it is the machine made last.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "dos/dos.h"
#include "host/names.h"
#include "host/paths.h"
#include "host/run_resources.h"
#include "video/video.h"

namespace korvo::host {

class HostMachine final : public dos::Machine {
 public:
  HostMachine();
  ~HostMachine() override;
  HostMachine(const HostMachine&) = delete;
  HostMachine& operator=(const HostMachine&) = delete;

  // The run's VGA: console text is held back while its mode 13h is shown, a
  // wait for a child first shows its latest picture, and every way out leaves
  // its display (a signal through the record, signal_record.h). Without one
  // the machine has no display. It must outlive the machine.
  void attachVideo(video::Vga& vga);

  // The threads a large directory's listing takes its files' stats with, its
  // own included (1, as made: none other).
  void setListingThreads(unsigned threads) { listingThreads_ = threads; }

  NameCache& names() { return names_; }
  PathResolver& paths() { return paths_; }
  // resolve for the file services: a name that reaches the user's own
  // description in another case (file_id.diz beside FILE_ID.DIZ) is taken
  // for the archiver's FILE_ID.DIZ, which the user's never is.
  Error resolveFile(std::string_view dosPath, ResolvedPath& resolved);

  Error openFile(std::string_view path, dos::Handle& handle) override;
  Error createFile(std::string_view path, dos::Handle& handle) override;
  Error readFile(dos::Handle handle, void* buffer, std::uint32_t count,
                      std::uint32_t& done) override;
  Error writeFile(dos::Handle handle, const void* buffer, std::uint32_t count,
                       std::uint32_t& done) override;
  Error seekFile(dos::Handle handle, std::int64_t position) override;
  Error seekEnd(dos::Handle handle, std::int64_t& position) override;
  Error fileSize(dos::Handle handle, std::int64_t& size) override;
  Error closeFile(dos::Handle handle) override;
  Error renameFile(std::string_view from, std::string_view to) override;
  Error deleteFile(std::string_view path) override;
  Error getAttributes(std::string_view path, std::uint8_t& attr) override;
  Error setAttributes(std::string_view path, std::uint8_t attr) override;
  void protectDirectory(std::string_view directory) override { paths_.protect(directory); }
  Error findFirst(std::string_view pattern, std::uint8_t attrMask, dos::FindRecord& search,
                       dos::DirEntry& entry) override;
  Error findNext(dos::FindRecord& search, dos::DirEntry& entry) override;
  Error findFirstDirectory(std::string_view pattern, dos::FindRecord& search,
                                dos::DirEntry& entry) override;
  char currentDrive() override { return 'C'; }
  Error currentDirectory(char drive, ShortString& directory) override;
  Date getDate() override;
  Time getTime() override;
  dos::CommandLine readCommandLine(int argc, const char* const* argv) override;
  ShortString environmentValue(std::string_view name) override;
  ShortString findProgram(std::string_view name) override;
  ShortString programPath() override;
  Error execProgram(std::string_view program, std::string_view tail,
                         dos::ChildOutput output, int* exitCode = nullptr) override;
  dos::VideoVector getVideoVector() override;
  void leaveDisplayNow() override;
  void setVideoVector(dos::VideoVector handler) override;
  void setTextColor(std::uint8_t colour) override;
  void writeText(std::string_view text) override;
  void writeLine(std::string_view text) override;
  void writeErrorLine(std::string_view text) override;
  Error lockDirectory(std::string_view directory) override;
  Error checkDirectory(std::string_view directory, bool forWriting) override;
  bool sameDirectory(std::string_view a, std::string_view b) override;
  Error setAsideUntilExit(std::string_view name, std::string_view aside) override;
  void removeOnExit(std::string_view path) override;
  Error createPendingFile(std::string_view path, dos::Handle& handle,
                               dos::PendingKind& kind) override;
  Error commitPendingFile() override;
  void onProgramEnd(void (*stop)()) override { threadsStop_ = stop; }
  void installBreakHandlers() override;

 protected:
  void endProgram(int code) override;

 private:
  Error snapshotOf(std::string_view pattern, std::uint8_t attrMask, bool directoriesOnly,
                        std::vector<dos::DirEntry>& entries);
  bool holdsProgram(std::string_view dosPath);
  ShortString findOnPath(std::string_view name);
  ShortString findOwnStandIn(std::string_view name);
  void show(std::string_view text, bool lineEnd);

  NameCache names_;
  PathResolver paths_{names_};
  RunResources resources_;
  video::Vga* vga_ = nullptr;
  std::uint8_t wantedColour_ = 7;  // the console colour asked for
  void (*threadsStop_)() = nullptr;
  unsigned listingThreads_ = 1;
  // Taken once, as DOS hands a program its own path once, at its start.
  std::optional<ShortString> programPath_;
  PathResolver* previousPaths_;  // the process's resolver before this machine's
};

}  // namespace korvo::host
