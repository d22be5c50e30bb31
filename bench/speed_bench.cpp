// Korvo's throughput against the floors, side by side in one run.
//
// The corpus: 20 directories of N ZIPs (default 1,000: 20,000 archives) of 2
// to 5 deflated members, 1 to 50 KB, FILE_ID.DIZ among them at varying
// places; and one directory holding the same archives under long names
// (hard links). The job is "read every archive's FILE_ID.DIZ, write a list".
// Every round runs, in turn:
//   - korvo /SUB over the 20 directories with 1 thread, its default and 8
//     threads (and any counts given with --threads), its stand-ins in process;
//     with --baseline DIR the korvo in DIR as well, run the same ways;
//   - a minimal reader of the central directory with zlib in this process,
//     one thread and 8 threads (the same walk, the list written in order);
//   - the I/O floor: stat + open + read 4 KiB of each archive, 1 and 8 threads;
//   - korvo over the long names and over the 8.3 names, default threads.
// Warm rounds first (the corpus in the page cache), then cold rounds, each run
// after `sync; echo 3 > /proc/sys/vm/drop_caches` (root only: without it the
// cold rounds are skipped, and said so). Medians of the rounds, in µs per
// archive, and the ratios the targets are set in.
//
//   speed_bench [--count N] [--rounds R] [--korvo DIR] [--baseline DIR] [--threads 2,4,12]
//               [--warm-only] [--cold-only] [--cpus N] [--make DIR]
// (--cpus N runs everything, korvo included, on N processors, as on a smaller
// machine; --korvo DIR measures the korvo in DIR instead of this build's; --make DIR
// only makes the corpus in DIR, for a profiler, and keeps it.)
#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "bench/minimal_zip_reader.h"

using namespace korvo::bench;

namespace {

constexpr int kDirectories = 20;
constexpr unsigned kManyThreads = 8;
constexpr const char* kMarker = " - a shareware game";

struct Options {
  int perDirectory = 1000;
  int rounds = 5;
  std::string korvo = KORVO_BIN_DIR;  // the korvo measured, with its stand-ins
  std::string baseline;               // a directory with another korvo and its stand-ins
  std::vector<unsigned> threads;      // more thread counts for korvo
  bool warm = true, cold = true;
  std::string make;  // only make the corpus there, and keep it
  int cpus = 0;      // run everything on the first this many processors (0: all)
};

Options parse(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    if (arg == "--count" && value != nullptr) {
      options.perDirectory = std::max(1, std::atoi(value) / kDirectories);
      ++i;
    } else if (arg == "--rounds" && value != nullptr) {
      options.rounds = std::max(1, std::atoi(value));
      ++i;
    } else if (arg == "--korvo" && value != nullptr) {
      options.korvo = value;
      ++i;
    } else if (arg == "--baseline" && value != nullptr) {
      options.baseline = value;
      ++i;
    } else if (arg == "--threads" && value != nullptr) {
      for (const char* p = value; *p != '\0';) {
        char* end = nullptr;
        const long n = std::strtol(p, &end, 10);
        if (end == p) break;
        if (n >= 1 && n <= 64) options.threads.push_back(static_cast<unsigned>(n));
        p = *end == ',' ? end + 1 : end;
      }
      ++i;
    } else if (arg == "--cpus" && value != nullptr) {
      options.cpus = std::max(1, std::atoi(value));
      ++i;
    } else if (arg == "--make" && value != nullptr) {
      options.make = value;
      ++i;
    } else if (arg == "--warm-only") {
      options.cold = false;
    } else if (arg == "--cold-only") {
      options.warm = false;
    } else {
      std::fprintf(stderr,
                   "usage: speed_bench [--count N] [--rounds R] [--korvo DIR] [--baseline DIR] "
                   "[--threads 2,4,12] [--warm-only] [--cold-only] [--cpus N] [--make DIR]\n");
      std::exit(2);
    }
  }
  return options;
}

// Archive `number`: 2 to 5 members, about `bytes` in all; FILE_ID.DIZ of 6 to
// 13 lines at a place that moves with the number.
void writeCorpusZip(const std::string& path, int number, std::size_t bytes) {
  const int members = 2 + number % 4;
  std::string readme;
  for (int line = 0; line < 10 + number % 30; ++line)
    readme += "Read me, line " + std::to_string(line) + ", of the shareware game.\r\n";
  const std::string description = gameDescription(number, 5 + number % 8, "padded out a bit");
  // The program takes what is left; its bytes pack to about three quarters.
  const std::size_t rest = bytes > 1500 ? bytes - 1000 : 500;
  std::vector<std::pair<const char*, std::string>> list = {
      {"GAME.EXE", programBytes(number, rest * 4 / 3)}};
  if (members >= 3) list.emplace_back("README.TXT", readme);
  if (members >= 4) list.emplace_back("ORDER.FRM", readme.substr(0, readme.size() / 2));
  if (members >= 5) list.emplace_back("GAME.DAT", programBytes(number + 7, 300));
  list.insert(list.begin() + number % static_cast<int>(list.size() + 1),
              {"FILE_ID.DIZ", description});
  writeZip(path, list);
}

struct Corpus {
  std::vector<std::string> dirs;      // the 20 directories of 8.3 names
  std::vector<std::string> archives;  // every archive's path, in walk order
  std::string root, shortRoot, longRoot, work, here;
  int count = 0;
};

// Makes `relative` (and its parents) below `root`; its full path.
std::string directoryBelow(const std::string& root, const std::string& relative) {
  const std::string path = root + "/" + relative;
  std::filesystem::create_directories(path);
  return path;
}

void makeCorpus(const std::string& root, int perDirectory, Corpus& corpus) {
  corpus.root = root;
  corpus.shortRoot = directoryBelow(root, "files");
  corpus.longRoot = directoryBelow(root, "long");
  corpus.count = perDirectory * kDirectories;
  for (int d = 0; d < kDirectories; ++d) {
    char name[32];
    std::snprintf(name, sizeof name, "files/AREA%02d", d + 1);
    corpus.dirs.push_back(directoryBelow(root, name));
  }
  std::vector<std::thread> writers;
  std::atomic<int> next{0};
  for (unsigned t = 0; t < kManyThreads; ++t) {
    writers.emplace_back([&] {
      for (int number; (number = next++) < corpus.count;) {
        char name[48];
        std::snprintf(name, sizeof name, "/G%06d.ZIP", number);
        const std::string path =
            corpus.dirs[static_cast<std::size_t>(number / perDirectory)] + name;
        // 1 to 50 KB, spread evenly.
        const unsigned spread = static_cast<unsigned>(number) * 2654435761u >> 8;
        writeCorpusZip(path, number, 1024 + spread % (49 * 1024));
        std::snprintf(name, sizeof name, "/Long Archive Name %06d.zip", number + 1);
        if (link(path.c_str(), (corpus.longRoot + name).c_str()) != 0) {
          std::perror("link");
          std::exit(2);
        }
      }
    });
  }
  for (std::thread& writer : writers) writer.join();
  // The walk's order: the directories in turn, each as readdir gives it.
  for (const std::string& dir : corpus.dirs) {
    DIR* d = opendir(dir.c_str());
    while (const dirent* item = d != nullptr ? readdir(d) : nullptr)
      if (item->d_name[0] != '.') corpus.archives.push_back(dir + "/" + item->d_name);
    if (d != nullptr) closedir(d);
  }
  corpus.work = directoryBelow(root, "work");
  corpus.here = directoryBelow(root, "here");
  ageTree(corpus.shortRoot);
  ageTree(corpus.longRoot);
}

// The archives' paths as a walk finds them: readdir of each directory.
std::vector<std::string> walk(const std::vector<std::string>& dirs) {
  std::vector<std::string> paths;
  std::string path;
  for (const std::string& dir : dirs) {
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) continue;
    while (const dirent* item = readdir(d)) {
      const std::size_t length = std::strlen(item->d_name);
      if (length < 4 || strcasecmp(item->d_name + length - 4, ".zip") != 0) continue;
      paths.push_back(dir + "/" + item->d_name);
    }
    closedir(d);
  }
  return paths;
}

// `job(index, worker)` for every index below `count` on `threads` threads
// (this one alone for 1), taking indices in order.
template <typename Job>
void onThreads(unsigned threads, std::size_t count, Job job) {
  if (threads <= 1) {
    for (std::size_t i = 0; i < count; ++i) job(i, 0u);
    return;
  }
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t)
    pool.emplace_back([&, t] {
      for (std::size_t i; (i = next++) < count;) job(i, t);
    });
  for (std::thread& thread : pool) thread.join();
}

// The minimal reader's job: the walk, every archive's description, a list
// of path and description in walk order. Seconds; `found` the descriptions.
double minimalRun(const Corpus& corpus, unsigned threads, const std::string& listPath, int& found) {
  const double start = nowSeconds();
  const std::vector<std::string> paths = walk(corpus.dirs);
  std::vector<std::string> descriptions(paths.size());
  std::vector<MinimalZipReader> readers(std::max(1u, threads));
  std::atomic<int> hits{0};
  onThreads(threads, paths.size(), [&](std::size_t i, unsigned t) {
    if (readers[t].read(paths[i].c_str(), descriptions[i])) ++hits;
  });
  std::FILE* list = std::fopen(listPath.c_str(), "wb");
  for (std::size_t i = 0; i < paths.size(); ++i) {
    std::fwrite(paths[i].data(), 1, paths[i].size(), list);
    std::fwrite("\r\n", 1, 2, list);
    std::fwrite(descriptions[i].data(), 1, descriptions[i].size(), list);
    std::fwrite("\r\n", 1, 2, list);
  }
  std::fclose(list);
  found = hits;
  return nowSeconds() - start;
}

// The I/O floor: stat, open, read 4 KiB, close for every archive.
double floorRun(const Corpus& corpus, unsigned threads) {
  const double start = nowSeconds();
  const std::vector<std::string> paths = walk(corpus.dirs);
  onThreads(threads, paths.size(), [&](std::size_t i, unsigned) {
    struct stat info;
    if (stat(paths[i].c_str(), &info) != 0) return;
    const int fd = open(paths[i].c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    char block[4096];
    if (read(fd, block, sizeof block) < 0) std::perror("read");
    close(fd);
  });
  return nowSeconds() - start;
}

bool canDropCaches() { return access("/proc/sys/vm/drop_caches", W_OK) == 0; }

void dropCaches() {
  sync();
  if (std::FILE* f = std::fopen("/proc/sys/vm/drop_caches", "w")) {
    std::fputs("3\n", f);
    std::fclose(f);
  }
}

// One row of the table: a label and its times, warm and cold.
struct Row {
  std::string label;
  std::vector<double> warm, cold;
};

}  // namespace

int main(int argc, char** argv) {
  const Options options = parse(argc, argv);
  Corpus corpus;
  if (!options.make.empty()) {
    makeCorpus(options.make, options.perDirectory, corpus);
    std::printf("%d ZIPs in %s/files and %s/long\n", corpus.count, options.make.c_str(),
                options.make.c_str());
    return 0;
  }
  if (options.cpus > 0) {
    // The bench and every korvo it starts (which inherit it) on the first N
    // processors this process may use.
    cpu_set_t allowed, chosen;
    CPU_ZERO(&chosen);
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
      int taken = 0;
      for (int cpu = 0; cpu < CPU_SETSIZE && taken < options.cpus; ++cpu)
        if (CPU_ISSET(cpu, &allowed)) {
          CPU_SET(cpu, &chosen);
          ++taken;
        }
      sched_setaffinity(0, sizeof chosen, &chosen);
      std::printf("on %d processors\n", taken);
    }
  }
  ScratchTree tree("korvo-speed-bench");
  const double made = nowSeconds();
  makeCorpus(tree.root(), options.perDirectory, corpus);
  std::printf("%d ZIPs of 2 to 5 members, 1 to 50 KB, in %d directories (made in %.1f s)\n",
              corpus.count, kDirectories, nowSeconds() - made);
  const bool cold = options.cold && canDropCaches();
  if (options.cold && !cold)
    std::printf("  no cold rounds: /proc/sys/vm/drop_caches is not writable (root only)\n");
  std::fflush(stdout);

  // The korvos to run: this build's, and the baseline's.
  struct Korvo {
    std::string name, binDir;
  };
  std::vector<Korvo> korvos = {{"korvo", options.korvo}};
  if (!options.baseline.empty()) korvos.push_back({"baseline", options.baseline});
  std::vector<unsigned> counts = {1, 0, kManyThreads};  // 0: the default
  for (unsigned n : options.threads)
    if (std::find(counts.begin(), counts.end(), n) == counts.end()) counts.push_back(n);

  struct KorvoRun {
    Spawn spawn;
    std::string list;
    int expected;
    Row row;
  };
  std::vector<KorvoRun> runs;
  const auto spawnFor = [&](const Korvo& k, const std::string& top, const std::string& list,
                            unsigned threads) {
    Spawn spawn;
    spawn.args = {k.binDir + "/korvo", top + "/", list, "/SUB", "/O"};
    spawn.directory = corpus.here;
    const char* path = std::getenv("PATH");
    spawn.env = {"PATH=" + k.binDir + ":" + (path != nullptr ? path : "/usr/bin:/bin"),
                 "TEMP=" + corpus.work, "HOME=/", "LANG=C.UTF-8"};
    if (threads != 0) spawn.env.push_back("KORVO_THREADS=" + std::to_string(threads));
    return spawn;
  };
  for (const Korvo& k : korvos) {
    for (unsigned threads : counts) {
      const std::string label =
          k.name + ", " +
          (threads == 0 ? std::string("default threads")
                        : std::to_string(threads) + (threads == 1 ? " thread" : " threads"));
      std::string list = k.name.substr(0, 4) + "T" + std::to_string(threads) + ".LST";
      for (char& c : list) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      runs.push_back(
          {spawnFor(k, corpus.shortRoot, list, threads), list, corpus.count, {label, {}, {}}});
    }
  }
  const std::size_t longAt = runs.size();
  for (const Korvo& k : korvos) {
    std::string tag = k.name.substr(0, 4);
    for (char& c : tag) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    runs.push_back({spawnFor(k, corpus.longRoot, tag + "LONG.LST", 0),
                    tag + "LONG.LST",
                    corpus.count,
                    {k.name + ", one directory of long names, default threads", {}, {}}});
  }
  Row minimalOne{"minimal reader, one thread", {}, {}},
      minimalMany{"minimal reader, 8 threads", {}, {}};
  Row floorOne{"stat + open + read 4 KiB, one thread", {}, {}},
      floorMany{"stat + open + read 4 KiB, 8 threads (I/O floor)", {}, {}};

  int failures = 0;
  const auto runKorvo = [&](KorvoRun& run) {
    for (const char* left : {"/FILE_ID.DIZ", "/FILE_ID.DI$"}) unlink((corpus.work + left).c_str());
    const RunResult result = runProgram(run.spawn);
    if (!result.exitedZero()) {
      ++failures;
      std::fprintf(stderr, "%s: status %d\n", run.row.label.c_str(), result.status);
    }
    return result.seconds;
  };
  const auto minimal = [&](unsigned threads) {
    int found = 0;
    const double seconds = minimalRun(
        corpus, threads, corpus.here + "/minimal" + std::to_string(threads) + ".lst", found);
    if (found != corpus.count) {
      ++failures;
      std::fprintf(stderr, "minimal reader: %d of %d descriptions\n", found, corpus.count);
    }
    return seconds;
  };

  // One pass over everything; `coldRound` drops the page cache before each.
  const auto pass = [&](bool coldRound, bool keep) {
    const auto timed = [&](auto&& job) {
      if (coldRound) dropCaches();
      return job();
    };
    const auto put = [&](Row& row, double seconds) {
      if (keep) (coldRound ? row.cold : row.warm).push_back(seconds);
    };
    for (KorvoRun& run : runs) put(run.row, timed([&] { return runKorvo(run); }));
    put(minimalOne, timed([&] { return minimal(1); }));
    put(minimalMany, timed([&] { return minimal(kManyThreads); }));
    put(floorOne, timed([&] { return floorRun(corpus, 1); }));
    put(floorMany, timed([&] { return floorRun(corpus, kManyThreads); }));
  };
  if (options.warm) {
    pass(false, false);  // warms the caches
    for (int round = 0; round < options.rounds; ++round) pass(false, true);
  }
  if (cold)
    for (int round = 0; round < options.rounds; ++round) pass(true, true);

  for (const KorvoRun& run : runs) {
    const std::size_t listed = countOf(corpus.here + "/" + run.list, kMarker);
    if (listed != static_cast<std::size_t>(run.expected)) {
      std::printf("  %s: %zu of %d descriptions listed\n", run.list.c_str(), listed, run.expected);
      if (failures++ == 0) {
        const std::string text = readBytes(corpus.here + "/" + run.list);
        std::fwrite(text.data(), 1, std::min<std::size_t>(text.size(), 2000), stdout);
      }
    }
  }

  const auto us = [&](const std::vector<double>& times) {
    return times.empty() ? 0.0 : median(times) * 1e6 / corpus.count;
  };
  std::printf("median of %d rounds, us per archive:\n", options.rounds);
  std::printf("  %-58s %8s %8s\n", "", "warm", "cold");
  const auto print = [&](const Row& row) {
    std::printf("  %-58s %8.1f %8.1f\n", row.label.c_str(), us(row.warm), us(row.cold));
  };
  for (std::size_t i = 0; i < runs.size(); ++i) print(runs[i].row);
  for (const Row* row : {&minimalOne, &minimalMany, &floorOne, &floorMany}) print(*row);

  const auto ratio = [&](const char* label, const Row& a, const Row& b, const char* target) {
    const auto part = [](const std::vector<double>& x, const std::vector<double>& y) {
      return x.empty() || y.empty() ? 0.0 : median(x) / median(y);
    };
    std::printf("  %-58s %8.2f %8.2f  %s\n", label, part(a.warm, b.warm), part(a.cold, b.cold),
                target);
  };
  std::printf("ratios:\n");
  for (std::size_t k = 0; k < korvos.size(); ++k) {
    const std::size_t base = k * counts.size();
    const Row& one = runs[base].row;
    const Row& byDefault = runs[base + 1].row;
    const Row& many = runs[base + 2].row;
    const std::string name = korvos[k].name;
    ratio((name + " default / minimal 8 threads").c_str(), byDefault, minimalMany,
          "(target: warm <= 3, cold <= 1.3)");
    ratio((name + " 8 threads / minimal 8 threads").c_str(), many, minimalMany, "");
    ratio((name + " 1 thread / minimal 1 thread").c_str(), one, minimalOne, "");
    ratio((name + " default / 1 thread").c_str(), byDefault, one, "");
    ratio((name + " 8 threads / 1 thread").c_str(), many, one, "");
    for (std::size_t c = 3; c < counts.size(); ++c)
      ratio((name + " " + std::to_string(counts[c]) + " threads / default").c_str(),
            runs[base + c].row, byDefault, "");
    ratio((name + " long names / 8.3 names, default threads").c_str(), runs[longAt + k].row,
          byDefault, "(target <= 1.10)");
  }
  if (korvos.size() > 1) {
    for (std::size_t c = 0; c < counts.size(); ++c)
      ratio((runs[c].row.label + " / baseline").c_str(), runs[c].row, runs[counts.size() + c].row,
            "");
  }
  ratio("minimal 8 threads / I/O floor 8 threads", minimalMany, floorMany, "");
  if (failures != 0) {
    std::printf("  %d runs or lists failed\n", failures);
    return 1;
  }
  return 0;
}
