// The DOS machine on the host: every service of dos::Machine served from POSIX
// by the host's own services (host/services.h). One per run, made by main.
#pragma once

#include <cstdint>
#include <string_view>

#include "dos/dos.h"

namespace korvo::dos::host {

class HostMachine final : public Machine {
 public:
  Error openFile(std::string_view path, Handle& handle) override;
  Error createFile(std::string_view path, Handle& handle) override;
  Error readFile(Handle handle, void* buffer, std::uint32_t count, std::uint32_t& done) override;
  Error writeFile(Handle handle, const void* buffer, std::uint32_t count,
                  std::uint32_t& done) override;
  Error seekFile(Handle handle, std::int64_t position) override;
  Error seekEnd(Handle handle, std::int64_t& position) override;
  Error fileSize(Handle handle, std::int64_t& size) override;
  Error closeFile(Handle handle) override;
  Error renameFile(std::string_view from, std::string_view to) override;
  Error deleteFile(std::string_view path) override;
  Error getAttributes(std::string_view path, std::uint8_t& attr) override;
  Error setAttributes(std::string_view path, std::uint8_t attr) override;
  void protectDirectory(std::string_view directory) override;
  Error findFirst(std::string_view pattern, std::uint8_t attrMask, FindRecord& search,
                  DirEntry& entry) override;
  Error findNext(FindRecord& search, DirEntry& entry) override;
  Error findFirstDirectory(std::string_view pattern, FindRecord& search, DirEntry& entry) override;
  char currentDrive() override;
  Error currentDirectory(char drive, ShortString& directory) override;
  Date getDate() override;
  Time getTime() override;
  CommandLine readCommandLine(int argc, const char* const* argv) override;
  ShortString environmentValue(std::string_view name) override;
  ShortString findProgram(std::string_view name) override;
  ShortString programPath() override;
  Error execProgram(std::string_view program, std::string_view tail, ChildOutput output,
                    int* exitCode) override;
  VideoVector getVideoVector() override;
  void setVideoVector(VideoVector handler) override;
  void setTextColor(std::uint8_t colour) override;
  void writeText(std::string_view text) override;
  void writeLine(std::string_view text) override;
  void writeErrorLine(std::string_view text) override;
  Error lockDirectory(std::string_view directory) override;
  Error checkDirectory(std::string_view directory, bool forWriting) override;
  bool sameDirectory(std::string_view a, std::string_view b) override;
  Error setAsideUntilExit(std::string_view name, std::string_view aside) override;
  void removeOnExit(std::string_view path) override;
  Error createPendingFile(std::string_view path, Handle& handle, PendingKind& kind) override;
  Error commitPendingFile() override;
  void onProgramEnd(void (*stop)()) override;
  void installBreakHandlers() override;

 protected:
  void endProgram(int code) override;
};

}  // namespace korvo::dos::host
