#include "host/held_overlay.h"

#include "host/held_file.h"
#include "host/host.h"

namespace korvo::dos::host {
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

// The held file `path` names, resolved into `resolved`; false when none is,
// and at once while nothing is held.
bool heldAt(std::string_view path, ResolvedPath& resolved) {
  return anyHeld() && resolveFile(path, resolved) == kOk && isHeld(resolved);
}

}  // namespace

Error HeldFileOverlay::openFile(std::string_view path, Handle& handle) {
  ResolvedPath& resolved = scratch();
  if (heldAt(path, resolved)) {
    serviceBreak();
    // A second open at once is the host file's to serve.
    if (!heldIsOpen(resolved)) {
      handle = openHeld(resolved);
      return kOk;
    }
    writeOutHeld(resolved);
  }
  return below_.openFile(path, handle);
}

Error HeldFileOverlay::createFile(std::string_view path, Handle& handle) {
  if (anyHeld()) {
    ResolvedPath& resolved = scratch();
    if (resolveFile(path, resolved) == kOk) {
      // Created over: the file on disk is emptied with the host's own rules.
      if (isHeld(resolved)) {
        writeOutHeld(resolved);
      } else if (createHeld(resolved, path, handle)) {
        serviceBreak();
        return kOk;  // the copy of a held description, in memory as well
      }
    }
  }
  return below_.createFile(path, handle);
}

Error HeldFileOverlay::readFile(Handle handle, void* buffer, std::uint32_t count,
                                std::uint32_t& done) {
  if (isHeldHandle(handle)) return readHeld(handle, buffer, count, done);
  return below_.readFile(handle, buffer, count, done);
}

Error HeldFileOverlay::writeFile(Handle handle, const void* buffer, std::uint32_t count,
                                 std::uint32_t& done) {
  if (isHeldHandle(handle)) {
    serviceBreak();
    return writeHeld(handle, buffer, count, done);
  }
  return below_.writeFile(handle, buffer, count, done);
}

Error HeldFileOverlay::seekFile(Handle handle, std::int64_t position) {
  if (isHeldHandle(handle)) return seekHeld(handle, position);
  return below_.seekFile(handle, position);
}

Error HeldFileOverlay::seekEnd(Handle handle, std::int64_t& position) {
  if (isHeldHandle(handle)) {
    position = heldSize(handle);
    return seekHeld(handle, position);
  }
  return below_.seekEnd(handle, position);
}

Error HeldFileOverlay::fileSize(Handle handle, std::int64_t& size) {
  if (isHeldHandle(handle)) {
    size = heldSize(handle);
    return kOk;
  }
  return below_.fileSize(handle, size);
}

Error HeldFileOverlay::closeFile(Handle handle) {
  if (isHeldHandle(handle)) {
    closeHeld(handle);
    return kOk;
  }
  return below_.closeFile(handle);
}

Error HeldFileOverlay::renameFile(std::string_view from, std::string_view to) {
  if (anyHeld()) {
    ResolvedPath& source = scratch();
    ResolvedPath& target = scratch2();
    if (resolveFile(from, source) == kOk && resolveFile(to, target) == kOk) {
      if (isHeld(target)) {
        serviceBreak();
        return kAccessDenied;
      }
      // A rename moves a file on disk: the held one goes there first.
      if (isHeld(source)) writeOutHeld(source);
    }
  }
  return below_.renameFile(from, to);
}

Error HeldFileOverlay::deleteFile(std::string_view path) {
  ResolvedPath& resolved = scratch();
  if (heldAt(path, resolved)) {
    serviceBreak();
    dropHeld(resolved);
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
  if (heldAt(path, resolved)) writeOutHeld(resolved);
  return below_.setAttributes(path, attr);
}

Error HeldFileOverlay::findFirst(std::string_view pattern, std::uint8_t attrMask,
                                 FindRecord& search, DirEntry& entry) {
  // A listing shows what is on disk: a held file is put there first.
  writeOutHeld();
  return below_.findFirst(pattern, attrMask, search, entry);
}

Error HeldFileOverlay::findFirstDirectory(std::string_view pattern, FindRecord& search,
                                          DirEntry& entry) {
  writeOutHeld();
  return below_.findFirstDirectory(pattern, search, entry);
}

Error HeldFileOverlay::execProgram(std::string_view program, std::string_view tail,
                                   ChildOutput output, int* exitCode) {
  // The child sees the disk: a file held in memory is written out first.
  if (!program.empty()) writeOutHeld();
  return below_.execProgram(program, tail, output, exitCode);
}

}  // namespace korvo::dos::host
