#include "catalog/file_ops.h"

#include <array>

#include "dos/dos.h"
#include "catalog/run_end.h"
#include "base/text.h"

namespace korvo {
namespace {

std::string_view cut(std::string_view name) { return name.substr(0, kMaxPathLength); }

struct PathParts {
  std::string_view dir, name, ext;
};

PathParts splitPath(std::string_view path) {
  path = cut(path);
  const std::size_t sep = path.find_last_of("\\:");
  PathParts parts;
  const std::size_t restStart = sep == std::string_view::npos ? 0 : sep + 1;
  parts.dir = path.substr(0, restStart);
  const std::string_view rest = path.substr(restStart);
  const std::size_t dot = rest.find('.');
  parts.name = rest.substr(0, dot);
  parts.ext = dot == std::string_view::npos ? std::string_view() : rest.substr(dot);
  // Each part is cut on its own; what the name loses does not move on.
  parts.dir = parts.dir.substr(0, kMaxDirLength);
  parts.name = parts.name.substr(0, 8);
  parts.ext = parts.ext.substr(0, 4);
  return parts;
}

void closeOrEnd(dos::Handle handle) {
  if (const dos::Error error = dos::closeFile(handle)) endRunWithError(error);
}

}  // namespace

bool openIfExists(std::string_view name, dos::Handle& handle) {
  name = cut(name);
  // An empty name would be answered with the standard input on DOS.
  if (name.empty()) return false;
  const dos::Error error = dos::openFile(name, handle);
  endOnMachineFailure(error);
  return error == dos::kOk;
}

bool fileExists(std::string_view name) {
  dos::Handle handle;
  if (!openIfExists(name, handle)) return false;
  dos::closeFile(handle);
  return true;
}

void forceDelete(std::string_view name) {
  name = cut(name);
  std::uint8_t attr = 0;
  if (dos::getAttributes(name, attr) != dos::kOk) attr = 0;
  if (attr & dos::kAttrReadOnly) dos::setAttributes(name, attr & ~dos::kAttrReadOnly);
  if (const dos::Error error = dos::deleteFile(name)) endRunWithError(error);
}

CopyResult copyFile(std::string_view source, std::string_view destination,
                    dos::Error* createError) {
  source = cut(source);
  destination = cut(destination);
  dos::Handle in;
  if (!openIfExists(source, in)) return CopyResult::sourceNotOpened;
  dos::Handle out;
  if (const dos::Error error = dos::createFile(destination, out)) {
    dos::closeFile(in);
    endOnMachineFailure(error);
    if (createError != nullptr) *createError = error;
    return CopyResult::destinationNotCreated;
  }
  std::array<char, 1024> buffer;
  for (;;) {
    std::uint32_t got = 0;
    if (const dos::Error error = dos::readFile(in, buffer.data(), buffer.size(), got)) {
      endRunWithError(error);
    }
    if (got == 0) break;
    std::uint32_t put = 0;
    if (const dos::Error error = dos::writeFile(out, buffer.data(), got, put)) {
      endRunWithError(error);
    }
    if (put != got) endRunWithError(kShortWrite);
  }
  closeOrEnd(in);
  closeOrEnd(out);
  return CopyResult::copied;
}

DirString pathDir(std::string_view path) { return upperText(splitPath(path).dir); }

CappedString<8> pathName(std::string_view path) { return upperText(splitPath(path).name); }

CappedString<3> pathExt(std::string_view path) {
  std::string_view ext = splitPath(path).ext;
  if (!ext.empty() && ext.front() == '.') ext.remove_prefix(1);
  return upperText(ext);
}

}  // namespace korvo
