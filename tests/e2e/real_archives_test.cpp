// End-to-end: korvo with the real archiver stand-ins over real archives of every
// format it dispatches, made by the host's own archivers where the host has them
// and by the stored-archive writers where it has none; the list compared byte for
// byte.
#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/korvo_run.h"
#include "tools/stored_archives.h"

namespace korvo {
namespace {

namespace fs = std::filesystem;
using tools::ArchiveMember;
using testing::centredLines;
using testing::ListEntry;
using testing::maskCreationTime;
using testing::plainEntry;
using testing::plainHeader;
using testing::ProgramResult;
using testing::ProgramRun;
using testing::TempDir;

using Files = std::vector<std::pair<std::string, std::string>>;

const std::string kData = std::string("Program data of the archive.\r\n") + "0123456789\r\n";
const std::string kNoDescription = "Archiv has no description!";

// The host path of a tool on PATH, or empty.
std::string hostTool(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  for (std::size_t from = 0; from <= dirs.size();) {
    std::size_t to = dirs.find(':', from);
    if (to == std::string::npos) to = dirs.size();
    const std::string candidate = dirs.substr(from, to - from) + "/" + name;
    if (to > from && access(candidate.c_str(), X_OK) == 0) return candidate;
    from = to + 1;
  }
  return "";
}

// Makes archives with the host's archivers in a staging directory of the test's
// own, which goes again before korvo runs.
class Stage {
 public:
  explicit Stage(const TempDir& dir) : dir_(dir) {}
  ~Stage() { fs::remove_all(dir_ / "SRC"); }

  // Runs `command` (a tool on PATH, then its arguments) over `files` and returns
  // the bytes of `output`.
  std::string pack(const std::vector<std::string>& command, const std::string& output,
                   const Files& files) {
    fs::remove_all(dir_ / "SRC");
    dir_.makeDir("SRC");
    for (const auto& [name, data] : files) dir_.write("SRC/" + name, data);
    if (!run(command)) return "";
    return dir_.read("SRC/" + output);
  }

  // A ZIP behind Info-ZIP's unzipsfx stub, its offsets mended by zip -A, as
  // self-extracting ZIPs are made.
  std::string zipSfx(const Files& files) {
    std::vector<std::string> command{"zip", "-q", "-X", "SFX.ZIP"};
    for (const auto& file : files) command.push_back(file.first);
    const std::string zip = pack(command, "SFX.ZIP", files);
    const std::string stub = testing::readHostFile(hostTool("unzipsfx"));
    EXPECT_FALSE(stub.empty()) << "missing host tool unzipsfx (Debian package unzip)";
    dir_.write("SRC/SFX.EXE", stub + zip);
    if (!run({"zip", "-A", "-q", "SFX.EXE"})) return "";
    return dir_.read("SRC/SFX.EXE");
  }

 private:
  bool run(std::vector<std::string> command) {
    const std::string tool = hostTool(command[0]);
    EXPECT_FALSE(tool.empty()) << "missing host tool " << command[0];
    if (tool.empty()) return false;
    ProgramRun run{tool, {command.begin() + 1, command.end()}, dir_ / "SRC", {}, {}, 0, 2};
    run.env["PATH"] = "/usr/bin:/bin";
    const ProgramResult made = testing::runProgram(run);
    EXPECT_EQ(made.exitCode, 0) << command[0] << ": " << made.out << made.err;
    return made.exitCode == 0;
  }

  const TempDir& dir_;
};

// The command followed by the names of the files it packs.
std::vector<std::string> plus(std::vector<std::string> command, const Files& files) {
  for (const auto& file : files) command.push_back(file.first);
  return command;
}

std::vector<tools::ArchiveMember> membersOf(const Files& files) {
  std::vector<tools::ArchiveMember> members;
  for (const auto& [name, data] : files) members.push_back({name, data, {}});
  return members;
}

// A ZIP written by libarchive with every member deflated; it records the sizes
// in data descriptors after the data, as a streaming writer does.
std::string deflatedZip(const Files& files) {
  archive* writer = archive_write_new();
  archive_write_set_format_zip(writer);
  archive_write_set_bytes_in_last_block(writer, 1);  // no padding behind the archive
  EXPECT_EQ(archive_write_set_options(writer, "zip:compression=deflate"), ARCHIVE_OK);
  std::string buffer(1 << 20, '\0');
  std::size_t used = 0;
  EXPECT_EQ(archive_write_open_memory(writer, buffer.data(), buffer.size(), &used), ARCHIVE_OK);
  for (const auto& [name, data] : files) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, name.c_str());
    archive_entry_set_filetype(entry, AE_IFREG);
    archive_entry_set_perm(entry, 0644);
    archive_entry_set_size(entry, static_cast<la_int64_t>(data.size()));
    archive_entry_set_mtime(entry, tools::defaultMemberTime(), 0);
    EXPECT_EQ(archive_write_header(writer, entry), ARCHIVE_OK);
    EXPECT_EQ(archive_write_data(writer, data.data(), data.size()),
              static_cast<la_ssize_t>(data.size()));
    archive_entry_free(entry);
  }
  EXPECT_EQ(archive_write_close(writer), ARCHIVE_OK);
  archive_write_free(writer);
  buffer.resize(used);
  return buffer;
}

// A ZIP's first member is deflated (method 8 in its local header).
bool firstMemberDeflated(const std::string& zip) {
  return zip.size() > 9 && zip.compare(0, 4, "PK\x03\x04") == 0 && zip[8] == 8 && zip[9] == 0;
}

struct Date {
  int year, month, day, hour, minute;
};

// One file of the area: its DOS name, its bytes, its time, and its description
// lines in the list; no lines when it must not be listed.
struct AreaFile {
  std::string name;
  std::function<std::string(Stage&)> make;
  Date date;
  std::optional<std::string> lines;
};

// Where two lists part, with some bytes of each from there, so that a failure
// names the entry rather than printing two whole lists.
std::string firstDifference(const std::string& actual, const std::string& expected) {
  std::size_t at = 0;
  while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
  const std::size_t from = at < 120 ? 0 : at - 120;
  return "lists differ at byte " + std::to_string(at) + "\n  actual:   " +
         ::testing::PrintToString(actual.substr(from, 240)) + "\n  expected: " +
         ::testing::PrintToString(expected.substr(from, 240));
}

std::string twoDigits(int value) {
  return std::string(1, static_cast<char>('0' + value / 10)) +
         static_cast<char>('0' + value % 10);
}

class RealArchives : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.makeDir("FILES");
    dir.makeDir("WORK");
  }

  void put(const AreaFile& file, Stage& stage) {
    const std::string bytes = file.make(stage);
    ASSERT_FALSE(bytes.empty()) << file.name;
    dir.write("FILES/" + file.name, bytes);
    const Date& d = file.date;
    ASSERT_TRUE(testing::setModificationTime(dir / ("FILES/" + file.name), d.year, d.month, d.day,
                                             d.hour, d.minute));
  }

  // korvo FILES\ LIST.TXT /O with the switches, the stand-ins and then the host's
  // tools on PATH, TEMP the work directory; ended if it runs for 20 s.
  ProgramResult run(const std::vector<std::string>& switches) {
    ProgramRun program{testing::korvoBinary(), {"FILES\\", "LIST.TXT", "/O"}, dir.path(),
                       {}, {"/usr/bin/timeout", "-s", "KILL", "20"}, 0, 2};
    program.args.insert(program.args.end(), switches.begin(), switches.end());
    program.env["PATH"] = testing::binDirectory() + ":/usr/bin:/bin";
    program.env["TEMP"] = dir / "WORK";
    return testing::runProgram(program);
  }

  // The list expected of `files`: those with lines, in DOS name order.
  std::string expectedList(std::vector<AreaFile> files, const std::string& period) {
    std::sort(files.begin(), files.end(),
              [](const AreaFile& a, const AreaFile& b) { return a.name < b.name; });
    std::string entries;
    std::uint64_t total = 0;
    int count = 0;
    for (const AreaFile& file : files) {
      if (!file.lines) continue;
      const std::uintmax_t size = fs::file_size(dir / ("FILES/" + file.name));
      total += size;
      ++count;
      const Date& d = file.date;
      entries += plainEntry(ListEntry{file.name, std::to_string(size),
                                      twoDigits(d.day) + "." + twoDigits(d.month) + "." +
                                          twoDigits(d.year % 100),
                                      twoDigits(d.hour) + ":" + twoDigits(d.minute), *file.lines});
    }
    return plainHeader(std::to_string(count), testing::sizeFigure(total), period, "FILES\\*.*") +
           entries + "\r\n";
  }

  // No description file is left behind, in the work directory or here; nothing
  // else either.
  void expectNothingLeft() {
    EXPECT_TRUE(fs::is_empty(dir / "WORK"));
    std::vector<std::string> here;
    for (const auto& entry : fs::directory_iterator(dir.path()))
      here.push_back(entry.path().filename().string());
    std::sort(here.begin(), here.end());
    EXPECT_EQ(here, (std::vector<std::string>{"FILES", "LIST.TXT", "WORK"}));
  }

  void expectList(const std::string& expected) {
    const std::string actual = maskCreationTime(dir.read("LIST.TXT"));
    EXPECT_TRUE(actual == expected) << firstDifference(actual, expected);
  }

  TempDir dir;
};

// The descriptions, CR LF lines with code page 437 bytes, each with the lines
// the entry centres them to (margin: (80 - widest measured line) / 2).
const std::string kZipDiz = "INFO-ZIP ARCHIVE 1.0\r\nGr\x81\xE1" "e aus M\x81nchen\r\n";
const std::string kZipLines = centredLines(29, {"INFO-ZIP ARCHIVE 1.0",
                                                "Gr\x81\xE1" "e aus M\x81nchen", ""});
const std::string kBox = "\xC9" + std::string(30, '\xCD') + "\xBB";
const std::string kBoxText = "\xBA DEFLATED BY LIBARCHIVE       \xBA";
const std::string kBoxEnd = "\xC8" + std::string(30, '\xCD') + "\xBC";
const std::string kDeflatedDiz = kBox + "\r\n" + kBoxText + "\r\n" + kBoxEnd + "\r\n";
const std::string kDeflatedLines = centredLines(23, {kBox, kBoxText, kBoxEnd, ""});
const std::string kLha1Diz = "LHA STORED, HEADER LEVEL 1\r\nDateien f\x81r DOS\r\n";
const std::string kLha1Lines =
    centredLines(26, {"LHA STORED, HEADER LEVEL 1", "Dateien f\x81r DOS", ""});
const std::string kLha2Diz = "LHA 2.6x LEVEL 2 HEADER\r\n\xFE Spiele \xFE Tools \xFE\r\n";
const std::string kLha2Lines =
    centredLines(28, {"LHA 2.6x LEVEL 2 HEADER", "\xFE Spiele \xFE Tools \xFE", ""});
const std::string kArjDiz = "ARJ 2.41 ARCHIVE BY ROBERT JUNG\r\n\x9A" "bersicht\r\n";
const std::string kArjLines =
    centredLines(24, {"ARJ 2.41 ARCHIVE BY ROBERT JUNG", "\x9A" "bersicht", ""});
const std::string kArcDiz = "SEA ARC 5.21\r\nK\x94ln 1988\r\n";
const std::string kArcLines = centredLines(33, {"SEA ARC 5.21", "K\x94ln 1988", ""});
// The last line without a line end: the entry's own CR LF ends it, no blank line.
const std::string kRar4Diz = "RAR 2.00 STORED\r\n\xDA\xC4\xC4\xC4\xBF";
const std::string kRar4Lines = centredLines(32, {"RAR 2.00 STORED", "\xDA\xC4\xC4\xC4\xBF"});
const std::string kRar5Diz = "RAR 5.0 FORMAT, STORED MEMBERS\r\n\xAB \xAC \xF8\r\n";
const std::string kRar5Lines =
    centredLines(24, {"RAR 5.0 FORMAT, STORED MEMBERS", "\xAB \xAC \xF8", ""});
const std::string kZooDiz = "ZOO 2.10 BY RAHUL DHESI\r\nStra\xE1" "e 7\r\n";
const std::string kZooLines = centredLines(28, {"ZOO 2.10 BY RAHUL DHESI", "Stra\xE1" "e 7", ""});
const std::string kPakDiz = "NOGATE PAK 2.51\r\nARC-Format \x84hnlich\r\n";
const std::string kPakLines = centredLines(30, {"NOGATE PAK 2.51", "ARC-Format \x84hnlich", ""});
const std::string kZipSfxDiz = "UNZIPSFX SELF-EXTRACTOR\r\nSelbstentpacker\r\n";
const std::string kZipSfxLines =
    centredLines(28, {"UNZIPSFX SELF-EXTRACTOR", "Selbstentpacker", ""});
const std::string kLhaSfxDiz = "LHA SFX 2.13\r\n\xE4\xE3\xE2\r\n";
const std::string kLhaSfxLines = centredLines(33, {"LHA SFX 2.13", "\xE4\xE3\xE2", ""});
const std::string kRarSfxDiz = "RAR SFX MODULE\r\n\x9B\x9C\x9D\r\n";
const std::string kRarSfxLines = centredLines(32, {"RAR SFX MODULE", "\x9B\x9C\x9D", ""});
const std::string kLowerDiz = "lower-case file_id.diz inside\r\n";
const std::string kLowerLines = centredLines(25, {"lower-case file_id.diz inside", ""});
const std::string kNoDescriptionLines = centredLines(26, {kNoDescription});

Files withDiz(const std::string& diz) { return {{"FILE_ID.DIZ", diz}, {"PROGRAM.DAT", kData}}; }

std::string truncatedToHalf(std::string bytes) { return bytes.substr(0, bytes.size() / 2); }

std::vector<AreaFile> everyFormat() {
  return {
      {"ZIPINFO.ZIP",
       [](Stage& s) {
         return s.pack(plus({"zip", "-q", "-X", "OUT.ZIP"}, withDiz(kZipDiz)), "OUT.ZIP",
                       withDiz(kZipDiz));
       },
       {1991, 1, 2, 3, 4}, kZipLines},
      {"DEFLATE.ZIP",
       [](Stage&) {
         const std::string zip = deflatedZip(withDiz(kDeflatedDiz));
         EXPECT_TRUE(firstMemberDeflated(zip));
         return zip;
       },
       {1992, 2, 3, 4, 5}, kDeflatedLines},
      {"LHSTORE.LZH", [](Stage&) { return tools::makeLha(membersOf(withDiz(kLha1Diz))); },
       {1993, 3, 4, 5, 6}, kLha1Lines},
      {"LH2STORE.LHA",
       [](Stage&) {
         return tools::makeLha(membersOf(withDiz(kLha2Diz)), tools::LhaLevel::kLevel2);
       },
       {1993, 4, 5, 6, 7}, kLha2Lines},
      {"ARJTOOL.ARJ",
       [](Stage& s) {
         return s.pack(plus({"arj", "a", "-y", "OUT.ARJ"}, withDiz(kArjDiz)), "OUT.ARJ",
                       withDiz(kArjDiz));
       },
       {1994, 5, 6, 7, 8}, kArjLines},
      {"ARCTOOL.ARC",
       [](Stage& s) {
         return s.pack(plus({"arc", "a", "OUT.ARC"}, withDiz(kArcDiz)), "OUT.ARC",
                       withDiz(kArcDiz));
       },
       {1994, 6, 7, 8, 9}, kArcLines},
      {"RAR4.RAR", [](Stage&) { return tools::makeRar(membersOf(withDiz(kRar4Diz))); },
       {1995, 7, 8, 9, 10}, kRar4Lines},
      {"RAR5.RAR", [](Stage&) { return tools::makeRar5(membersOf(withDiz(kRar5Diz))); },
       {1995, 8, 9, 10, 11}, kRar5Lines},
      {"ZOOSTORE.ZOO", [](Stage&) { return tools::makeZoo(membersOf(withDiz(kZooDiz))); },
       {1996, 9, 10, 11, 12}, kZooLines},
      // PAK reads the ARC format it extends.
      {"PAKARC.PAK",
       [](Stage& s) {
         return s.pack(plus({"arc", "a", "OUT.ARC"}, withDiz(kPakDiz)), "OUT.ARC",
                       withDiz(kPakDiz));
       },
       {1996, 10, 11, 12, 13}, kPakLines},
      // Self-extracting archives, found by the /EXE probe.
      {"ZIPSFX.EXE", [](Stage& s) { return s.zipSfx(withDiz(kZipSfxDiz)); },
       {1997, 11, 12, 13, 14}, kZipSfxLines},
      {"LHASFX.EXE",
       [](Stage&) {
         return tools::makeSfx(tools::makeLha(membersOf(withDiz(kLhaSfxDiz))),
                                 tools::kLhaSfxStubSize);
       },
       {1997, 12, 13, 14, 15}, kLhaSfxLines},
      {"RARSFX.EXE",
       [](Stage&) {
         return tools::makeSfx(tools::makeRar(membersOf(withDiz(kRarSfxDiz))),
                                 tools::kRarSfxStubSize);
       },
       {1998, 1, 14, 15, 16}, kRarSfxLines},
      // A program that is no archive: no probe step finds a description; plain
      // /EXE lists it without one (the last step, BSA, started), /EXE:NOEMPTY not.
      {"PLAIN.EXE", [](Stage&) { return tools::makeExeStub(4096); }, {1990, 1, 1, 0, 0},
       std::nullopt},
      {"LOWER.ZIP",
       [](Stage& s) {
         const Files files{{"file_id.diz", kLowerDiz}, {"PROGRAM.DAT", kData}};
         return s.pack(plus({"zip", "-q", "-X", "OUT.ZIP"}, files), "OUT.ZIP", files);
       },
       {1998, 2, 15, 16, 17}, kLowerLines},
      // Without a description: the archiver still ran, so the archive is listed
      // without one, whether it extracts into the work directory...
      {"NODIZ.ARJ",
       [](Stage& s) {
         return s.pack({"arj", "a", "-y", "OUT.ARJ", "PROGRAM.DAT"}, "OUT.ARJ",
                       {{"PROGRAM.DAT", kData}});
       },
       {1998, 3, 16, 17, 18}, kNoDescriptionLines},
      // ...or, as ZOO, into the current directory, where the move finds nothing.
      {"NODIZ.ZOO", [](Stage&) { return tools::makeZoo({{"PROGRAM.DAT", kData, {}}}); },
       {1999, 12, 31, 23, 59}, kNoDescriptionLines},
      // A description in a subdirectory of the archive is not the archive's.
      {"SUBONLY.ZIP",
       [](Stage& s) {
         const Files files{{"SUB/FILE_ID.DIZ", "not at the root\r\n"}, {"PROGRAM.DAT", kData}};
         return s.pack(plus({"zip", "-q", "-X", "OUT.ZIP"}, files), "OUT.ZIP", files);
       },
       {1998, 4, 17, 18, 19}, kNoDescriptionLines},
      // Damaged archives give no description, in process and through a host tool.
      {"BROKEN.ZIP",
       [](Stage& s) {
         return truncatedToHalf(s.pack(plus({"zip", "-q", "-X", "OUT.ZIP"}, withDiz(kZipDiz)),
                                       "OUT.ZIP", withDiz(kZipDiz)));
       },
       {1998, 5, 18, 19, 20}, kNoDescriptionLines},
      {"BROKEN.ARJ",
       [](Stage& s) {
         return truncatedToHalf(s.pack(plus({"arj", "a", "-y", "OUT.ARJ"}, withDiz(kArjDiz)),
                                       "OUT.ARJ", withDiz(kArjDiz)));
       },
       {1998, 6, 19, 20, 21}, kNoDescriptionLines},
  };
}

TEST_F(RealArchives, EveryFormatIsListedWithItsOwnDescription) {
  const std::vector<AreaFile> files = everyFormat();
  {
    Stage stage(dir);
    for (const AreaFile& file : files) put(file, stage);
  }
  std::vector<AreaFile> withPlainExe = files;
  for (AreaFile& file : withPlainExe)
    if (file.name == "PLAIN.EXE") file.lines = kNoDescriptionLines;
  const struct {
    const char* exe;
    std::string expected;
  } cases[] = {
      {"/EXE:NOEMPTY", expectedList(files, "02.01.91 - 31.12.99")},
      {"/EXE", expectedList(withPlainExe, "01.01.90 - 31.12.99")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.exe);
    const ProgramResult result = run({c.exe});
    ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
    expectList(c.expected);
    expectNothingLeft();
  }
}

TEST_F(RealArchives, LhaCompressedWithLh5IsListed) {
  if (hostTool("jlha").empty())
    GTEST_SKIP() << "no host tool writes -lh5- LHA archives: jlha (Debian package jlha-utils) "
                    "is missing";
  // Repeated lines, so that jlha compresses the description rather than store it.
  std::string diz;
  std::vector<std::string> lines;
  for (int i = 1; i <= 6; ++i) {
    const std::string line = "LH5 COMPRESSED BY JLHA, LINE " + std::to_string(i) + " \xFE\xFE\xFE";
    diz += line + "\r\n";
    lines.push_back(line);
  }
  lines.push_back("");
  const AreaFile file{"LH5JLHA.LZH",
                      [&](Stage& s) {
                        return s.pack({"jlha", "a", "OUT.LZH", "FILE_ID.DIZ"}, "OUT.LZH",
                                      {{"FILE_ID.DIZ", diz}});
                      },
                      {1996, 3, 4, 5, 6}, centredLines(22, lines)};
  {
    Stage stage(dir);
    put(file, stage);
  }
  ASSERT_EQ(dir.read("FILES/LH5JLHA.LZH").substr(2, 5), "-lh5-");
  const ProgramResult result = run({});
  ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
  expectList(expectedList({file}, "04.03.96 - 04.03.96"));
  expectNothingLeft();
}

}  // namespace
}  // namespace korvo
