// The process as DOS hands it to a program: command line, environment, own path.

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>

#include "dos/codepage.h"
#include "host/host.h"
#include "host/host_machine.h"

namespace korvo::host {

using namespace korvo::dos;

namespace {

// A DOS path never holds "/"; a value with "/" and no "\" came from the host.
bool isHostForm(std::string_view value) {
  return value.find('/') != std::string_view::npos && value.find('\\') == std::string_view::npos;
}

bool isPathVariable(std::string_view name) {
  if (name.size() != 4) return false;
  for (std::size_t i = 0; i < 4; ++i) {
    if (upperForNames(static_cast<unsigned char>(name[i])) !=
        static_cast<unsigned char>("PATH"[i]))
      return false;
  }
  return true;
}

}  // namespace

CommandLine HostMachine::readCommandLine(int argc, const char* const* argv) {
  CommandLine line;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument(argv[i]);
    // The search specification and the list name may be typed in host form:
    // such an argument is one path, blanks and all, and an existing directory
    // typed without its final "/" is that directory.
    if (line.parameters.size() < 2 && argument.find('/') != std::string_view::npos) {
      if (line.parameters.size() == 1) line.typedListName = cp437OfUtf8(argument);
      std::string path(argument);
      struct stat info;
      if (line.parameters.empty() && path.back() != '/' && stat(path.c_str(), &info) == 0 &&
          S_ISDIR(info.st_mode))
        path += '/';
      line.parameters.push_back(paths_.dosPathOf(path));
      continue;
    }
    // Anything else is split as the DOS run-time splits its command tail: at
    // every byte up to 20h, so a blank inside an argument splits it as well.
    std::size_t pos = 0;
    while (pos < argument.size()) {
      while (pos < argument.size() && static_cast<unsigned char>(argument[pos]) <= 0x20) ++pos;
      if (pos == argument.size()) break;
      std::size_t end = pos;
      while (end < argument.size() && static_cast<unsigned char>(argument[end]) > 0x20) ++end;
      const std::string_view parameter = argument.substr(pos, end - pos);
      pos = end;
      const std::size_t index = line.parameters.size();
      if (index == 1) line.typedListName = cp437OfUtf8(parameter);
      if (index < 2 && parameter.find('/') != std::string_view::npos) {
        line.parameters.push_back(paths_.dosPathOf(parameter));
      } else {
        line.parameters.push_back(cp437OfUtf8(parameter));
      }
    }
  }
  return line;
}

ShortString HostMachine::environmentValue(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr) return {};
  const std::string_view text(value);
  if (!isHostForm(text)) return cp437OfUtf8(text);
  if (!isPathVariable(name)) return paths_.dosPathOf(text);
  // A host PATH is split at ":"; DOS separates its directories with ";".
  ShortString joined;
  std::size_t pos = 0;
  while (pos <= text.size()) {
    std::size_t end = text.find(':', pos);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view directory = text.substr(pos, end - pos);
    pos = end + 1;
    if (directory.empty()) continue;
    if (!joined.empty()) joined += ';';
    joined += paths_.dosPathOf(directory);
  }
  return joined;
}

bool currentHostDirectory(std::string& out) {
  char buffer[PATH_MAX];
  if (getcwd(buffer, sizeof buffer) == nullptr) return false;
  out.assign(buffer);
  return true;
}

std::string executableHostPath() {
  char buffer[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  return length <= 0 ? std::string() : std::string(buffer, static_cast<std::size_t>(length));
}

ShortString HostMachine::programPath() {
  // Taken once, as DOS hands a program its own path once, at its start; the
  // name it is given is pinned from then on.
  if (!programPath_) {
    const std::string host = executableHostPath();
    programPath_ = host.empty() ? ShortString() : paths_.dosPathOf(host);
  }
  return *programPath_;
}

}  // namespace korvo::host
