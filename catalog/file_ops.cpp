/*
 * Wraps the DOS file calls so that an absent file is an ordinary result, while errors that would
 * spoil the list end the run. Names are cut to the length limit before they are used. The copy
 * builds on the opening test, and the path functions share one splitter and return upper-cased
 * text.
 */
#include "catalog/file_ops.h"

#include <array>

#include "base/path_parts.h"
#include "base/text.h"
#include "catalog/run_end.h"
#include "dos/dos.h"

namespace korvo {
namespace {

std::string_view cut(std::string_view name) { return name.substr(0, kMaxPathLength); }

// Views that own no text; the extension may still carry its dot.
struct CutParts {
  std::string_view dir, name, ext;
};

// The path's first 79 bytes split, each part then cut on its own: what the
// name loses does not move on.
CutParts cutParts(std::string_view path) {
  const PathParts parts = splitPath(cut(path), PathForm::kDos);
  const NameParts name = splitName(parts.name);
  // Four bytes leave room for the dot and three characters: "LONGFILENAME.TEXT" gives "LONGFILE"
  // and ".TEX".
  return {parts.directory.substr(0, kMaxDirLength), name.stem.substr(0, 8),
          name.extension.substr(0, 4)};
}

void closeOrEnd(dos::Machine& machine, dos::Handle handle) {
  if (const Error error = machine.closeFile(handle)) endRunWithError(machine, error);
}

}  // namespace

bool openIfExists(dos::Machine& machine, std::string_view name, dos::Handle& handle) {
  name = cut(name);
  // An empty name would be answered with the standard input on DOS.
  if (name.empty()) return false;
  const Error error = machine.openFile(name, handle);
  // A failure of the machine itself must not pass for a missing file.
  endOnMachineFailure(machine, error);
  return error == kOk;
}

bool fileExists(dos::Machine& machine, std::string_view name) {
  dos::Handle handle;
  if (!openIfExists(machine, name, handle)) return false;
  machine.closeFile(handle);
  return true;
}

void forceDelete(dos::Machine& machine, std::string_view name) {
  name = cut(name);
  std::uint8_t attr = 0;
  // Unreadable attributes count as none set; the delete below then reports what is wrong.
  if (machine.getAttributes(name, attr) != kOk) attr = 0;
  if (attr & kAttrReadOnly) machine.setAttributes(name, attr & ~kAttrReadOnly);
  if (const Error error = machine.deleteFile(name)) endRunWithError(machine, error);
}

CopyResult copyFile(dos::Machine& machine, std::string_view source, std::string_view destination,
                    Error* createError) {
  source = cut(source);
  destination = cut(destination);
  dos::Handle in;
  // The source is opened first, so a missing one leaves an existing destination untouched.
  if (!openIfExists(machine, source, in)) return CopyResult::sourceNotOpened;
  dos::Handle out;
  if (const Error error = machine.createFile(destination, out)) {
    machine.closeFile(in);
    endOnMachineFailure(machine, error);
    if (createError != nullptr) *createError = error;
    return CopyResult::destinationNotCreated;
  }
  // A file of 2,500 bytes passes as 1,024, 1,024 and 452; the next read gives 0 and ends the loop.
  std::array<char, 1024> buffer;
  for (;;) {
    std::uint32_t got = 0;
    if (const Error error = machine.readFile(in, buffer.data(), buffer.size(), got)) {
      endRunWithError(machine, error);
    }
    if (got == 0) break;
    std::uint32_t put = 0;
    if (const Error error = machine.writeFile(out, buffer.data(), got, put)) {
      endRunWithError(machine, error);
    }
    // DOS reports a full disk as a successful write of fewer bytes, so the counts have to be
    // compared.
    if (put != got) endRunWithError(machine, kShortWrite);
  }
  closeOrEnd(machine, in);
  // Closing can still fail, and the caller deletes the source once told it was copied.
  closeOrEnd(machine, out);
  return CopyResult::copied;
}

DirString pathDir(std::string_view path) { return upperText(cutParts(path).dir); }

CappedString<8> pathName(std::string_view path) { return upperText(cutParts(path).name); }

CappedString<3> pathExt(std::string_view path) {
  std::string_view ext = cutParts(path).ext;
  if (!ext.empty() && ext.front() == '.') ext.remove_prefix(1);
  return upperText(ext);
}

}  // namespace korvo
