#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>
#include <strings.h>

#include "standins/archive_reading.h"
#include "standins/description.h"

extern char** environ;

namespace korvo::packers {

namespace {

// The address space a host tool may take: ample for one member of a DOS archive,
// and a bound on tools that expand a whole member in memory before writing it
// (nomarch holds a crunched member of gigabytes that way).
constexpr rlim_t kToolMemory = 256u << 20;
// The most of a listing that is read: the first FILE_ID.DIZ stands in it unless
// thousands of members come before it.
constexpr std::size_t kListingCap = 4u << 20;

// What a listing tells of the archive's first root-level FILE_ID.DIZ, in any case.
struct ListedEntry {
  bool found = false;
  bool regular = false;  // a plain file: no directory, link or device
  std::string name;      // as stored, for a tool that selects by name
  std::string index;     // for a tool that selects by index
  std::uint64_t size = UINT64_MAX;  // UINT64_MAX: not listed
};

using ListingReader = ListedEntry (*)(std::string_view listing);

// The magic that makes a file one of the format's archives, checked on its head.
using MagicCheck = bool (*)(const unsigned char* head, std::size_t size);

// The host tool of each format Korvo's archivers handle and libarchive does not.
// Each is started twice: once to list the archive, where the first root-level
// FILE_ID.DIZ is looked up, and once to write that member to standard output.
// The archive's host path goes after each lead, then the row's own words.
struct HostTool {
  ArchiveReader reader;
  MagicCheck magic;  // nullptr: the tool reads only its own format
  std::vector<const char*> list;
  std::vector<const char*> listAfter;
  ListingReader readListing;
  std::vector<const char*> extract;
  // The member by name (the ListedEntry's name) or by index.
  bool byIndex;
};

bool isDescriptionName(std::string_view name) {
  return name.size() == std::strlen(kDescriptionName) &&
         strncasecmp(name.data(), kDescriptionName, name.size()) == 0;
}

// The complete lines of `text`, one at a time; a last line cut off is left out.
bool nextLine(std::string_view& text, std::string_view& line) {
  const std::size_t end = text.find('\n');
  if (end == std::string_view::npos) return false;
  line = text.substr(0, end);
  text.remove_prefix(end + 1);
  return true;
}

std::uint64_t numberIn(std::string_view text) {
  std::uint64_t value = 0;
  std::size_t at = 0;
  while (at < text.size() && text[at] == ' ') ++at;
  if (at == text.size() || text[at] < '0' || text[at] > '9') return UINT64_MAX;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at)
    value = value * 10 + static_cast<std::uint64_t>(text[at] - '0');
  return value;
}

// 7-Zip's technical listing (l -slt): after a line of dashes, one block of
// "Key = Value" lines per member, each ended by an empty line. ARJ's directories
// show as folders; 7-Zip gives the UNIX special entries of ARJ (links among them)
// no data at all.
ListedEntry readSevenZipListing(std::string_view listing) {
  std::string_view line;
  while (nextLine(listing, line) && line != "----------") {
  }
  ListedEntry block;
  bool folder = false;
  while (nextLine(listing, line)) {
    if (line.empty()) {
      if (isDescriptionName(block.name)) {
        block.found = true;
        block.regular = !folder;
        return block;
      }
      block = ListedEntry();
      folder = false;
    } else if (line.substr(0, 7) == "Path = ") {
      block.name = line.substr(7);
    } else if (line.substr(0, 7) == "Size = ") {
      block.size = numberIn(line.substr(7));
    } else if (line.substr(0, 9) == "Folder = ") {
      folder = line.substr(9) != "-";
    }
  }
  return ListedEntry();
}

// nomarch's listing (-l) of the members matching the pattern: the name, a tab,
// the size. ARC keeps no directories and no links.
ListedEntry readNomarchListing(std::string_view listing) {
  std::string_view line;
  while (nextLine(listing, line)) {
    const std::size_t tab = line.find('\t');
    if (tab == std::string_view::npos) continue;
    std::string_view name = line.substr(0, tab);
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    if (!isDescriptionName(name)) continue;
    ListedEntry entry;
    entry.found = entry.regular = true;
    entry.name = name;
    entry.size = numberIn(line.substr(tab + 1));
    return entry;
  }
  return ListedEntry();
}

// Just enough JSON for lsar's listing (-ja, ASCII): the members of
// "lsarContents", each an object of names and scalar values, read in order.
class JsonReader {
 public:
  explicit JsonReader(std::string_view text) : text_(text) {}

  bool take(char c) {
    skipSpace();
    if (at_ < text_.size() && text_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }

  bool peek(char c) {
    skipSpace();
    return at_ < text_.size() && text_[at_] == c;
  }

  // A string; an escaped character other than plain ASCII becomes 1, which no
  // name compared here contains.
  bool string(std::string& out) {
    out.clear();
    if (!take('"')) return false;
    while (at_ < text_.size()) {
      const char c = text_[at_++];
      if (c == '"') return true;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (at_ >= text_.size()) return false;
      const char escaped = text_[at_++];
      if (escaped == 'u') {
        if (at_ + 4 > text_.size()) return false;
        const unsigned long code = std::strtoul(std::string(text_.substr(at_, 4)).c_str(), nullptr, 16);
        at_ += 4;
        out += code > 0 && code < 0x80 ? static_cast<char>(code) : '\1';
      } else {
        out += escaped == '"' || escaped == '\\' || escaped == '/' ? escaped : '\1';
      }
    }
    return false;
  }

  // A number or literal as its text; a string, object or array skipped whole.
  bool value(std::string& scalar) {
    scalar.clear();
    skipSpace();
    if (at_ >= text_.size()) return false;
    const char c = text_[at_];
    if (c == '"') return string(scalar);
    if (c == '{' || c == '[') return skipNested();
    while (at_ < text_.size() && std::strchr(",}] \t\r\n", text_[at_]) == nullptr)
      scalar += text_[at_++];
    return !scalar.empty();
  }

 private:
  void skipSpace() {
    while (at_ < text_.size() && std::strchr(" \t\r\n", text_[at_]) != nullptr) ++at_;
  }

  bool skipNested() {
    int depth = 0;
    std::string ignored;
    do {
      skipSpace();
      if (at_ >= text_.size()) return false;
      const char c = text_[at_];
      if (c == '"') {
        if (!string(ignored)) return false;
        continue;
      }
      if (c == '{' || c == '[') ++depth;
      if (c == '}' || c == ']') --depth;
      ++at_;
    } while (depth > 0);
    return true;
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

// One member of lsar's listing (`found` set once it is read whole); false at
// the end of the list or where the listing is cut.
bool readLsarMember(JsonReader& json, ListedEntry& entry) {
  entry = ListedEntry();
  if (!json.take('{')) return false;
  bool special = false;
  std::string key, value;
  while (!json.take('}')) {
    if (!json.string(key) || !json.take(':') || !json.value(value)) return false;
    json.take(',');
    if (key == "XADFileName") entry.name = value;
    if (key == "XADIndex") entry.index = value;
    if (key == "XADFileSize") entry.size = numberIn(value);
    if ((key == "XADIsDirectory" || key == "XADIsLink" || key == "XADIsHardLink" ||
         key == "XADIsResourceFork") &&
        value != "0" && value != "false")
      special = true;
    // A mode names the kind of file too: only a regular file, or none, counts.
    if (key == "XADPosixPermissions") {
      const std::uint64_t mode = numberIn(value);
      if (mode == UINT64_MAX || ((mode & 0170000) != 0 && (mode & 0170000) != 0100000))
        special = true;
    }
  }
  json.take(',');
  entry.found = true;
  entry.regular = !special && !entry.index.empty();
  return true;
}

ListedEntry readLsarListing(std::string_view listing) {
  JsonReader json(listing);
  if (!json.take('{')) return ListedEntry();
  std::string key, value;
  while (json.string(key) && json.take(':')) {
    if (key != "lsarContents") {
      if (!json.value(value)) break;
      json.take(',');
      continue;
    }
    if (!json.take('[')) break;
    ListedEntry entry;
    while (readLsarMember(json, entry)) {
      if (!isDescriptionName(entry.name)) continue;
      // unar writes the member of that index alone: no listed size need end it.
      entry.size = UINT64_MAX;
      return entry;
    }
    break;
  }
  return ListedEntry();
}

// ZOO: the archive header's tag FDC4A7DCh at offset 20, after the text.
bool hasZooMagic(const unsigned char* head, std::size_t size) {
  return size >= 24 && head[20] == 0xDC && head[21] == 0xA7 && head[22] == 0xC4 &&
         head[23] == 0xFD;
}

// PAK: the ARC member header, 1Ah and a method of ARC (1 to 9) or PAK (10, 11).
bool hasPakMagic(const unsigned char* head, std::size_t size) {
  return size >= 2 && head[0] == 0x1A && head[1] >= 1 && head[1] <= 11;
}

const HostTool kHostTools[] = {
    // 7-Zip's ARJ reader, also behind an SFX stub: -r- at the root only, -ssc
    // the listed name exactly (members differing in case are left out), -spd
    // takes a "*" in the archive's host name as itself rather than as a
    // wildcard over several archives.
    {ArchiveReader::kArjTool, nullptr,
     {"7zz", "l", "-slt", "-tarj", "-spd", "-bd", "--"}, {}, readSevenZipListing,
     {"7zz", "e", "-so", "-tarj", "-ssc", "-r-", "-spd", "-y", "-bd", "--"}, false},
    // nomarch matches against the names it has turned into lower case, so any
    // case matches, in the listing as in the extraction.
    {ArchiveReader::kArcTool, nullptr, {"nomarch", "-l"}, {"file_id.diz"}, readNomarchListing,
     {"nomarch", "-p"}, false},
    // unar for ZOO and for PAK (ARC with PAK's crunch and distill methods); it
    // reads any format it knows, so the archive must carry the format's magic.
    // -nr keeps it out of nested archives.
    {ArchiveReader::kZooTool, hasZooMagic, {"lsar", "-ja", "-nr"}, {}, readLsarListing,
     {"unar", "-q", "-nr", "-D", "-o", "-", "-i"}, true},
    {ArchiveReader::kPakTool, hasPakMagic, {"lsar", "-ja", "-nr"}, {}, readLsarListing,
     {"unar", "-q", "-nr", "-D", "-o", "-", "-i"}, true},
};

// The running tool's process group, for the signal handlers: a stand-in that is
// ended takes its tool with it.
volatile sig_atomic_t runningGroup = 0;

void endWithTool(int signal) {
  if (runningGroup > 0) kill(-runningGroup, SIGKILL);
  ::signal(signal, SIG_DFL);
  raise(signal);
}

double nowSeconds() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Where the tool's program may be: PATH, then where Debian installs the tools,
// since Korvo's PATH may hold only the stand-ins' directory.
std::vector<std::string> programCandidates(const char* name) {
  std::vector<std::string> candidates;
  const char* path = std::getenv("PATH");
  const std::string_view directories = path != nullptr ? path : "/usr/bin:/bin";
  for (std::size_t from = 0; from <= directories.size();) {
    std::size_t to = directories.find(':', from);
    if (to == std::string_view::npos) to = directories.size();
    const std::string_view directory = directories.substr(from, to - from);
    candidates.push_back((directory.empty() ? std::string(".") : std::string(directory)) + "/" +
                         name);
    from = to + 1;
  }
  candidates.push_back(std::string("/usr/bin/") + name);
  candidates.push_back(std::string("/bin/") + name);
  return candidates;
}

// Starts the tool with standard output into `outputFd`, no input, no error
// output, in a session of its own (no terminal to ask a password on, one
// process group to kill) and under kToolMemory. Everything is prepared before
// the fork: the child calls only what is safe there, up to the exec.
pid_t startTool(const std::vector<char*>& argv, int outputFd) {
  const std::vector<std::string> candidates = programCandidates(argv[0]);
  std::vector<const char*> programs;
  for (const std::string& candidate : candidates) programs.push_back(candidate.c_str());
  const pid_t pid = fork();
  if (pid != 0) return pid;

  setsid();
  struct sigaction byDefault;
  std::memset(&byDefault, 0, sizeof byDefault);
  byDefault.sa_handler = SIG_DFL;
  for (int signal = 1; signal < NSIG; ++signal) sigaction(signal, &byDefault, nullptr);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  const int output = outputFd > 2 ? outputFd : fcntl(outputFd, F_DUPFD_CLOEXEC, 3);
  const int nothingIn = open("/dev/null", O_RDONLY | O_CLOEXEC);
  const int nothingOut = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (output < 0 || nothingIn < 0 || nothingOut < 0 || dup2(nothingIn, 0) < 0 ||
      dup2(output, 1) < 0 || dup2(nothingOut, 2) < 0)
    _exit(127);
  const rlimit memory{kToolMemory, kToolMemory};
  if (setrlimit(RLIMIT_AS, &memory) != 0) _exit(127);
  for (const char* program : programs) execve(program, argv.data(), environ);
  _exit(127);
}

// What one run of a tool gave.
struct ToolOutput {
  std::string bytes;  // at most the cap
  bool cut = false;   // the cap was reached, and the tool killed
  bool endedWell = false;  // it exited with 0 by itself
};

// Runs the tool until it ends, `cap` bytes of its output are read or the
// deadline passes; in the two latter cases the tool is killed at once. False
// when it could not be started or ran out of time.
bool runTool(const std::vector<std::string>& words, double deadline, std::size_t cap,
             ToolOutput& result) {
  std::vector<char*> argv;
  for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  int output[2];
  if (pipe2(output, O_CLOEXEC) != 0) return false;
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) ::signal(signal, endWithTool);
  const pid_t pid = startTool(argv, output[1]);
  close(output[1]);
  if (pid < 0) {
    close(output[0]);
    return false;
  }
  runningGroup = pid;
  // A pidfd tells the end of the tool to poll; without one the wait polls often.
  const int exitFd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));

  result.bytes.resize(cap);
  std::size_t total = 0;
  bool outputEnded = false, exited = false, timedOut = false;
  int status = 0;
  while (!(outputEnded && exited) && total < cap) {
    const double left = deadline - nowSeconds();
    if (left <= 0) {
      timedOut = true;
      break;
    }
    pollfd fds[2];
    nfds_t count = 0;
    if (!outputEnded) fds[count++] = {output[0], POLLIN, 0};
    if (!exited && exitFd >= 0) fds[count++] = {exitFd, POLLIN, 0};
    int waitMs = static_cast<int>(left * 1000) + 1;
    if (!exited && exitFd < 0 && waitMs > 5) waitMs = 5;
    if (poll(fds, count, waitMs) < 0 && errno != EINTR) break;
    if (!outputEnded && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
      const ssize_t got = read(output[0], result.bytes.data() + total, cap - total);
      if (got > 0) {
        total += static_cast<std::size_t>(got);
      } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
        outputEnded = true;
      }
    }
    if (!exited && waitpid(pid, &status, WNOHANG) == pid) exited = true;
  }
  if (!exited) {
    // Enough read, or out of time: the tool goes, with whatever it started.
    kill(-pid, SIGKILL);
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  runningGroup = 0;
  if (exitFd >= 0) close(exitFd);
  close(output[0]);
  result.bytes.resize(total);
  result.cut = total == cap;
  result.endedWell = exited && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return !timedOut;
}

}  // namespace

bool readWithHostTool(ArchiveReader reader, int archiveFd, const std::string& archiveHostPath,
                      double timeoutSeconds, std::string& description) {
  const HostTool* tool = nullptr;
  for (const HostTool& candidate : kHostTools)
    if (candidate.reader == reader) tool = &candidate;
  if (tool == nullptr) return false;
  if (tool->magic != nullptr) {
    unsigned char head[24];
    const ssize_t got = pread(archiveFd, head, sizeof head, 0);
    if (got < 0 || !tool->magic(head, static_cast<std::size_t>(got))) return false;
  }
  // A relative path gets "./" in front, so that a DOS name beginning with "-"
  // cannot pass for an option of the tool.
  const std::string archive =
      archiveHostPath.front() == '/' ? archiveHostPath : "./" + archiveHostPath;
  const double deadline = nowSeconds() + timeoutSeconds;

  std::vector<std::string> list(tool->list.begin(), tool->list.end());
  list.push_back(archive);
  list.insert(list.end(), tool->listAfter.begin(), tool->listAfter.end());
  ToolOutput listing;
  if (!runTool(list, deadline, kListingCap, listing) || !(listing.endedWell || listing.cut))
    return false;
  const ListedEntry entry = tool->readListing(listing.bytes);
  if (!entry.found || !entry.regular) return false;

  std::vector<std::string> extract(tool->extract.begin(), tool->extract.end());
  extract.push_back(archive);
  extract.push_back(tool->byIndex ? entry.index : entry.name);
  ToolOutput member;
  if (!runTool(extract, deadline, kDescriptionCap, member) || !(member.endedWell || member.cut))
    return false;
  // Members of the same name follow the first one in the output: its listed
  // size ends it.
  description = std::move(member.bytes);
  if (entry.size < description.size()) description.resize(entry.size);
  // The tools end well with no output when nothing matched.
  return !description.empty();
}

}  // namespace korvo::packers
