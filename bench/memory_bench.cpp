// Korvo's memory, side by side at two sizes of collection.
//
// 1. Peak resident memory of a korvo /SUB run over N and 10 N small ZIP
//    archives, 500 to a directory (so 10 N has ten times the directories), the
//    stand-ins on PATH: korvo's own (VmHWM, read while it runs), and ru_maxrss
//    of wait4, which is the largest of korvo and the archivers it started.
// 2. Heap allocations per archive in the walk, the description capture and
//    the entry writer: walkDirectory in this process over N and 2 N files
//    named *.ZIP in four directories, each "extracted" by a program starter
//    that writes a FILE_ID.DIZ into the work directory as an archiver would.
//    Every operator new and malloc is counted; the difference of the two
//    walks divided by N is what each further archive costs. A small walk
//    before them sets up what is made once per run.
//
//   memory_bench [N [alloc]]   (default 2000; "alloc": part 2 only)

#include <atomic>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "app/run.h"
#include "bench/bench_support.h"
#include "catalog/progress_screen.h"
#include "catalog/walk.h"
#include "dos/dos.h"
#include "host/host_machine.h"
#include "host/host_path.h"
#include "video/video.h"

namespace {

// The host machine the catalogue runs on here, one for the whole bench.
korvo::host::HostMachine machine;

std::atomic<long> allocations{0};

}  // namespace

// Counting hooks: C++ allocations, and malloc for what the C library allocates
// on Korvo's behalf (opendir, for one).
extern "C" void* __libc_malloc(std::size_t);
extern "C" void* __libc_calloc(std::size_t, std::size_t);
extern "C" void* __libc_realloc(void*, std::size_t);
extern "C" void __libc_free(void*);
extern "C" void* malloc(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_malloc(size);
}
extern "C" void* calloc(std::size_t count, std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_calloc(count, size);
}
extern "C" void* realloc(void* block, std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_realloc(block, size);
}
extern "C" void free(void* block) { __libc_free(block); }
void* operator new(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* block = __libc_malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}
void operator delete(void* block) noexcept { __libc_free(block); }
void operator delete(void* block, std::size_t) noexcept { __libc_free(block); }

using namespace korvo;
using namespace korvo::bench;

namespace {

// An archiver that always finds a description: it writes FILE_ID.DIZ into the
// work directory, with host calls only, so that it counts no allocation itself.
class DescriptionWriter final : public ProgramStarter {
 public:
  explicit DescriptionWriter(std::string target) : target_(std::move(target)) {}
  Error start(std::string_view, std::string_view, dos::ChildOutput) override {
    static const char text[] = "A GAME - the shareware game of the year\r\nTwo lines.\r\n";
    const int fd = open(target_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
      if (write(fd, text, sizeof text - 1) < 0) std::perror("write");
      close(fd);
    }
    return kOk;
  }

 private:
  std::string target_;
};

// Allocations of one walk over `count` *.ZIP files in four directories.
long allocationsOfWalk(int count, const char* name) {
  ScratchTree tree(name);
  for (int i = 0; i < count; ++i) {
    char file[48];
    std::snprintf(file, sizeof file, "files/area%d/%s%05d.ZIP", i % 4, i % 2 == 0 ? "G" : "g", i);
    if (i < 4) tree.directory("files/area" + std::to_string(i));
    writeSmallFile(tree.root() + "/" + file);
  }
  const std::string work = tree.directory("work");
  ageTree(tree.root());
  // The run's parts as run control composes them.
  DescriptionWriter starter(work + "/FILE_ID.DIZ");
  auto extraction = std::make_unique<ExtractionContext>(machine, host::dosPathOf(work + "/"), false,
                                                        false, starter);
  extraction->packers.entry(dos::Packer::pkunzip) = "C:\\BIN\\PKUNZIP.EXE";
  auto capture = std::make_unique<DescriptionCapture>(ShortString(), false);
  video::Vga vga;  // no display attached: the screen is drawn unshown
  ProgressScreen screen;
  RunTotals totals;
  openProgressScreen(screen, vga);
  const ShortString listName = host::dosPathOf(tree.root() + "/LIST.LST");
  dos::Handle handle = -1;
  if (machine.createFile(listName.view(), handle) != kOk) std::exit(2);
  auto list = std::make_unique<ListFile>(machine, handle, buildColorsAndLines(false), true);
  ListingVisitor visitor(screen, *extraction, *capture, totals, *list);
  const ShortString top = host::dosPathOf(tree.root() + "/files/");
  const long before = allocations.load();
  walkDirectory(machine, top.view(), "*.*", true, visitor);
  const long after = allocations.load();
  machine.closeFile(handle);
  closeProgressScreen(screen);
  if (totals.archiveCount != count) {
    std::fprintf(stderr, "%d of %d archives listed\n", totals.archiveCount, count);
    std::exit(1);
  }
  return after - before;
}

struct Peaks {
  long own = 0, withArchivers = 0;
};

Peaks peakOfRun(int count) {
  ScratchTree tree("korvo-memory-bench");
  for (int i = 0; i < count; ++i) {
    const std::string dir = "files/area" + std::to_string(i / 500);
    if (i % 500 == 0) tree.directory(dir);
    char name[32];
    std::snprintf(name, sizeof name, i % 2 == 0 ? "/G%05d.ZIP" : "/g%05d.zip", i);
    writeZipArchive(tree.root() + "/" + dir + name, i, true);
  }
  const std::string work = tree.directory("work"), here = tree.directory("here");
  ageTree(tree.root());
  Spawn korvo;
  korvo.args = {std::string(KORVO_BIN_DIR) + "/korvo", tree.root() + "/files/", "LIST.LST", "/SUB",
                "/O"};
  korvo.directory = here;
  korvo.env = korvoEnvironment(work);
  korvo.watchPeak = true;
  const RunResult run = runProgram(korvo);
  const std::size_t listed = countOf(here + "/LIST.LST", " - a shareware game");
  if (!run.exitedZero() || listed != static_cast<std::size_t>(count)) {
    std::fprintf(stderr, "korvo run over %d archives failed (%zu listed)\n", count, listed);
    std::exit(1);
  }
  return {run.ownPeakKib, run.maxRssKib};
}

}  // namespace

int main(int argc, char** argv) {
  const int count = countArgument(argc, argv, 2000);
  const bool allocationsOnly = argc > 2 && std::string(argv[2]) == "alloc";

  if (!allocationsOnly) {
    const Peaks small = peakOfRun(count), large = peakOfRun(10 * count);
    std::printf("peak resident memory, korvo /SUB over ZIP archives, 500 to a directory:\n");
    std::printf("                   korvo itself   korvo or an archiver (ru_maxrss)\n");
    std::printf("  %6d archives  %7ld KiB    %7ld KiB\n", count, small.own, small.withArchivers);
    std::printf("  %6d archives  %7ld KiB    %7ld KiB\n", 10 * count, large.own,
                large.withArchivers);
    std::printf(
        "  ratio            %7.3f        %7.3f\n",
        static_cast<double>(large.own) / static_cast<double>(small.own),
        static_cast<double>(large.withArchivers) / static_cast<double>(small.withArchivers));
  }

  // A first small walk sets up what is made once per run (the work buffers
  // of the platform layer, the font, the caches' first slots).
  allocationsOfWalk(8, "korvo-alloc-bench-warm-up");
  const long once = allocationsOfWalk(count, "korvo-alloc-bench-a");
  const long twice = allocationsOfWalk(2 * count, "korvo-alloc-bench-b");
  std::printf("heap allocations of walk, capture and entry writer (four directories):\n");
  std::printf("  %6d archives  %8ld\n", count, once);
  std::printf("  %6d archives  %8ld\n", 2 * count, twice);
  std::printf("  per archive      %.3f\n",
              static_cast<double>(twice - once) / static_cast<double>(count));
  return 0;
}
