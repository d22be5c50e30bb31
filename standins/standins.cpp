#include "standins/standins.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <strings.h>

#include "standins/archive_reading.h"
#include "standins/description.h"
#include "host/host_path.h"

namespace korvo::packers {

namespace {

// The tails of Korvo's dispatch and EXE probe, one row per DOS archiver.
constexpr StandIn kStandIns[] = {
    {"PKUNZIP", {}, 0, TailLayout::kNameThenDirectory, ArchiveReader::kZip},
    {"LHA", {"e", "-f"}, 2, TailLayout::kDirectoryThenName, ArchiveReader::kLha},
    {"ARJ", {"e"}, 1, TailLayout::kDirectoryThenName, ArchiveReader::kArjTool},
    {"ARCE", {}, 0, TailLayout::kNameThenDirectory, ArchiveReader::kArcTool},
    {"RAR", {"x", "-c-", "-bw"}, 3, TailLayout::kNameThenDirectory, ArchiveReader::kRar},
    {"ZOO", {"x:"}, 1, TailLayout::kNameOnly, ArchiveReader::kZooTool},
    {"PAK", {"e"}, 1, TailLayout::kDirectoryJoinedName, ArchiveReader::kPakTool},
};

constexpr double kDefaultTimeoutSeconds = 30.0;

bool sameText(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

bool isDescriptionName(std::string_view name) { return sameText(name, kDescriptionName); }

bool isSeparator(char c) { return c == '\\' || c == '/' || c == ':'; }

void printHelp(const StandIn& standIn) {
  std::printf(
      "%.*s: Korvo's stand-in for the DOS archiver of that name.\n"
      "Takes FILE_ID.DIZ out of the archive named in the command tail that Korvo\n"
      "hands the DOS program, and writes it (at most 64 KiB, only the root-level\n"
      "regular file) into the directory the tail names, or the current directory.\n"
      "It prints nothing; the exit code is 0 when FILE_ID.DIZ was written.\n"
      "KORVO_PACKER_TIMEOUT: seconds a host archiver may run (default 30).\n",
      static_cast<int>(standIn.name.size()), standIn.name.data());
}

double hostToolTimeout() {
  if (const char* text = std::getenv("KORVO_PACKER_TIMEOUT")) {
    char* end = nullptr;
    const double seconds = std::strtod(text, &end);
    if (end != text && *end == '\0' && seconds > 0) return seconds;
  }
  return kDefaultTimeoutSeconds;
}

// The host path of a DOS path from the tail; an empty directory is ".". Korvo
// hands the tail over in UTF-8, so it goes back to code page 437 first.
bool hostPathFor(std::string_view argument, std::string& hostPath) {
  if (argument.empty()) {
    hostPath = ".";
    return true;
  }
  const ShortString dosPath = dos::dosTextOf(argument);
  return dos::hostPathOf(dosPath.view(), hostPath) == dos::kOk && !hostPath.empty();
}

}  // namespace

const StandIn* findStandIn(std::string_view name) {
  for (const StandIn& standIn : kStandIns)
    if (sameText(standIn.name, name)) return &standIn;
  return nullptr;
}

bool parseTail(const StandIn& standIn, int argc, const char* const* argv, Request& request) {
  const std::size_t count = argc > 1 ? static_cast<std::size_t>(argc - 1) : 0;
  const char* const* args = argv + 1;
  if (count < standIn.leadCount + 2) return false;
  for (std::size_t i = 0; i < standIn.leadCount; ++i)
    if (!sameText(args[i], standIn.lead[i])) return false;
  request.archive = args[standIn.leadCount];
  request.directory.clear();
  const char* const* rest = args + standIn.leadCount + 1;
  const std::size_t restCount = count - standIn.leadCount - 1;
  switch (standIn.layout) {
    case TailLayout::kNameThenDirectory:
      if (restCount > 2 || !isDescriptionName(rest[0])) return false;
      if (restCount == 2) request.directory = rest[1];
      return true;
    case TailLayout::kDirectoryThenName:
      if (restCount > 2 || !isDescriptionName(rest[restCount - 1])) return false;
      if (restCount == 2) request.directory = rest[0];
      return true;
    case TailLayout::kDirectoryJoinedName: {
      if (restCount != 1) return false;
      const std::string_view joined = rest[0];
      std::size_t nameAt = joined.size();
      while (nameAt > 0 && !isSeparator(joined[nameAt - 1])) --nameAt;
      if (!isDescriptionName(joined.substr(nameAt))) return false;
      request.directory = joined.substr(0, nameAt);
      return true;
    }
    case TailLayout::kNameOnly:
      return restCount == 1 && isDescriptionName(rest[0]);
  }
  return false;
}

int runStandIn(const StandIn& standIn, int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--help") {
      printHelp(standIn);
      return 0;
    }
  }
  Request request;
  if (!parseTail(standIn, argc, argv, request)) return 2;
  std::string archivePath, directoryPath;
  if (!hostPathFor(request.archive, archivePath) || !hostPathFor(request.directory, directoryPath))
    return 3;

  // O_NONBLOCK: a FIFO under an archive's name must not stop the run at the open.
  const int archiveFd = open(archivePath.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (archiveFd < 0) return 3;
  struct stat archiveStat;
  if (fstat(archiveFd, &archiveStat) != 0 || !S_ISREG(archiveStat.st_mode)) {
    close(archiveFd);
    return 3;
  }
  const int directoryFd = open(directoryPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directoryFd < 0) {
    close(archiveFd);
    return 3;
  }

  std::string description;
  bool found = false;
  switch (standIn.reader) {
    case ArchiveReader::kZip:
    case ArchiveReader::kLha:
    case ArchiveReader::kRar:
      found = readWithLibarchive(standIn.reader, archiveFd, description);
      break;
    case ArchiveReader::kArjTool:
    case ArchiveReader::kArcTool:
    case ArchiveReader::kZooTool:
    case ArchiveReader::kPakTool:
      found = readWithHostTool(standIn.reader, archiveFd, archivePath, hostToolTimeout(),
                               description);
      break;
  }
  close(archiveFd);
  const bool written = found && writeDescription(directoryFd, description);
  close(directoryFd);
  return written ? 0 : 1;
}

}  // namespace korvo::packers
