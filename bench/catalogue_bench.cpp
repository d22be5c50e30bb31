// What the catalogue database costs: korvo /SUB over N described ZIPs (in
// directories of 1,000, stand-ins in process) without KORVO_CATALOG, with it
// into a new catalogue, and with it again over the same unchanged area (each
// archive compared with its row, none rewritten), alternately, R rounds after one that warms the caches; the
// median times, their ratios, the ratios of the fastest of each (what is
// left when a busy machine's noise, which only ever adds, is taken out) and
// each run's peak memory, at N and at N/4 to show the memory flat in the
// number of archives.
//
//   catalogue_bench [N [R]]   (default 20000 archives, 3 rounds)
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_support.h"

using namespace korvo::bench;

namespace {

struct Figures {
  double plain = 0, fresh = 0, again = 0;
  double bestPlain = 0, bestFresh = 0, bestAgain = 0;
  long plainKib = 0, freshKib = 0, againKib = 0;
};

Figures measure(const std::string& root, int count, int rounds) {
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(root + "/work");
  for (int i = 0; i < count; ++i) {
    const std::string directory = root + "/files/D" + std::to_string(i / 1000);
    if (i % 1000 == 0) std::filesystem::create_directories(directory);
    writeDescribedZip(directory + "/A" + std::to_string(i % 1000) + ".ZIP", i);
  }
  const std::string db = root + "/catalog.db";
  auto runOnce = [&](bool catalogue, bool fresh) {
    if (fresh) std::filesystem::remove(db);
    Spawn spawn;
    spawn.args = {std::string(KORVO_BIN_DIR) + "/korvo", "FILES\\", "LIST.TXT", "/SUB", "/O"};
    spawn.directory = root;
    spawn.env = korvoEnvironment(root + "/work");
    spawn.env.push_back("KORVO_THREADS=1");
    if (catalogue) spawn.env.push_back("KORVO_CATALOG=" + db);
    spawn.watchPeak = true;
    const RunResult result = runProgram(spawn);
    if (!result.exitedZero()) {
      std::fprintf(stderr, "korvo failed\n");
      std::exit(1);
    }
    return result;
  };
  std::vector<double> plain, fresh, again;
  Figures figures;
  for (int round = 0; round <= rounds; ++round) {
    const RunResult a = runOnce(false, false);
    const RunResult b = runOnce(true, true);
    const RunResult c = runOnce(true, false);
    if (round == 0) continue;  // warms the caches
    plain.push_back(a.seconds);
    fresh.push_back(b.seconds);
    again.push_back(c.seconds);
    figures.plainKib = std::max(figures.plainKib, a.ownPeakKib);
    figures.freshKib = std::max(figures.freshKib, b.ownPeakKib);
    figures.againKib = std::max(figures.againKib, c.ownPeakKib);
  }
  figures.plain = median(plain);
  figures.fresh = median(fresh);
  figures.again = median(again);
  figures.bestPlain = *std::min_element(plain.begin(), plain.end());
  figures.bestFresh = *std::min_element(fresh.begin(), fresh.end());
  figures.bestAgain = *std::min_element(again.begin(), again.end());
  return figures;
}

}  // namespace

int main(int argc, char** argv) {
  const int count = countArgument(argc, argv, 20000);
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  const ScratchTree tree("catalogue_bench");
  const std::string root = tree.root() + "/AREA";
  std::printf("%8s %10s %10s %10s %8s %8s %8s %8s %10s %10s %10s\n", "archives", "plain s",
              "new db s", "again s", "new/pl", "again/pl", "best new", "best agn", "plain KiB",
              "new KiB", "again KiB");
  for (const int n : {count / 4, count}) {
    const Figures f = measure(root, n, rounds);
    std::printf("%8d %10.3f %10.3f %10.3f %8.2f %8.2f %8.2f %8.2f %10ld %10ld %10ld\n", n, f.plain,
                f.fresh, f.again, f.fresh / f.plain, f.again / f.plain, f.bestFresh / f.bestPlain,
                f.bestAgain / f.bestPlain, f.plainKib, f.freshKib, f.againKib);
  }
  return 0;
}
