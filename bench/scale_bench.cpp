// How Korvo's run grows with the collection: the time per file of korvo /SUB
// at N and at 10 N files, in two shapes, side by side in one run:
//   - one directory holding all the files,
//   - a tree 8 levels deep, two subdirectories to a level (255 directories),
//     the files spread evenly over them.
// The files are TXT files, which start no archiver, so that what grows is
// Korvo's own work: the walk, the names of the directories, the resolution of
// the work directory's description for every file. Linear growth shows as the
// same time per file at both sizes.
//
// Then long names: Z ZIPs in one directory under long names ("Long Archive
// Name 00001.zip", which Korvo sees as LONGAR~1.ZIP and so on, up to ~Z
// aliases in one directory) against Z ZIPs under 8.3 names in directories of
// 1,000, korvo /SUB with its stand-ins in process, the two runs alternately;
// the time per archive and their ratio.
//
//   scale_bench [N [Z [R]]]   (default 10000: 10,000 and 100,000 files; Z 20000;
//                              R 3 rounds of the long names, after one that warms the caches;
//                              R 1: one round, no warming)
#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_support.h"

using namespace korvo::bench;

namespace {

// The directories of a binary tree `levels` deep below "files".
std::vector<std::string> treeDirectories(int levels) {
  std::vector<std::string> dirs = {"files"};
  for (std::size_t at = 0; at < dirs.size(); ++at) {
    if (static_cast<int>(std::count(dirs[at].begin(), dirs[at].end(), '/')) + 1 >= levels)
      continue;
    for (const char* side : {"/left", "/right"}) dirs.push_back(dirs[at] + side);
  }
  return dirs;
}

// Seconds of korvo /SUB over `count` files spread over `shape` (paths below the root).
double timeRun(int count, const std::vector<std::string>& shape) {
  ScratchTree tree("korvo-scale-bench");
  std::vector<std::string> dirs;
  for (const std::string& dir : shape) dirs.push_back(tree.directory(dir));
  for (int i = 0; i < count; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, i % 2 == 0 ? "/R%06d.TXT" : "/r%06d.txt", i);
    writeSmallFile(dirs[static_cast<std::size_t>(i) % dirs.size()] + name);
  }
  const std::string work = tree.directory("work"), here = tree.directory("here");
  ageTree(tree.root());
  Spawn korvo;
  korvo.args = {std::string(KORVO_BIN_DIR) + "/korvo", tree.root() + "/files/", "LIST.LST",
                "/SUB", "/O"};
  korvo.directory = here;
  korvo.env = korvoEnvironment(work);
  std::vector<double> times;
  for (int round = 0; round < 3; ++round) {
    const RunResult run = runProgram(korvo);
    if (!run.exitedZero()) {
      std::fprintf(stderr, "korvo over %d files failed\n", count);
      std::exit(1);
    }
    times.push_back(run.seconds);
  }
  return median(times);
}

// Korvo over Z ZIPs under long names in one directory, against Z under 8.3
// names in directories of 1,000: seconds per archive, medians of `rounds`.
void longNames(int count, int rounds) {
  ScratchTree tree("korvo-scale-bench-long-names");
  const std::string longDir = tree.directory("long/files");
  std::vector<std::string> shortDirs;
  for (int i = 0; i < count; ++i) {
    char name[48];
    std::snprintf(name, sizeof name, "/Long Archive Name %05d.zip", i + 1);
    writeDescribedZip(longDir + name, i);
    if (i % 1000 == 0) {
      std::snprintf(name, sizeof name, "short/files/AREA%03d", i / 1000 + 1);
      shortDirs.push_back(tree.directory(name));
    }
    std::snprintf(name, sizeof name, "/G%06d.ZIP", i);
    writeDescribedZip(shortDirs.back() + name, i);
  }
  const std::string work = tree.directory("work"), here = tree.directory("here");
  ageTree(tree.root());
  Spawn longRun;
  longRun.args = {std::string(KORVO_BIN_DIR) + "/korvo", longDir + "/", "LONG.LST", "/SUB", "/O"};
  longRun.directory = here;
  longRun.env = korvoEnvironment(work);
  Spawn shortRun = longRun;
  shortRun.args[1] = tree.root() + "/short/files/";
  shortRun.args[2] = "SHORT.LST";
  std::vector<double> longTimes, shortTimes;
  for (int round = rounds > 1 ? -1 : 0; round < rounds; ++round) {  // round -1 warms the caches
    for (auto [spawn, times] : {std::pair{&longRun, &longTimes}, std::pair{&shortRun, &shortTimes}}) {
      for (const char* left : {"/FILE_ID.DIZ", "/FILE_ID.DI$"}) unlink((work + left).c_str());
      const RunResult run = runProgram(*spawn);
      if (!run.exitedZero()) {
        std::fprintf(stderr, "korvo over %s failed\n", spawn->args[1].c_str());
        std::exit(1);
      }
      if (round >= 0) times->push_back(run.seconds);
    }
  }
  for (const char* list : {"/LONG.LST", "/SHORT.LST"}) {
    const std::size_t listed = countOf(here + list, " - a shareware game");
    if (listed != static_cast<std::size_t>(count)) {
      std::fprintf(stderr, "%s: %zu of %d descriptions listed\n", list, listed, count);
      std::exit(1);
    }
  }
  const double perLong = median(longTimes) / count, perShort = median(shortTimes) / count;
  std::printf("korvo /SUB over %d ZIPs, stand-ins in process, median of %d runs, per archive:\n",
              count, rounds);
  std::printf("  one directory, long names  %7.2f us\n", perLong * 1e6);
  std::printf("  %2zu directories, 8.3 names %7.2f us   long/8.3 %.3f (target <= 1.10)\n",
              shortDirs.size(), perShort * 1e6, perLong / perShort);
}

}  // namespace

int main(int argc, char** argv) {
  const int count = countArgument(argc, argv, 10000);
  const std::vector<std::string> single = {"files"};
  const std::vector<std::string> deep = treeDirectories(8);
  std::printf("korvo /SUB over TXT files, median of 3 runs, time per file:\n");
  std::fflush(stdout);
  for (const auto& [label, shape] : {std::pair{"one directory", &single},
                                     std::pair{"8 levels, 255 directories", &deep}}) {
    const double small = timeRun(count, *shape), large = timeRun(10 * count, *shape);
    const double perSmall = small / count, perLarge = large / (10.0 * count);
    std::printf("  %-26s %7d files %7.2f us   %7d files %7.2f us   growth %.2f\n", label,
                count, perSmall * 1e6, 10 * count, perLarge * 1e6, perLarge / perSmall);
    std::fflush(stdout);
  }
  longNames(argc > 2 ? std::max(1, std::atoi(argv[2])) : 20000,
            argc > 3 ? std::max(1, std::atoi(argv[3])) : 3);
  return 0;
}
