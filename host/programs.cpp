// The search for a program by its DOS name: the current directory, then every
// directory of the host's PATH, and only files the host can run.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>

#include "dos/codepage.h"
#include "host/dosbox.h"
#include "host/host.h"
#include "host/host_machine.h"

namespace korvo::host {

using namespace korvo::dos;

namespace {

// An executable regular file that is an ELF binary or a script with its
// interpreter line. A DOS program (MZ), a text without execute rights, a
// directory or a device of the name is passed over.
bool isHostProgram(const std::string& hostPath) {
  struct stat info;
  if (stat(hostPath.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  if (access(hostPath.c_str(), X_OK) != 0) return false;
  const int fd = open(hostPath.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  // A binary the host runs but Korvo may not read (mode 0111) is still one.
  if (fd < 0) return errno == EACCES;
  char magic[4] = {};
  ssize_t got = -1;
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    do {
      got = read(fd, magic, sizeof magic);
    } while (got < 0 && errno == EINTR);
  }
  close(fd);
  if (got >= 2 && magic[0] == '#' && magic[1] == '!') return true;
  return got == 4 && magic[0] == '\x7F' && magic[1] == 'E' && magic[2] == 'L' && magic[3] == 'F';
}


// A DOS path never holds "/"; a value with "/" and no "\" came from the host.
bool isHostForm(std::string_view value) {
  return value.find('/') != std::string_view::npos && value.find('\\') == std::string_view::npos;
}

}  // namespace

// `dosPath` names a program the host can run, or a DOS program DOSBox runs;
// it fits a ShortString whole.
bool HostMachine::holdsProgram(std::string_view dosPath) {
  if (dosPath.size() > ShortString::kCap) return false;
  ResolvedPath resolved;
  if (paths_.resolve(dosPath, resolved) != kOk || !resolved.found) return false;
  return isHostProgram(resolved.host) || runsUnderDosbox(resolved.host);
}

// Last, Korvo's own stand-ins: lib/korvo beside the bin directory of the
// running korvo (the installed layout), else its own directory (a build tree).
ShortString HostMachine::findOwnStandIn(std::string_view name) {
  std::string directory = executableHostPath();
  if (directory.empty()) return {};
  directory.resize(directory.rfind('/') + 1);
  for (const std::string& place : {directory + "../lib/korvo", directory}) {
    char real[PATH_MAX];
    if (realpath(place.c_str(), real) == nullptr) continue;
    ShortString candidate = paths_.dosPathOf(real);
    if (candidate.empty() || candidate.length() == ShortString::kCap) continue;
    if (candidate.view().back() != '\\') candidate.append('\\');
    candidate.append(name);
    if (candidate.length() < ShortString::kCap && holdsProgram(candidate.view())) return candidate;
  }
  return {};
}

ShortString HostMachine::findProgram(std::string_view name) {
  if (holdsProgram(name)) return ShortString(name);
  if (ShortString found = findOnPath(name); !found.empty()) return found;
  return findOwnStandIn(name);
}

ShortString HostMachine::findOnPath(std::string_view name) {
  // PATH is read here whole: its DOS form (environmentValue) stops at 255
  // bytes, and a program late in a long PATH would never be found.
  const char* value = std::getenv("PATH");
  if (value == nullptr) return {};
  const std::string_view text(value);
  std::string candidate;
  if (isHostForm(text)) {
    // Host directories separated by ":", each in its DOS form.
    std::size_t pos = 0;
    while (pos <= text.size()) {
      std::size_t end = text.find(':', pos);
      if (end == std::string_view::npos) end = text.size();
      const std::string_view directory = text.substr(pos, end - pos);
      pos = end + 1;
      if (directory.empty()) continue;
      // A DOS form of 255 bytes may have been cut: such a directory holds no
      // program that a ShortString could name.
      const ShortString dosDirectory = paths_.dosPathOf(directory);
      candidate.assign(dosDirectory.view());
      if (candidate.empty() || candidate.back() != '\\') candidate += '\\';
      candidate += name;
      if (dosDirectory.length() < ShortString::kCap && holdsProgram(candidate)) {
        return ShortString(candidate);
      }
    }
    return {};
  }
  // A PATH in DOS form: entries separated by ";", taken left to right; an
  // empty one is the root, a bare drive ("D:") gets no "\".
  std::string dosText;
  appendCp437OfUtf8(text, Unmappable::kQuestionMark, dosText);
  std::string_view rest = dosText;
  while (!rest.empty()) {
    const std::size_t semicolon = rest.find(';');
    const std::string_view entry = rest.substr(0, semicolon);
    rest = semicolon == std::string_view::npos ? std::string_view() : rest.substr(semicolon + 1);
    candidate.assign(entry);
    if (entry.empty() || (entry.back() != '\\' && entry.back() != ':')) candidate += '\\';
    candidate += name;
    if (holdsProgram(candidate)) return ShortString(candidate);
  }
  return {};
}

}  // namespace korvo::host
