#include "host/held_overlay.h"

#include "host/held_file.h"
#include "host/host.h"
#include "host/host_path.h"

namespace korvo::host {

using namespace korvo::dos;

namespace {

// One resolution buffer per thread, reused by every call.
ResolvedPath& scratch() {
  thread_local ResolvedPath resolved;
  return resolved;
}
ResolvedPath& scratch2() {
  thread_local ResolvedPath resolved;
  return resolved;
}

}  // namespace

HeldFileOverlay::HeldFileOverlay(HostMachine& below)
    : below_(below), previous_(exchangeProcessOverlay(this)) {}

HeldFileOverlay::~HeldFileOverlay() {
  if (processOverlay() == this) exchangeProcessOverlay(previous_);
}

Error HeldFileOverlay::resolveForHeld(std::string_view path, ResolvedPath& resolved) {
  CappedString<12> upper;
  // The held file is the work directory's: nothing on disk to ask.
  if (below_.paths().protectedCandidate(path, upper, resolved) && held_.heldNameIs(upper.view()))
    return kOk;
  return below_.resolveFile(path, resolved);
}

bool HeldFileOverlay::heldAt(std::string_view path, ResolvedPath& resolved) {
  return held_.any() && resolveForHeld(path, resolved) == kOk && held_.isHeld(resolved);
}

HeldFiles::Place HeldFileOverlay::placeOf(const ResolvedPath& resolved) const {
  return HeldFiles::Place{below_.paths().inProtected(resolved), below_.paths().protectedFd()};
}

bool HeldFileOverlay::holdExtracted(std::string_view dosPath, std::string_view bytes) {
  thread_local ResolvedPath resolved;
  CappedString<12> upper;
  const bool heldThere = below_.paths().protectedCandidate(dosPath, upper, resolved) &&
                         held_.heldNameIs(upper.view());
  if (!heldThere && below_.paths().resolve(dosPath, resolved) != kOk) return false;
  return held_.hold(resolved, dosPath, bytes, placeOf(resolved));
}

void HeldFileOverlay::protectDirectory(std::string_view directory) {
  // Held files are written out while the old directory's descriptor stands.
  held_.workDirectoryChanged();
  below_.protectDirectory(directory);
}

Error HeldFileOverlay::openFile(std::string_view path, Handle& handle) {
  ResolvedPath& resolved = scratch();
  if (heldAt(path, resolved)) {
    serviceBreak();
    // A second open at once is the host file's to serve.
    if (!held_.isOpen(resolved)) {
      handle = held_.open(resolved);
      return kOk;
    }
    held_.writeOut(resolved);
  }
  return below_.openFile(path, handle);
}

Error HeldFileOverlay::createFile(std::string_view path, Handle& handle) {
  if (held_.any()) {
    ResolvedPath& resolved = scratch();
    if (resolveForHeld(path, resolved) == kOk) {
      // Created over: the file on disk is emptied with the host's own rules.
      if (held_.isHeld(resolved)) {
        held_.writeOut(resolved);
      } else if (held_.create(resolved, path, placeOf(resolved), handle)) {
        serviceBreak();
        return kOk;  // the copy of a held description, in memory as well
      }
    }
  }
  return below_.createFile(path, handle);
}

Error HeldFileOverlay::readFile(Handle handle, void* buffer, std::uint32_t count,
                                std::uint32_t& done) {
  if (held_.isHeldHandle(handle)) return held_.read(handle, buffer, count, done);
  return below_.readFile(handle, buffer, count, done);
}

Error HeldFileOverlay::writeFile(Handle handle, const void* buffer, std::uint32_t count,
                                 std::uint32_t& done) {
  if (held_.isHeldHandle(handle)) {
    serviceBreak();
    return held_.write(handle, buffer, count, done);
  }
  return below_.writeFile(handle, buffer, count, done);
}

Error HeldFileOverlay::seekFile(Handle handle, std::int64_t position) {
  if (held_.isHeldHandle(handle)) return held_.seek(handle, position);
  return below_.seekFile(handle, position);
}

Error HeldFileOverlay::seekEnd(Handle handle, std::int64_t& position) {
  if (held_.isHeldHandle(handle)) {
    position = held_.size(handle);
    return held_.seek(handle, position);
  }
  return below_.seekEnd(handle, position);
}

Error HeldFileOverlay::fileSize(Handle handle, std::int64_t& size) {
  if (held_.isHeldHandle(handle)) {
    size = held_.size(handle);
    return kOk;
  }
  return below_.fileSize(handle, size);
}

Error HeldFileOverlay::closeFile(Handle handle) {
  if (held_.isHeldHandle(handle)) {
    held_.close(handle);
    return kOk;
  }
  return below_.closeFile(handle);
}

Error HeldFileOverlay::renameFile(std::string_view from, std::string_view to) {
  if (held_.any()) {
    ResolvedPath& source = scratch();
    ResolvedPath& target = scratch2();
    if (resolveForHeld(from, source) == kOk && resolveForHeld(to, target) == kOk) {
      if (held_.isHeld(target)) {
        serviceBreak();
        return kAccessDenied;
      }
      // A rename moves a file on disk: the held one goes there first.
      if (held_.isHeld(source)) held_.writeOut(source);
    }
  }
  return below_.renameFile(from, to);
}

Error HeldFileOverlay::deleteFile(std::string_view path) {
  ResolvedPath& resolved = scratch();
  if (heldAt(path, resolved)) {
    serviceBreak();
    held_.drop(resolved);
    return kOk;
  }
  return below_.deleteFile(path);
}

Error HeldFileOverlay::getAttributes(std::string_view path, std::uint8_t& attr) {
  ResolvedPath& resolved = scratch();
  if (heldAt(path, resolved)) {
    serviceBreak();
    // A regular file its owner may write.
    attr = resolved.host[resolved.nameStart] == '.' ? kAttrArchive | kAttrHidden : kAttrArchive;
    return kOk;
  }
  return below_.getAttributes(path, attr);
}

Error HeldFileOverlay::setAttributes(std::string_view path, std::uint8_t attr) {
  // Attributes are the host file's: the held one goes to disk first.
  ResolvedPath& resolved = scratch();
  if (heldAt(path, resolved)) held_.writeOut(resolved);
  return below_.setAttributes(path, attr);
}

Error HeldFileOverlay::findFirst(std::string_view pattern, std::uint8_t attrMask,
                                 FindRecord& search, DirEntry& entry) {
  // A listing shows what is on disk: a held file is put there first.
  held_.writeOutAll();
  return below_.findFirst(pattern, attrMask, search, entry);
}

Error HeldFileOverlay::findFirstDirectory(std::string_view pattern, FindRecord& search,
                                          DirEntry& entry) {
  held_.writeOutAll();
  return below_.findFirstDirectory(pattern, search, entry);
}

Error HeldFileOverlay::execProgram(std::string_view program, std::string_view tail,
                                   ChildOutput output, int* exitCode) {
  // The child sees the disk: a file held in memory is written out first.
  if (!program.empty()) held_.writeOutAll();
  return below_.execProgram(program, tail, output, exitCode);
}

}  // namespace korvo::host
