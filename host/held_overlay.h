// The held file as an overlay on a DOS machine, as an overlay drive lies over
// a local one: FILE_ID.DIZ that Korvo's own archivers hand over inside korvo
// (held_file.h) is served from memory here, and written out to the machine
// below before anything could miss it on disk (a started program, a find, a
// rename, an attribute change, a create over it). Everything else goes to
// the machine below unchanged, which knows nothing of held files.
//
// The overlay owns the held files (HeldFiles) and asks the machine below to
// resolve paths; it is the one the stand-ins hand their description to
// (host_path.h: holdExtractedFile) while it is the overlay made last. Made by main over the run's HostMachine.
#pragma once

#include <cstdint>
#include <string_view>

#include "dos/dos.h"
#include "host/held_file.h"
#include "host/host_machine.h"
#include "host/host_path.h"

namespace korvo::host {

class HeldFileOverlay final : public dos::Machine, public HoldingOverlay {
 public:
  // `below` serves the host's files; it must outlive the overlay.
  explicit HeldFileOverlay(HostMachine& below);
  ~HeldFileOverlay() override;
  HeldFileOverlay(const HeldFileOverlay&) = delete;
  HeldFileOverlay& operator=(const HeldFileOverlay&) = delete;

  bool holdExtracted(std::string_view dosPath, std::string_view bytes) override;
  void writeOutHeld() override { held_.writeOutAll(); }

  Error openFile(std::string_view path, dos::Handle& handle) override;
  Error createFile(std::string_view path, dos::Handle& handle) override;
  Error readFile(dos::Handle handle, void* buffer, std::uint32_t count, std::uint32_t& done) override;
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
  void protectDirectory(std::string_view directory) override;
  Error findFirst(std::string_view pattern, std::uint8_t attrMask, dos::FindRecord& search,
                  dos::DirEntry& entry) override;
  Error findNext(dos::FindRecord& search, dos::DirEntry& entry) override {
    return below_.findNext(search, entry);
  }
  Error findFirstDirectory(std::string_view pattern, dos::FindRecord& search, dos::DirEntry& entry) override;
  char currentDrive() override { return below_.currentDrive(); }
  Error currentDirectory(char drive, ShortString& directory) override {
    return below_.currentDirectory(drive, directory);
  }
  Date getDate() override { return below_.getDate(); }
  Time getTime() override { return below_.getTime(); }
  dos::CommandLine readCommandLine(int argc, const char* const* argv) override {
    return below_.readCommandLine(argc, argv);
  }
  ShortString environmentValue(std::string_view name) override {
    return below_.environmentValue(name);
  }
  ShortString findProgram(std::string_view name) override { return below_.findProgram(name); }
  ShortString programPath() override { return below_.programPath(); }
  Error execProgram(std::string_view program, std::string_view tail, dos::ChildOutput output,
                    int* exitCode = nullptr) override;
  dos::VideoVector getVideoVector() override { return below_.getVideoVector(); }
  void setVideoVector(dos::VideoVector handler) override { below_.setVideoVector(handler); }
  void leaveDisplayNow() override { below_.leaveDisplayNow(); }
  void setTextColor(std::uint8_t colour) override { below_.setTextColor(colour); }
  void writeText(std::string_view text) override { below_.writeText(text); }
  void writeLine(std::string_view text) override { below_.writeLine(text); }
  void writeErrorLine(std::string_view text) override { below_.writeErrorLine(text); }
  Error lockDirectory(std::string_view directory) override {
    return below_.lockDirectory(directory);
  }
  Error checkDirectory(std::string_view directory, bool forWriting) override {
    return below_.checkDirectory(directory, forWriting);
  }
  bool sameDirectory(std::string_view a, std::string_view b) override {
    return below_.sameDirectory(a, b);
  }
  Error setAsideUntilExit(std::string_view name, std::string_view aside) override {
    return below_.setAsideUntilExit(name, aside);
  }
  void removeOnExit(std::string_view path) override { below_.removeOnExit(path); }
  Error createPendingFile(std::string_view path, dos::Handle& handle, dos::PendingKind& kind) override {
    return below_.createPendingFile(path, handle, kind);
  }
  Error commitPendingFile() override { return below_.commitPendingFile(); }
  void onProgramEnd(void (*stop)()) override { below_.onProgramEnd(stop); }
  void installBreakHandlers() override { below_.installBreakHandlers(); }

 protected:
  void endProgram(int code) override { below_.exitProgram(code); }

 private:
  // The held file `path` names, resolved into `resolved`; false when none
  // is, and at once while nothing is held.
  bool heldAt(std::string_view path, ResolvedPath& resolved);
  // Resolves `path` for the held files: a name directly in the work directory
  // that a file is held under is that file, with nothing on disk to ask.
  Error resolveForHeld(std::string_view path, ResolvedPath& resolved);
  HeldFiles::Place placeOf(const ResolvedPath& resolved) const;

  HostMachine& below_;
  HeldFiles held_;
  HoldingOverlay* previous_;  // the process's overlay before this one
};

}  // namespace korvo::host
