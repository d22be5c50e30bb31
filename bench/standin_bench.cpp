// PKUNZIP.EXE against the host's unzip, side by side: N ZIP archives, each with a
// FILE_ID.DIZ among other members, and the time per archive of each program
// extracting FILE_ID.DIZ, measured alternately in one run, and their ratio.
//
//   standin_bench [N]   (default 500)
#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_support.h"
#include "host/host_path.h"


namespace {

using korvo::bench::median;
using korvo::bench::nowSeconds;
using korvo::bench::writeZipArchive;

// Seconds from the start of `args` to its end (the program found on PATH when
// not given with its path), output on the null device, as Korvo starts its
// archivers: the benches' one way of starting a program.
double timeRun(std::vector<std::string> args, int& status) {
  if (args[0].find('/') == std::string::npos) args[0] = korvo::bench::onPath(args[0]);
  korvo::bench::Spawn spawn;
  spawn.args = std::move(args);
  const korvo::bench::RunResult result = korvo::bench::runProgram(spawn);
  status = result.status;
  return result.seconds;
}

double mean(const std::vector<double>& values) {
  double sum = 0;
  for (double v : values) sum += v;
  return sum / static_cast<double>(values.size());
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 500;
  const std::string standIn = std::string(KORVO_BIN_DIR) + "/PKUNZIP.EXE";
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") +
                        "/korvo-standin-bench-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) return 2;
  const std::string root = pattern;
  const std::string archives = root + "/files", outStandIn = root + "/standin",
                    outUnzip = root + "/unzip";
  for (const std::string& dir : {archives, outStandIn, outUnzip}) mkdir(dir.c_str(), 0755);
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "/G%05d.ZIP", i);
    names.push_back(archives + name);
    writeZipArchive(names.back(), i);
  }
  // Korvo hands the stand-in DOS paths, which it resolves back to host paths.
  const std::string workDos = std::string(korvo::host::dosPathOf(outStandIn + "/").view());

  std::vector<double> standInTimes, unzipTimes;
  int failures = 0;
  for (int round = -1; round < count; ++round) {  // round -1 warms the caches
    const std::string& archive = names[static_cast<std::size_t>(std::max(round, 0))];
    const std::string archiveDos = std::string(korvo::host::dosPathOf(archive).view());
    int status = 0;
    const double s = timeRun({standIn, archiveDos, "FILE_ID.DIZ", workDos}, status);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++failures;
    const double u = timeRun(
        {"unzip", "-o", "-qq", "-C", "-j", archive, "FILE_ID.DIZ", "-d", outUnzip}, status);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++failures;
    if (round < 0) continue;
    standInTimes.push_back(s);
    unzipTimes.push_back(u);
  }
  std::error_code ignored;
  const bool same = std::filesystem::file_size(outStandIn + "/FILE_ID.DIZ", ignored) ==
                    std::filesystem::file_size(outUnzip + "/FILE_ID.DIZ", ignored);
  std::filesystem::remove_all(root, ignored);

  std::printf("%d archives, time per archive (mean / median):\n", count);
  std::printf("  PKUNZIP.EXE stand-in  %.3f / %.3f ms\n", mean(standInTimes) * 1e3,
              median(standInTimes) * 1e3);
  std::printf("  unzip -o -qq -C -j    %.3f / %.3f ms\n", mean(unzipTimes) * 1e3,
              median(unzipTimes) * 1e3);
  std::printf("  ratio stand-in/unzip  %.2f (mean) %.2f (median)\n",
              mean(standInTimes) / mean(unzipTimes), median(standInTimes) / median(unzipTimes));
  if (failures != 0 || !same) {
    std::printf("  %d runs failed%s\n", failures, same ? "" : ", outputs differ");
    return 1;
  }
  return 0;
}
