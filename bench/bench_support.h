// What the benchmarks share: a clock, a scratch tree, archives made with
// libarchive, and programs started directly with posix_spawn and waited for.
#pragma once

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

#include "support/run_program.h"

namespace korvo::bench {

inline double nowSeconds() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

inline int countArgument(int argc, char** argv, int fallback) {
  return argc > 1 ? std::max(1, std::atoi(argv[1])) : fallback;
}

// A fresh directory under TMPDIR (else /tmp), removed by the destructor. Its
// name is an 8.3 name in capitals ("K1A2B3C4"), which Korvo finds without
// listing the parent: /tmp changes all the time on a busy machine, and every
// change would have the name cache list it again, a cost of the machine, not
// of Korvo. `name` goes into a README.TXT inside.
class ScratchTree {
 public:
  explicit ScratchTree(const char* name) {
    const char* tmp = std::getenv("TMPDIR");
    const std::string parent = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    unsigned seed = static_cast<unsigned>(getpid()) * 2654435761u ^ static_cast<unsigned>(now.tv_nsec);
    for (int attempt = 0; attempt < 100 && root_.empty(); ++attempt, seed = seed * 1103515245u + 12345u) {
      char leaf[16];
      std::snprintf(leaf, sizeof leaf, "/K%07X", seed & 0xFFFFFFFu);
      if (mkdir((parent + leaf).c_str(), 0700) == 0) root_ = parent + leaf;
    }
    if (root_.empty()) {
      std::perror("mkdir");
      std::exit(2);
    }
    if (std::FILE* readme = std::fopen((root_ + "/README.TXT").c_str(), "w")) {
      std::fprintf(readme, "%s\n", name);
      std::fclose(readme);
    }
  }
  ~ScratchTree() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  ScratchTree(const ScratchTree&) = delete;
  ScratchTree& operator=(const ScratchTree&) = delete;

  const std::string& root() const { return root_; }
  // Makes `relative` (and its parents) below the root; its full path.
  std::string directory(const std::string& relative) const {
    const std::string path = root_ + "/" + relative;
    std::filesystem::create_directories(path);
    return path;
  }

 private:
  std::string root_;
};

// A deflated ZIP of the members, named and in this order.
inline void writeZip(const std::string& path,
                     const std::vector<std::pair<const char*, std::string>>& members) {
  archive* a = archive_write_new();
  archive_write_set_format_zip(a);
  if (archive_write_open_filename(a, path.c_str()) != ARCHIVE_OK) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    std::exit(2);
  }
  for (const auto& [name, data] : members) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, name);
    archive_entry_set_filetype(entry, AE_IFREG);
    archive_entry_set_perm(entry, 0644);
    archive_entry_set_size(entry, static_cast<la_int64_t>(data.size()));
    archive_entry_set_mtime(entry, 834840000, 0);
    archive_write_header(a, entry);
    archive_write_data(a, data.data(), data.size());
    archive_entry_free(entry);
  }
  archive_write_free(a);
}

// A program's bytes of `size`, different for every `number`.
inline std::string programBytes(int number, std::size_t size) {
  std::string program(size, '\0');
  unsigned seed = static_cast<unsigned>(number) * 2654435761u + 1;
  for (char& c : program) {
    seed = seed * 1103515245u + 12345u;
    c = static_cast<char>((seed >> 16) & 0x3F);
  }
  return program;
}

// A description whose first line holds `number` and ends in " - a shareware
// game" (what a bench counts in the list), and `lines` more.
inline std::string gameDescription(int number, int lines, const char* padding) {
  std::string description = "GAME " + std::to_string(number) + " - a shareware game\r\n";
  for (int line = 0; line < lines; ++line)
    description += "Line " + std::to_string(line) + " of the description, " + padding + ".\r\n";
  return description;
}

// A BBS-like ZIP archive: FILE_ID.DIZ among a program and a text, deflated.
// `small` leaves the program and the text short, for corpora of many archives.
inline void writeZipArchive(const std::string& path, int number, bool small = false) {
  std::string readme;
  for (int line = 0; line < (small ? 5 : 200); ++line)
    readme += "Read me, line " + std::to_string(line) + ".\r\n";
  writeZip(path, {{"GAME.EXE", programBytes(number, small ? 400 : 40000)},
                  {"FILE_ID.DIZ", gameDescription(number, 8, "padded out a bit")},
                  {"README.TXT", readme}});
}

// A ZIP of two deflated members: FILE_ID.DIZ of a few hundred bytes, and a
// program of 2 KB.
inline void writeDescribedZip(const std::string& path, int number) {
  writeZip(path, {{"FILE_ID.DIZ", gameDescription(number, 5, "padded out")},
                  {"GAME.EXE", programBytes(number, 2048)}});
}

// `bytes` as the file at `path`.
inline void writeBytes(const std::string& path, const std::string& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    std::exit(2);
  }
  std::fclose(f);
}

// The whole file at `path`; empty when it cannot be read.
inline std::string readBytes(const std::string& path) {
  std::string text;
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    char buffer[65536];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) text.append(buffer, n);
    std::fclose(f);
  }
  return text;
}

// A plain file of a few bytes.
inline void writeSmallFile(const std::string& path) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0 || write(fd, "text\r\n", 6) != 6) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    std::exit(2);
  }
  close(fd);
}

// The corpus was made a moment ago; BBS archives lie for years. Its directories
// are dated back an hour, so that a directory listing is as trustworthy to Korvo
// as in a collection that was not just copied.
inline void ageTree(const std::string& root) {
  const timespec old[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
  for (const auto& item : std::filesystem::recursive_directory_iterator(root)) {
    if (item.is_directory()) utimensat(AT_FDCWD, item.path().c_str(), old, 0);
  }
  utimensat(AT_FDCWD, root.c_str(), old, 0);
  // Dating back is a change too: a listing is trusted a moment after it.
  usleep(200'000);
}

// Drops the page cache's copy of every file's data under `root` (its inodes
// stay cached), so that the next read of them waits for the disk as a run
// over an area not read for a while does. Needs no privileges.
inline void evictTree(const std::string& root) {
  // Pages not yet written back cannot be dropped: the corpus is new.
  if (const int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); fd >= 0) {
    syncfs(fd);
    close(fd);
  }
  for (const auto& item : std::filesystem::recursive_directory_iterator(root)) {
    if (!item.is_regular_file()) continue;
    const int fd = open(item.path().c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    close(fd);
  }
}

struct RunResult {
  double seconds = 0;
  int status = 0;
  double cpuSeconds = 0;  // user and system time of the child and the children it waited for
  long maxRssKib = 0;     // peak resident memory of the child or of a child it waited for
  long ownPeakKib = 0;    // with Spawn::watchPeak: the child's own peak (VmHWM)
  bool exitedZero() const { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }
};

struct Spawn {
  std::vector<std::string> args;  // args[0] is the program's host path
  std::string directory;          // working directory of the child; empty: ours
  std::vector<std::string> env;   // NAME=value; empty: our environment
  std::string output = "/dev/null";  // standard output and error
  bool watchPeak = false;  // read the child's own VmHWM every few milliseconds
};

// Starts the program through the tests' runner (tests/support/run_program):
// directly, standard input on the null device, our environment when `env` is
// empty, else exactly `env`; waits and times it.
inline RunResult runProgram(const Spawn& spawn) {
  korvo::testing::ProgramRun run;
  run.program = spawn.args.at(0);
  run.args.assign(spawn.args.begin() + 1, spawn.args.end());
  run.directory = spawn.directory;
  run.inheritEnvironment = spawn.env.empty();
  for (const std::string& item : spawn.env) {
    const std::size_t equals = item.find('=');
    run.env[item.substr(0, equals)] = equals == std::string::npos ? "" : item.substr(equals + 1);
  }
  run.outputFile = spawn.output;
  run.watchPeak = spawn.watchPeak;
  const korvo::testing::ProgramResult result = korvo::testing::runProgram(run);
  if (result.err.rfind("spawn failed", 0) == 0) {
    std::fprintf(stderr, "cannot start %s\n", spawn.args[0].c_str());
    std::exit(2);
  }
  RunResult out;
  out.seconds = result.seconds;
  out.status = result.status;
  out.cpuSeconds = result.cpuSeconds;
  out.maxRssKib = result.maxRssKib;
  out.ownPeakKib = result.ownPeakKib;
  return out;
}

// The host path of `program` on PATH, for starting it without a search.
inline std::string onPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  std::size_t pos = 0;
  while (pos <= dirs.size()) {
    std::size_t end = dirs.find(':', pos);
    if (end == std::string::npos) end = dirs.size();
    const std::string candidate = dirs.substr(pos, end - pos) + "/" + program;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    pos = end + 1;
  }
  std::fprintf(stderr, "%s is not on PATH\n", program.c_str());
  std::exit(2);
}

// Korvo's environment: the stand-ins beside it first on PATH, TEMP the work directory.
inline std::vector<std::string> korvoEnvironment(const std::string& workDir) {
  const char* path = std::getenv("PATH");
  return {"PATH=" + std::string(KORVO_BIN_DIR) + ":" + (path != nullptr ? path : "/usr/bin:/bin"),
          "TEMP=" + workDir, "HOME=/", "LANG=C.UTF-8"};
}

inline double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

inline std::size_t countOf(const std::string& path, const std::string& needle) {
  const std::string text = readBytes(path);
  std::size_t count = 0;
  for (std::size_t at = text.find(needle); at != std::string::npos;
       at = text.find(needle, at + needle.size()))
    ++count;
  return count;
}

}  // namespace korvo::bench
