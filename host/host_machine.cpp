#include "host/host_machine.h"

#include "host/services.h"

namespace korvo::dos::host {

Error HostMachine::openFile(std::string_view path, Handle& handle) {
  return dos::openFile(path, handle);
}
Error HostMachine::createFile(std::string_view path, Handle& handle) {
  return dos::createFile(path, handle);
}
Error HostMachine::readFile(Handle handle, void* buffer, std::uint32_t count, std::uint32_t& done) {
  return dos::readFile(handle, buffer, count, done);
}
Error HostMachine::writeFile(Handle handle, const void* buffer, std::uint32_t count,
                             std::uint32_t& done) {
  return dos::writeFile(handle, buffer, count, done);
}
Error HostMachine::seekFile(Handle handle, std::int64_t position) {
  return dos::seekFile(handle, position);
}
Error HostMachine::seekEnd(Handle handle, std::int64_t& position) {
  return dos::seekEnd(handle, position);
}
Error HostMachine::fileSize(Handle handle, std::int64_t& size) {
  return dos::fileSize(handle, size);
}
Error HostMachine::closeFile(Handle handle) { return dos::closeFile(handle); }
Error HostMachine::renameFile(std::string_view from, std::string_view to) {
  return dos::renameFile(from, to);
}
Error HostMachine::deleteFile(std::string_view path) { return dos::deleteFile(path); }
Error HostMachine::getAttributes(std::string_view path, std::uint8_t& attr) {
  return dos::getAttributes(path, attr);
}
Error HostMachine::setAttributes(std::string_view path, std::uint8_t attr) {
  return dos::setAttributes(path, attr);
}
void HostMachine::protectDirectory(std::string_view directory) { dos::protectDirectory(directory); }
Error HostMachine::findFirst(std::string_view pattern, std::uint8_t attrMask, FindRecord& search,
                             DirEntry& entry) {
  return dos::findFirst(pattern, attrMask, search, entry);
}
Error HostMachine::findNext(FindRecord& search, DirEntry& entry) {
  return dos::findNext(search, entry);
}
Error HostMachine::findFirstDirectory(std::string_view pattern, FindRecord& search,
                                      DirEntry& entry) {
  return dos::findFirstDirectory(pattern, search, entry);
}
char HostMachine::currentDrive() { return dos::currentDrive(); }
Error HostMachine::currentDirectory(char drive, ShortString& directory) {
  return dos::currentDirectory(drive, directory);
}
Date HostMachine::getDate() { return dos::getDate(); }
Time HostMachine::getTime() { return dos::getTime(); }
CommandLine HostMachine::readCommandLine(int argc, const char* const* argv) {
  return dos::readCommandLine(argc, argv);
}
ShortString HostMachine::environmentValue(std::string_view name) {
  return dos::environmentValue(name);
}
ShortString HostMachine::findProgram(std::string_view name) { return dos::findProgram(name); }
ShortString HostMachine::programPath() { return dos::programPath(); }
Error HostMachine::execProgram(std::string_view program, std::string_view tail, ChildOutput output,
                               int* exitCode) {
  return dos::execProgram(program, tail, output, exitCode);
}
VideoVector HostMachine::getVideoVector() { return dos::getVideoVector(); }
void HostMachine::setVideoVector(VideoVector handler) { dos::setVideoVector(handler); }
void HostMachine::setTextColor(std::uint8_t colour) { dos::setTextColor(colour); }
void HostMachine::writeText(std::string_view text) { dos::writeText(text); }
void HostMachine::writeLine(std::string_view text) { dos::writeLine(text); }
void HostMachine::writeErrorLine(std::string_view text) { dos::writeErrorLine(text); }
Error HostMachine::lockDirectory(std::string_view directory) {
  return dos::lockDirectory(directory);
}
Error HostMachine::checkDirectory(std::string_view directory, bool forWriting) {
  return dos::checkDirectory(directory, forWriting);
}
bool HostMachine::sameDirectory(std::string_view a, std::string_view b) {
  return dos::sameDirectory(a, b);
}
Error HostMachine::setAsideUntilExit(std::string_view name, std::string_view aside) {
  return dos::setAsideUntilExit(name, aside);
}
void HostMachine::removeOnExit(std::string_view path) { dos::removeOnExit(path); }
Error HostMachine::createPendingFile(std::string_view path, Handle& handle, PendingKind& kind) {
  return dos::createPendingFile(path, handle, kind);
}
Error HostMachine::commitPendingFile() { return dos::commitPendingFile(); }
void HostMachine::endProgram(int code) { dos::exitProgram(code); }
void HostMachine::onProgramEnd(void (*stop)()) { dos::onProgramEnd(stop); }
void HostMachine::installBreakHandlers() { dos::installBreakHandlers(); }

}  // namespace korvo::dos::host
