// Korvo's throughput per archive, side by side in one run.
//
// ZIPs: 20 directories of N archives each (FILE_ID.DIZ of ~300 bytes and a
// program), the job being "read every archive's FILE_ID.DIZ, write a list":
//   - korvo /SUB over the whole tree, its stand-ins in process (as it runs),
//   - bench/zipfile_list.py, Python's zipfile doing the same job,
//   - two hand-written loops in this process, one thread, the same walk and a
//     list of path and description: a minimal central-directory reader with
//     zlib (the floor), and one that calls Korvo's own reader
//     (archives::readZipDescription) on each archive,
//   - korvo over the first directory with KORVO_IN_PROCESS=0 (a stand-in
//     process per archive) and, next to it, in process.
// Other formats: a directory of 2 N copies of one archive per format, korvo
// over each (in process), and over an empty directory for the run's fixed cost;
// next to it the stand-in's reader alone on each copy (open, read, close) in
// this process.
// Every round runs everything once, in turn; medians of the rounds.
//
//   throughput_bench [N [ROUNDS]]   (default 1000: 20,000 ZIPs; 5 rounds)
#include <dirent.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "archives/source.h"
#include "archives/zip.h"
#include "bench/bench_support.h"
#include "bench/minimal_zip_reader.h"
#include "standins/archive_reading.h"
#include "tools/stored_archives.h"

using namespace korvo::bench;

namespace {

// With the default of 1000 archives per directory this makes 20 * 1000 = 20,000 ZIPs, numbered
// through from one directory to the next.
constexpr int kDirectories = 20;
// Counted in each finished ZIP list at the end of main. A list passes only when the count equals
// the number of archives it should cover, so the text has to occur exactly once per description.
constexpr const char* kZipMarker = " - a shareware game";

// Put together byte by byte, so p needs no alignment and the host's byte order does not matter:
// the bytes 34 12 give 0x1234.
std::uint16_t le16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
// The upper half is widened to 32 unsigned bits before the shift. Left as a 16-bit value it would
// be promoted to int, and a half of 0x8000 or more would be shifted into the sign bit.
std::uint32_t le32(const unsigned char* p) {
  return le16(p) | static_cast<std::uint32_t>(le16(p + 2)) << 16;
}
// There is no bounds check here: at + 1 must lie inside s, which the callers see to by testing
// sizes first.
std::uint16_t le16(const std::string& s, std::size_t at) {
  return le16(reinterpret_cast<const unsigned char*>(s.data()) + at);
}

// Korvo's own reader on each archive, as the stand-in calls it.
bool ownReader(const char* path, std::string& description) {
  // Emptied before the open, because handWrittenRun passes the same string for every archive and
  // writes it whatever is returned. Otherwise an archive that fails to open would be listed with
  // its predecessor's description.
  description.clear();
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  korvo::archives::FileSource source(fd);
  // Anything but kFound counts as no description; this loop does not tell a damaged archive from
  // one without the member.
  const bool found = korvo::archives::readZipDescription(source, description) ==
                     korvo::archives::ReadResult::kFound;
  close(fd);
  return found;
}

// The hand-written job: every *.zip of each directory, its path and
// description into the list. Seconds taken.
double handWrittenRun(const std::vector<std::string>& dirs, const std::string& listPath,
                      const std::function<bool(const char*, std::string&)>& read) {
  // The clock runs from before the list is opened until after it is closed, so walking the
  // directories and flushing the buffered output are part of the time, as they are for a whole
  // program.
  const double start = nowSeconds();
  std::FILE* list = std::fopen(listPath.c_str(), "wb");
  std::string path, description;
  for (const std::string& dir : dirs) {
    DIR* d = opendir(dir.c_str());
    // A directory that cannot be opened is passed over silently here; its archives then show up as
    // a shortfall when main counts the markers in the list.
    if (d == nullptr) continue;
    while (const dirent* item = readdir(d)) {
      const std::size_t length = std::strlen(item->d_name);
      // The comparison ignores case because main gives even numbers a .ZIP name and odd ones a
      // .zip name. The length test comes first, so that the pointer to the last four characters
      // never falls before the name's start.
      if (length < 4 || strcasecmp(item->d_name + length - 4, ".zip") != 0) continue;
      path.assign(dir).append("/").append(item->d_name, length);
      // The result is not looked at: the path is listed either way, and a missing description is
      // noticed later as a missing marker.
      read(path.c_str(), description);
      path += "\r\n";
      description += "\r\n";
      std::fwrite(path.data(), 1, path.size(), list);
      std::fwrite(description.data(), 1, description.size(), list);
    }
    closedir(d);
  }
  std::fclose(list);
  return nowSeconds() - start;
}

std::string fixture(const std::string& relative) {
  const std::string bytes = readBytes(std::string(KORVO_SOURCE_DIR) + "/tests/data/" + relative);
  // readBytes' empty result stands for a missing file and an empty one alike. Either ends the
  // program with status 2, since a format without its archive could not be measured.
  if (bytes.empty()) {
    std::fprintf(stderr, "cannot read tests/data/%s\n", relative.c_str());
    std::exit(2);
  }
  return bytes;
}

// A RAR 1.5 to 4 archive with member `name` renamed FILE_ID.DIZ, the header's
// size and CRC made right; the packed data stays as RAR wrote it.
std::string renamedRarMember(const std::string& archive, std::string_view name) {
  // The 7-byte RAR signature is copied as it is; blocks follow it, each a header and perhaps data.
  // The loop copies them one by one and changes only the first file header whose name matches.
  std::string out = archive.substr(0, 7);
  bool renamed = false;
  for (std::size_t pos = 7; pos + 7 <= archive.size();) {
    const unsigned type = static_cast<unsigned char>(archive[pos + 2]);
    const unsigned flags = le16(archive, pos + 3);
    const std::size_t headSize = le16(archive, pos + 5);
    // Flag 0x8000 says that data follows the header, its length in the four bytes at offset 7.
    // Without the flag the next block starts right behind the header.
    const std::size_t dataSize =
        (flags & 0x8000) ? le32(reinterpret_cast<const unsigned char*>(archive.data()) + pos + 7)
                         : 0;
    std::string header = archive.substr(pos, headSize);
    // Type 0x74 is a file header. Its name length is at offset 26 and its name at offset 32, so a
    // header shorter than 32 bytes cannot hold these fields.
    if (type == 0x74 && !renamed && headSize >= 32) {
      std::string_view stored(&header[32], le16(header, 26));
      // A name field with a Unicode form holds the plain name, a zero byte and then the encoded
      // form. Only the part before the zero is compared; without a zero, find returns npos and the
      // whole field is taken.
      if (stored.substr(0, stored.find('\0')) == name) {
        renamed = true;
        // The header may change length here: an 8-byte name field becomes 11 bytes, so the header
        // grows by 3. The old name length must still be in place at this point, as it says how
        // much to replace.
        header.replace(32, le16(header, 26), "FILE_ID.DIZ");
        const auto put16 = [&header](std::size_t at, unsigned v) {
          header[at] = static_cast<char>(v & 0xFF);
          header[at + 1] = static_cast<char>(v >> 8 & 0xFF);
        };
        // The CRC covers the name length, flags and header size, so these three are set first and
        // the CRC last.
        put16(26, 11);
        put16(3, le16(header, 3) & ~0x0200u);  // the Unicode name went with the old one
        put16(5, static_cast<unsigned>(header.size()));
        // With flag 0x0008, a comment inside the header, the CRC stops after the name: 32 + 11 =
        // 43 bytes, less the 2 of the CRC field itself, so 41 are summed. Otherwise it runs to the
        // header's end. The header keeps the low 16 bits of the CRC-32.
        const std::size_t covered = (le16(header, 3) & 0x0008) ? 32u + 11u : header.size();
        put16(0, korvo::archives::crc32Of(header.data() + 2, covered - 2) & 0xFFFF);
      }
    }
    out += header;
    out += archive.substr(pos + headSize, dataSize);
    // Steps by the sizes read from the input, not by the length of the rewritten header, which may
    // differ.
    pos += headSize + dataSize;
    // Type 0x7B is the end-of-archive block; it is copied, and whatever follows it is dropped.
    if (type == 0x7B) break;
  }
  if (!renamed) {
    std::fprintf(stderr, "no member %.*s\n", static_cast<int>(name.size()), name.data());
    std::exit(2);
  }
  return out;
}

using korvo::standins::ArchiveReader;

// The stand-in's reading of one archive, as runStandIn does it.
bool readFormat(ArchiveReader reader, int fd, std::string& description) {
  struct stat info;
  // The size is taken from the open descriptor, so it belongs to the very file that is read. The
  // descriptor stays open; closing it is left to readerRun.
  if (fstat(fd, &info) != 0) return false;
  return korvo::standins::readDescription(reader, fd, static_cast<std::uint64_t>(info.st_size),
                                          description);
}

// The reader alone over every file of `dir`: seconds, and how many it found.
double readerRun(ArchiveReader reader, const std::string& dir, int& found) {
  const double start = nowSeconds();
  found = 0;
  std::string path, description;
  DIR* d = opendir(dir.c_str());
  // A directory that did not open yields a null item at once, so found stays 0 and main reports
  // the format as failed.
  while (const dirent* item = d != nullptr ? readdir(d) : nullptr) {
    // Leaves out "." and ".."; the copies main writes all begin with "A".
    if (item->d_name[0] == '.') continue;
    path.assign(dir).append("/").append(item->d_name);
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    description.clear();
    if (readFormat(reader, fd, description)) ++found;
    close(fd);
  }
  if (d != nullptr) closedir(d);
  return nowSeconds() - start;
}

// One row of the second table. formats() fills the fields up to perArchive; main sets the
// directory and adds one entry to each vector of times per counted round.
struct Format {
  const char* label;
  ArchiveReader reader;
  const char* extension;
  std::string bytes;   // the archive copied 2 N times
  const char* marker;  // a text its description's list entry holds `perArchive` times
  int perArchive;
  std::string directory;
  // `times` holds whole korvo runs, from which the fixed cost is still to be taken off;
  // `readerTimes` holds readerRun's loop alone.
  std::vector<double> times, readerTimes;
};

std::vector<Format> formats() {
  using korvo::tools::ArchiveMember;
  // The marker "KORVO BENCH TOOL" stands in the first line only, which is why the formats built
  // from this text expect it once per archive.
  std::string description = "KORVO BENCH TOOL - a shareware tool\r\n";
  for (int line = 0; line < 5; ++line)
    description += "Line " + std::to_string(line) + " of the description, padded out.\r\n";
  const std::vector<ArchiveMember> members = {{"FILE_ID.DIZ", description, {}},
                                              {"TOOL.EXE", std::string(2048, 'x'), {}}};
  std::vector<Format> list;
  const auto add = [&list](const char* label, ArchiveReader reader, const char* extension,
                           std::string bytes, const char* marker, int perArchive) {
    // The values go in by position, so their order must follow the fields of Format; the three
    // empty ones are directory, times and readerTimes.
    list.push_back({label, reader, extension, std::move(bytes), marker, perArchive, {}, {}, {}});
  };
  // The name is written as UTF-8 bytes, and renamedRarMember compares it byte for byte. The last
  // escape ends at the dot, which is not a hexadecimal digit.
  const std::string rar29Name = "abcdefghijklmnopqrs\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88.txt";
  add("LHA -lh0- (own reader)", ArchiveReader::kLha, "LZH", korvo::tools::makeLha(members),
      "KORVO BENCH TOOL", 1);
  // Renamed because the job is to find FILE_ID.DIZ, and this fixture's text member has another
  // name.
  add("RAR 2.9, genuine (libarchive)", ArchiveReader::kRar, "RAR",
      renamedRarMember(fixture("rar/rar29_unicode.rar"), rar29Name), "aaaaaaaaaaaaaaa", 1);
  add("RAR 2.0 -m5, genuine (own reader)", ArchiveReader::kRar, "RAR",
      fixture("rar/acid70_diz.rar"), "ACiD Acquisition", 1);
  add("RAR 1.5, genuine, 15 KB (own reader)", ArchiveReader::kRar, "RAR",
      renamedRarMember(fixture("rar/rar15_text.rar"), "TECT.TXT"), "namespace SharpCompress", 1);
  // This description contains its marker four times, so 2000 copies must give 8000 hits in the
  // list.
  add("ARC crunched, arc 5.21 (own reader)", ArchiveReader::kArc, "ARC",
      fixture("arc/arc521_crunched.arc"), "Korvo test 6:", 4);
  add("ZOO stored (own reader)", ArchiveReader::kZoo, "ZOO", korvo::tools::makeZoo(members),
      "KORVO BENCH TOOL", 1);
  add("HYP packed, HYPER 2.6 (own reader)", ArchiveReader::kHyper, "HYP", fixture("hyper/comp.hyp"),
      "Harbour Lights", 1);
  add("AMG stored, AMGC 2.2 (own reader)", ArchiveReader::kAmgc, "AMG", fixture("amgc/stored.amg"),
      "Tiny Tools", 1);
  return list;
}

std::string pythonProgram() {
  if (access("/usr/bin/python3", X_OK) == 0) return "/usr/bin/python3";
  return onPath("python3");
}

}  // namespace

int main(int argc, char** argv) {
  const int perDirectory = countArgument(argc, argv, 1000);
  // Text that is not a number gives 0 from atoi and is raised to 1, so that each median has at
  // least one value.
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  const int zipCount = perDirectory * kDirectories, formatCount = 2 * perDirectory;
  ScratchTree tree("korvo-throughput-bench");
  std::vector<std::string> dirs;
  for (int d = 0; d < kDirectories; ++d) {
    char name[32];
    std::snprintf(name, sizeof name, "files/AREA%02d", d + 1);
    dirs.push_back(tree.directory(name));
    for (int i = 0; i < perDirectory; ++i) {
      // Numbers run on across directories: with 1000 per directory, d = 1 and i = 5 give 1005, an
      // odd number, hence AREA02/g001005.zip.
      const int number = d * perDirectory + i;
      std::snprintf(name, sizeof name, number % 2 == 0 ? "/G%06d.ZIP" : "/g%06d.zip", number);
      writeDescribedZip(dirs.back() + name, number);
    }
  }
  std::vector<Format> other = formats();
  for (std::size_t f = 0; f < other.size(); ++f) {
    other[f].directory = tree.directory("formats/F" + std::to_string(f));
    for (int i = 0; i < formatCount; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "/A%06d.%s", i, other[f].extension);
      writeBytes(other[f].directory + name, other[f].bytes);
    }
  }
  const std::string emptyDir = tree.directory("formats/EMPTY");
  ageTree(tree.root() + "/files");
  ageTree(tree.root() + "/formats");
  const std::string work = tree.directory("work"), here = tree.directory("here");

  Spawn korvo;
  // The list's name must stay at index 2: the variants copied from this command replace it there.
  // It is a relative name, and main later looks for the lists in `here`.
  korvo.args = {std::string(KORVO_BIN_DIR) + "/korvo", tree.root() + "/files/", "LIST.LST", "/SUB",
                "/O"};
  korvo.directory = here;
  korvo.env = korvoEnvironment(work);
  // The figures are one thread's unless said: the read-ahead on worker
  // threads is measured on its own row.
  Spawn parallel = korvo;
  // A list of its own lets the threaded run be checked apart from the single-threaded one. The
  // copy was made before KORVO_THREADS=1 was added below, so only one thread setting is appended
  // to each environment.
  parallel.args[2] = "PAR.LST";
  parallel.env.push_back("KORVO_THREADS=4");
  korvo.env.push_back("KORVO_THREADS=1");
  // Copied after the thread setting was added, so both first-directory runs are single-threaded
  // too, and they differ only in the list's name and KORVO_IN_PROCESS.
  Spawn firstIn = korvo;
  firstIn.args = {korvo.args[0], dirs[0] + "/", "FIRST.LST", "/O"};
  Spawn firstOut = firstIn;
  firstOut.args[2] = "PROC.LST";
  firstOut.env.push_back("KORVO_IN_PROCESS=0");
  Spawn python;
  python.args = {pythonProgram(), std::string(KORVO_SOURCE_DIR) + "/bench/zipfile_list.py",
                 tree.root() + "/files", here + "/python.lst"};

  std::vector<double> coldTimes, coldParallelTimes;
  std::vector<double> korvoTimes, parallelTimes, pythonTimes, minimalTimes, ownTimes, firstInTimes,
      firstOutTimes, emptyTimes;
  // One reader serves every archive and round; the lambda holds it by reference, so it is not set
  // up again for each archive.
  MinimalZipReader minimal;
  const auto minimalRead = [&minimal](const char* path, std::string& d) {
    return minimal.read(path, d);
  };
  int failures = 0;
  const auto clean = [&work] {
    // Korvo moves a description it finds in the work directory aside for good.
    for (const char* left : {"/FILE_ID.DIZ", "/FILE_ID.DI$"}) unlink((work + left).c_str());
  };
  const auto timed = [&](const Spawn& spawn) {
    // Done before the program starts, so it is not in the seconds that runProgram reports.
    clean();
    const RunResult run = runProgram(spawn);
    // A failed run is counted and reported, but its time is still returned and the round goes on;
    // the count makes main return 1 in the end.
    if (!run.exitedZero()) {
      ++failures;
      std::fprintf(stderr, "%s %s: status %d\n", spawn.args[0].c_str(), spawn.args[1].c_str(),
                   run.status);
    }
    return run.seconds;
  };
  for (int round = -1; round < rounds; ++round) {  // round -1 warms the caches
    const double k = timed(korvo);
    const double kp = timed(parallel);
    // The runs before have just read the archives, so the tree is evicted again before each of the
    // two cold runs. Without the second eviction the threaded run would profit from what the first
    // had read.
    evictTree(tree.root() + "/files");
    const double kc = timed(korvo);
    evictTree(tree.root() + "/files");
    const double kpc = timed(parallel);
    const double p = timed(python);
    const double m = handWrittenRun(dirs, here + "/minimal.lst", minimalRead);
    const double o = handWrittenRun(dirs, here + "/own.lst", ownReader);
    const double fo = timed(firstOut);
    const double fi = timed(firstIn);
    // Taken from firstIn for its directory and environment, then given other arguments: first the
    // empty directory, then each format's.
    Spawn one = firstIn;
    one.args = {korvo.args[0], emptyDir + "/", "EMPTY.LST", "/O"};
    const double e = timed(one);
    for (Format& format : other) {
      one.args = {korvo.args[0], format.directory + "/", "FORMAT.LST", "/O"};
      const double t = timed(one);
      int found = 0;
      const double r = readerRun(format.reader, format.directory, found);
      // Checked in every round, the warm-up included, as readerRun's time means little if some
      // copies were not read.
      if (found != formatCount) {
        std::printf("  %s: the reader found %d of %d\n", format.label, found, formatCount);
        ++failures;
      }
      if (round >= 0) {
        format.times.push_back(t);
        format.readerTimes.push_back(r);
      }
      // Every format writes to the same FORMAT.LST, so its list has to be counted here, before the
      // next format's run. Once is enough, since the later rounds repeat the same command on the
      // same files.
      if (round == -1) {
        const std::size_t listed = countOf(here + "/FORMAT.LST", format.marker);
        if (listed != static_cast<std::size_t>(formatCount * format.perArchive)) {
          const std::string text = readBytes(here + "/FORMAT.LST");
          std::printf("  %s: %zu of %d descriptions listed; the list begins:\n", format.label,
                      listed, formatCount);
          std::fwrite(text.data(), 1, std::min<std::size_t>(text.size(), 3000), stdout);
          ++failures;
        }
      }
    }
    // The warm-up's checks have counted by now, but its times are dropped: 5 rounds mean six
    // passes and five values per median.
    if (round < 0) continue;
    korvoTimes.push_back(k);
    parallelTimes.push_back(kp);
    coldTimes.push_back(kc);
    coldParallelTimes.push_back(kpc);
    pythonTimes.push_back(p);
    minimalTimes.push_back(m);
    ownTimes.push_back(o);
    firstOutTimes.push_back(fo);
    firstInTimes.push_back(fi);
    emptyTimes.push_back(e);
  }
  // Each list holds what its last run wrote, so this checks the final round; for LIST.LST and
  // PAR.LST that is the cold run.
  for (const char* list : {"LIST.LST", "PAR.LST", "python.lst", "minimal.lst", "own.lst"}) {
    const std::size_t listed = countOf(here + "/" + list, kZipMarker);
    if (listed != static_cast<std::size_t>(zipCount)) {
      std::printf("  %s: %zu of %d descriptions listed\n", list, listed, zipCount);
      ++failures;
    }
  }
  // These two runs covered only the first directory, so they are held to perDirectory instead of
  // zipCount.
  for (const char* list : {"FIRST.LST", "PROC.LST"}) {
    const std::size_t listed = countOf(here + "/" + list, kZipMarker);
    if (listed != static_cast<std::size_t>(perDirectory)) {
      std::printf("  %s: %zu of %d descriptions listed\n", list, listed, perDirectory);
      ++failures;
    }
  }

  const double k = median(korvoTimes), kp = median(parallelTimes), p = median(pythonTimes),
               m = median(minimalTimes), o = median(ownTimes), fo = median(firstOutTimes),
               fi = median(firstInTimes), e = median(emptyTimes);
  // For example, 0.5 s over 20,000 archives is 25 us each. The product is a double, so the
  // division keeps its fraction.
  const auto us = [](double seconds, int count) { return seconds * 1e6 / count; };
  std::printf("%d ZIPs in %d directories of %d, median of %d rounds, per archive:\n", zipCount,
              kDirectories, perDirectory, rounds);
  std::printf("  korvo /SUB, stand-ins in process, 1 thread %4.1f us\n", us(k, zipCount));
  // The ratios are taken from whole-run times, as both sides handled the same archives. The
  // targets are only printed; missing one does not change the exit status.
  std::printf(
      "  zipfile_list.py (Python zipfile)       %8.1f us   korvo/python  %.3f (target <= 0.5)\n",
      us(p, zipCount), k / p);
  std::printf(
      "  minimal reader with zlib, 1 thread     %8.1f us   korvo/minimal %.3f (target <= 3)\n",
      us(m, zipCount), k / m);
  std::printf("  readZipDescription loop, 1 thread      %8.1f us   korvo/loop    %.3f\n",
              us(o, zipCount), k / o);
  std::printf("  korvo /SUB, KORVO_THREADS=4 (read-ahead) %6.1f us   4 threads/1 thread %.3f\n",
              us(kp, zipCount), kp / k);
  const double kc = median(coldTimes), kpc = median(coldParallelTimes);
  std::printf("  the archives' data not in the page cache:\n");
  std::printf("  korvo /SUB, 1 thread                   %8.1f us\n", us(kc, zipCount));
  std::printf("  korvo /SUB, KORVO_THREADS=4            %8.1f us   4 threads/1 thread %.3f\n",
              us(kpc, zipCount), kpc / kc);
  std::printf("  first directory (%d), in process     %8.1f us\n", perDirectory,
              us(fi, perDirectory));
  std::printf("  first directory, KORVO_IN_PROCESS=0    %8.1f us   processes/in process %.1f\n",
              us(fo, perDirectory), fo / fi);
  // The fixed cost is spread over the copies: 10 ms over 2000 archives would take 5 us off each
  // figure in the korvo column.
  std::printf(
      "Other formats, %d copies of one archive in a directory, per archive: korvo in\n"
      "process (the run's fixed cost, korvo over an empty directory, %.1f ms, taken off),\n"
      "and the stand-in's reader alone (open, read, close):\n",
      formatCount, e * 1e3);
  std::printf("  %-38s %8s %8s\n", "", "korvo", "reader");
  // The two figures come from different sets: korvo's from the first directory less the fixed
  // cost, the reader's from the loop over all ZIPs. That loop also writes its list, which
  // readerRun does not do for the rows below.
  std::printf("  %-38s %8.1f %8.1f us\n", "ZIP, deflated (first directory above)",
              us(fi - e, perDirectory), us(o, zipCount));
  for (const Format& format : other)
    std::printf("  %-38s %8.1f %8.1f us\n", format.label, us(median(format.times) - e, formatCount),
                us(median(format.readerTimes), formatCount));
  // The tables are printed even after failures, so this line and the status of 1 are what mark the
  // figures as unreliable.
  if (failures != 0) {
    std::printf("  %d runs or lists failed\n", failures);
    return 1;
  }
  return 0;
}
