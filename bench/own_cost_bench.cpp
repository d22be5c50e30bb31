// Korvo's own cost per file against one process start, side by side: korvo
// /SUB over N files that start no archiver (extension TXT, spread over a few
// directories), and N starts of a program that does nothing (/bin/true). Both
// are measured alternately over five rounds; medians. Korvo's time per file is
// given as a share of one process start, once for the whole run divided by N,
// and once with the cost of a run over no files taken off.
//
//   own_cost_bench [N]   (default 2000)
#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_support.h"

using namespace korvo::bench;

int main(int argc, char** argv) {
  const int count = countArgument(argc, argv, 2000);
  ScratchTree tree("korvo-own-cost-bench");
  const std::vector<std::string> areas = {"files/games", "files/util", "files/text",
                                          "files/misc/old"};
  std::vector<std::string> dirs;
  for (const std::string& area : areas) dirs.push_back(tree.directory(area));
  for (int i = 0; i < count; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, i % 2 == 0 ? "/R%05d.TXT" : "/r%05d.txt", i);
    writeSmallFile(dirs[static_cast<std::size_t>(i) % dirs.size()] + name);
  }
  tree.directory("empty/games");
  tree.directory("empty/misc/old");
  ageTree(tree.root() + "/files");
  ageTree(tree.root() + "/empty");
  const std::string work = tree.directory("work"), here = tree.directory("here");

  Spawn korvo;
  korvo.args = {std::string(KORVO_BIN_DIR) + "/korvo", tree.root() + "/files/", "LIST.LST",
                "/SUB", "/O"};
  korvo.directory = here;
  korvo.env = korvoEnvironment(work);
  Spawn empty = korvo;
  empty.args[1] = tree.root() + "/empty/";
  Spawn nothing;
  nothing.args = {"/bin/true"};

  std::vector<double> korvoTimes, emptyTimes, startTimes;
  int failures = 0;
  for (int round = -1; round < 5; ++round) {  // round -1 warms the caches
    const RunResult run = runProgram(korvo);
    const RunResult bare = runProgram(empty);
    if (!run.exitedZero() || !bare.exitedZero()) ++failures;
    double startSeconds = 0;
    for (int i = 0; i < count; ++i) {
      const RunResult one = runProgram(nothing);
      if (!one.exitedZero()) ++failures;
      startSeconds += one.seconds;
    }
    if (round < 0) continue;
    korvoTimes.push_back(run.seconds);
    emptyTimes.push_back(bare.seconds);
    startTimes.push_back(startSeconds / count);
  }
  const double k = median(korvoTimes), e = median(emptyTimes), s = median(startTimes);
  const double perFile = k / count, marginal = (k - e) / count;
  std::printf("%d TXT files in %zu directories, median of 5 rounds:\n", count, areas.size());
  std::printf("  korvo /SUB over the files      %8.3f ms (over no files: %.3f ms)\n", k * 1e3,
              e * 1e3);
  std::printf("  one start of /bin/true         %8.1f us\n", s * 1e6);
  std::printf("  korvo per file, whole run      %8.2f us = %.2f%% of a process start (target <= 2%%)\n",
              perFile * 1e6, 100 * perFile / s);
  std::printf("  korvo per file, run cost off   %8.2f us = %.2f%% of a process start\n",
              marginal * 1e6, 100 * marginal / s);
  if (failures != 0) {
    std::printf("  %d runs failed\n", failures);
    return 1;
  }
  return 0;
}
