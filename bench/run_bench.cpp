// A whole run against the bare loop, side by side: korvo with /SUB over a tree
// of N ZIP archives (the stand-ins on PATH), against a loop that starts the
// host's unzip once per archive for the same extraction into the same work
// directory: the same number of processes. Five rounds, alternately; the
// median of each, per archive, and their ratio, in wall time and in CPU time
// (user and system, the children included), which a busy machine disturbs less.
//
// The corpus directories are dated back an hour, as in a collection that lies
// for a while; "fresh" as second argument runs on the tree as just made.
//
//   run_bench [N [fresh]]   (default 2000)
#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_support.h"

using namespace korvo::bench;

int main(int argc, char** argv) {
  const int count = countArgument(argc, argv, 2000);
  const bool fresh = argc > 2 && std::string(argv[2]) == "fresh";
  ScratchTree tree("korvo-run-bench");
  // A few file areas, archive names in upper and in lower case as they come.
  const std::vector<std::string> areas = {"files/games", "files/util", "files/text",
                                          "files/misc/old"};
  std::vector<std::string> dirs;
  for (const std::string& area : areas) dirs.push_back(tree.directory(area));
  std::vector<std::string> archives;
  for (int i = 0; i < count; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, i % 2 == 0 ? "/G%05d.ZIP" : "/g%05d.zip", i);
    archives.push_back(dirs[static_cast<std::size_t>(i) % dirs.size()] + name);
    writeZipArchive(archives.back(), i);
  }
  const std::string work = tree.directory("work"), here = tree.directory("here");
  if (!fresh) ageTree(tree.root() + "/files");

  Spawn korvo;
  korvo.args = {std::string(KORVO_BIN_DIR) + "/korvo", tree.root() + "/files/", "LIST.LST",
                "/SUB", "/O"};
  korvo.directory = here;
  korvo.env = korvoEnvironment(work);
  const std::string unzip = onPath("unzip");
  std::vector<Spawn> loop(archives.size());
  for (std::size_t i = 0; i < archives.size(); ++i) {
    loop[i].args = {unzip, "-o", "-qq", "-C", "-j", archives[i], "FILE_ID.DIZ", "-d", work};
  }

  std::vector<double> korvoTimes, loopTimes, korvoCpu, loopCpu;
  int failures = 0;
  for (int round = -1; round < 5; ++round) {  // round -1 warms the caches
    // Korvo moves a description it finds in the work directory aside for good,
    // and stops when the moved-aside name is taken: each run starts clean.
    for (const char* left : {"/FILE_ID.DIZ", "/FILE_ID.DI$"}) unlink((work + left).c_str());
    const RunResult run = runProgram(korvo);
    if (!run.exitedZero()) {
      ++failures;
      std::fprintf(stderr, "korvo: status %d\n", run.status);
    }
    double loopSeconds = 0, loopCpuSeconds = 0;
    for (const Spawn& one : loop) {
      const RunResult single = runProgram(one);
      if (!single.exitedZero()) ++failures;
      loopSeconds += single.seconds;
      loopCpuSeconds += single.cpuSeconds;
    }
    if (round < 0) continue;
    korvoTimes.push_back(run.seconds);
    loopTimes.push_back(loopSeconds);
    korvoCpu.push_back(run.cpuSeconds);
    loopCpu.push_back(loopCpuSeconds);
  }
  const std::size_t listed = countOf(here + "/LIST.LST", " - a shareware game");

  const double k = median(korvoTimes), l = median(loopTimes);
  const double kc = median(korvoCpu), lc = median(loopCpu);
  std::printf("%d ZIP archives in %zu directories%s, median of 5 rounds, per archive:\n",
              count, areas.size(), fresh ? " (just made)" : "");
  std::printf("                                  wall         CPU\n");
  std::printf("  korvo /SUB with the stand-ins  %7.3f ms  %7.3f ms\n", k * 1e3 / count,
              kc * 1e3 / count);
  std::printf("  unzip once per archive         %7.3f ms  %7.3f ms\n", l * 1e3 / count,
              lc * 1e3 / count);
  std::printf("  ratio korvo/loop               %7.3f     %7.3f\n", k / l, kc / lc);
  if (failures != 0 || listed != static_cast<std::size_t>(count)) {
    std::printf("  %d runs failed, %zu of %d archives listed\n", failures, listed, count);
    return 1;
  }
  return 0;
}
