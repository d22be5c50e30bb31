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
//   scale_bench [N]   (default 10000: 10,000 and 100,000 files)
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

}  // namespace

int main(int argc, char** argv) {
  const int count = countArgument(argc, argv, 10000);
  const std::vector<std::string> single = {"files"};
  const std::vector<std::string> deep = treeDirectories(8);
  std::printf("korvo /SUB over TXT files, median of 3 runs, time per file:\n");
  for (const auto& [label, shape] : {std::pair{"one directory", &single},
                                     std::pair{"8 levels, 255 directories", &deep}}) {
    const double small = timeRun(count, *shape), large = timeRun(10 * count, *shape);
    const double perSmall = small / count, perLarge = large / (10.0 * count);
    std::printf("  %-26s %7d files %7.2f us   %7d files %7.2f us   growth %.2f\n", label,
                count, perSmall * 1e6, 10 * count, perLarge * 1e6, perLarge / perSmall);
  }
  return 0;
}
