// The archiver stand-ins (PKUNZIP.EXE, LHA.EXE, ...) run as Korvo runs them: the
// built programs, the command tails of the dispatch and the EXE probe split at
// blanks, on archives that the host tools or the writers here make, hostile ones
// included.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "host/host_path.h"
#include "support/run_program.h"
#include "tools/stored_archives.h"
#include "support/temp_dir.h"

namespace korvo::testing {
namespace {

namespace fs = std::filesystem;

const std::string kDiz = "GAME 1.0 - a shareware game\r\nSecond line of it\r\n";
const std::string kReadme = "Read me first.\r\n";

// Raw deflate data that expands to `size` zero bytes: one literal, then copies
// of 258 bytes at distance 1, in one block of fixed Huffman codes.
std::string deflatedZeros(std::uint64_t size) {
  std::string out;
  // Bits wait here with the next one due at the low end, as deflate fills its bytes; `count` says
  // how many are pending and is below 8 between calls of `put`.
  std::uint32_t bits = 0;
  int count = 0;
  // Appends the low `n` bits of `value` above the pending ones and moves out each byte that is
  // full. The two header calls below leave binary 011 with count 3; the eight bits of the first
  // literal then complete the byte 0x63 and leave three bits pending.
  auto put = [&](std::uint32_t value, int n) {
    bits |= value << count;
    for (count += n; count >= 8; count -= 8) {
      out += static_cast<char>(bits & 0xFF);
      bits >>= 8;
    }
  };
  // Feeds `put` one bit at a time from the top, because `put` alone would send the low bit first.
  // Header fields go through `put` directly, Huffman codes through here.
  auto code = [&](std::uint32_t value, int n) {  // Huffman codes go high bit first
    for (int i = n - 1; i >= 0; --i) put((value >> i) & 1, 1);
  };
  put(1, 1);         // the last block
  put(1, 2);         // fixed codes
  code(0x30, 8);     // literal 0
  // The literal above already gave one byte, so `size` must be at least 1. For 1 GiB, 1073741823
  // bytes are left: 4161790 copies of 258 cover 1073741820 of them and 3 literals the rest. At 13
  // bits a copy that makes about 6.8 MB of data.
  for (std::uint64_t left = size - 1; left > 0;) {
    if (left >= 258) {
      code(0xC5, 8);  // length 258
      code(0, 5);     // distance 1
      left -= 258;
    } else {
      // A rest shorter than 258 is written as single zero literals, which saves a table of the
      // other length codes.
      code(0x30, 8);
      --left;
    }
  }
  code(0, 7);  // end of block
  // Fills up the last byte: with 1 to 7 bits pending, seven more reach 8 and push it out. With
  // none pending nothing is added, and what stays in `bits` is padding alone.
  put(0, 7);
  return out;
}

// ---- Running the stand-ins -------------------------------------------------

// The tail split at blanks and tabs, as a DOS run-time splits it.
std::vector<std::string> splitTail(const std::string& tail) {
  // Quoting is unknown here, so a path with a blank in it would fall apart into two arguments; the
  // tests therefore pass the work directory by its DOS alias.
  std::vector<std::string> args;
  std::string word;
  // The added blank ends the last word, which would otherwise stay in `word` and be lost.
  for (char c : tail + " ") {
    if (c == ' ' || c == '\t') {
      // Runs of blanks and a leading blank give no empty arguments. With an empty W, "e -f A
      // FILE_ID.DIZ" still splits into four words.
      if (!word.empty()) args.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  return args;
}

// The tails Korvo builds, A the archive and W the work directory.
struct Tail {
  // File name of the built program in `binDirectory()`.
  const char* program;
  // Takes the archive's DOS path and W in that order and returns the whole tail as one string;
  // `run` splits it afterwards.
  std::function<std::string(const std::string&, const std::string&)> build;
  // True where the tail carries no W, so that the description is expected in HERE whatever work
  // directory the test passes.
  bool intoCurrentDirectory;
};

// W comes last and may be empty, which leaves a trailing blank that `splitTail` drops.
const Tail kPkunzip{"PKUNZIP.EXE", [](auto& a, auto& w) { return a + " FILE_ID.DIZ " + w; }, false};
const Tail kLha{"LHA.EXE", [](auto& a, auto& w) { return "e -f " + a + " " + w + " FILE_ID.DIZ"; },
                false};
const Tail kArj{"ARJ.EXE", [](auto& a, auto& w) { return "e " + a + " " + w + " FILE_ID.DIZ"; },
                false};
// The tail starts with a blank of its own; it yields no argument.
const Tail kArce{"ARCE.COM", [](auto& a, auto& w) { return " " + a + " FILE_ID.DIZ " + w; }, false};
const Tail kRar{"RAR.EXE",
                [](auto& a, auto& w) { return "x -c- -bw " + a + " FILE_ID.DIZ " + w; }, false};
// The second parameter is unnamed because this tail has no place for W.
const Tail kZoo{"ZOO.EXE", [](auto& a, auto&) { return " x: " + a + " FILE_ID.DIZ"; }, true};
// W and the file name are joined without a blank, so W has to end in a backslash: "..\WORKAR~1\"
// gives "..\WORKAR~1\FILE_ID.DIZ", and an empty W gives the bare name.
const Tail kPak{"PAK.EXE", [](auto& a, auto& w) { return "e " + a + " " + w + "FILE_ID.DIZ"; },
                false};

// The tree of a test: FILES holds the archives, "Work Area" (WORKAR~1 in DOS)
// is W and HERE the current directory of the stand-ins.
class StandInTest : public ::testing::Test {
 public:
  void SetUp() override {
    dir.makeDir("FILES");
    dir.makeDir("Work Area");
    dir.makeDir("HERE");
    dir.makeDir("SRC");
    workDos = "..\\" + std::string(host::dosPathOf("Work Area/").view());
    // Stops the test early if the alias is not the expected one. Both properties matter to the
    // tails: no blank inside, and a backslash at the end for PAK.
    ASSERT_EQ(workDos, "..\\WORKAR~1\\");
  }

  // The archive's DOS path as the stand-ins get it.
  std::string put(const std::string& name, const std::string& bytes) {
    // Most tests store different formats under one name such as GAME.DAT, so that the extension
    // gives no hint of the format.
    dir.write("FILES/" + name, bytes);
    return "..\\FILES\\" + name;
  }

  // Runs a host tool in SRC, where the members are written first; the archive
  // it made, read back.
  std::string madeBy(std::vector<std::string> command, const std::string& archive,
                     const std::vector<std::pair<std::string, std::string>>& members,
                     const std::vector<std::pair<std::string, std::string>>& links = {}) {
    // SRC is emptied first, since the `a` command of arj and arc adds to an archive that is
    // already there and members of an earlier call would slip in.
    fs::remove_all(dir / "SRC");
    dir.makeDir("SRC");
    for (const auto& [name, data] : members) dir.write("SRC/" + name, data);
    for (const auto& [name, target] : links) fs::create_symlink(target, dir / ("SRC/" + name));
    // `command[0]` is the full path of the tool and the remaining elements are its arguments;
    // member names in them are relative to SRC.
    ProgramRun run{command[0], {command.begin() + 1, command.end()}, dir / "SRC", {}, {}, 0, 2};
    run.env["PATH"] = "/usr/bin:/bin";
    const ProgramResult made = runProgram(run);
    // An EXPECT, because gtest's ASSERT macros work only in functions that return void. A tool
    // that fails is thus reported and the function still goes on to read the archive.
    EXPECT_EQ(made.exitCode, 0) << command[0] << ": " << made.err;
    return dir.read("SRC/" + archive);
  }

  ProgramResult run(const Tail& tail, const std::string& archive, const std::string& work,
                    std::map<std::string, std::string> env = {},
                    std::vector<std::string> wrapper = {}) {
    ProgramRun program{binDirectory() + "/" + tail.program, splitTail(tail.build(archive, work)),
                       dir / "HERE", std::move(env), std::move(wrapper), 0, 2};
    // PATH gets this value only if the caller has not set one, so that the host tools found do not
    // depend on the environment of the test run.
    if (program.env.count("PATH") == 0) program.env["PATH"] = "/usr/bin:/bin";
    ProgramResult result = runProgram(program);
    // Silence is required on success and on failure alike, so every caller checks it without
    // asking. Output of a wrapper would count too; a wrapper that reports something must send it
    // to a file.
    EXPECT_EQ(result.out, "") << tail.program;
    EXPECT_EQ(result.err, "") << tail.program;
    return result;
  }

  // Every name in the test's tree, to show that a run wrote nothing anywhere.
  std::vector<std::string> tree() const {
    std::vector<std::string> names;
    // Directory order is unspecified, hence the sort below: without it two snapshots of the same
    // tree could differ. Only names are compared, so a file whose contents changed under the same
    // name does not show.
    for (const auto& entry : fs::recursive_directory_iterator(dir.path()))
      names.push_back(entry.path().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  // Both places are cleared, because a file left by the case before could pass for the result of
  // the next one. `fs::remove` accepts a name that does not exist.
  void clearOutputs() {
    fs::remove(dir / "Work Area/FILE_ID.DIZ");
    fs::remove(dir / "HERE/FILE_ID.DIZ");
  }

  TempDir dir;
  // W as the tails get it, set in SetUp.
  std::string workDos;
};

// One row of the table in `formats()`. `make` gets the fixture because the rows that use a host
// tool need its SRC directory through `madeBy`.
struct Format {
  const char* name;
  Tail tail;
  const char* archiveName;
  std::function<std::string(StandInTest&)> make;
};

std::vector<Format> formats() {
  const std::vector<tools::ArchiveMember> members{{"README.TXT", kReadme, {}},
                                                  {"FILE_ID.DIZ", kDiz, {}}};
  const std::vector<std::pair<std::string, std::string>> files{{"README.TXT", kReadme},
                                                               {"FILE_ID.DIZ", kDiz}};
  // The lambdas capture by value, since they are called after this function has returned and its
  // locals are gone.
  return {
      {"zip", kPkunzip, "GAME.ZIP",
       [=](StandInTest& t) {
         return t.madeBy({"/usr/bin/zip", "-q", "-X", "GAME.ZIP", "README.TXT", "FILE_ID.DIZ"},
                         "GAME.ZIP", files);
       }},
      {"lha level 0", kLha, "GAME.LZH",
       [=](StandInTest&) { return tools::makeLha(members, tools::LhaLevel::kLevel0); }},
      {"lha level 1", kLha, "GAME.LHA",
       [=](StandInTest&) { return tools::makeLha(members, tools::LhaLevel::kLevel1); }},
      {"lha level 2", kLha, "GAME.LZH",
       [=](StandInTest&) { return tools::makeLha(members, tools::LhaLevel::kLevel2); }},
      {"arj", kArj, "GAME.ARJ",
       [=](StandInTest& t) {
         return t.madeBy({"/usr/bin/arj", "a", "-y", "GAME.ARJ", "README.TXT", "FILE_ID.DIZ"},
                         "GAME.ARJ", files);
       }},
      {"arc", kArce, "GAME.ARC",
       [=](StandInTest& t) {
         return t.madeBy({"/usr/bin/arc", "a", "GAME.ARC", "README.TXT", "FILE_ID.DIZ"},
                         "GAME.ARC", files);
       }},
      {"rar4", kRar, "GAME.RAR", [=](StandInTest&) { return tools::makeRar(members); }},
      {"rar5", kRar, "GAME.RAR", [=](StandInTest&) { return tools::makeRar5(members); }},
      {"zoo", kZoo, "GAME.ZOO", [=](StandInTest&) { return tools::makeZoo(members); }},
      // PAK reads the ARC format it extends.
      {"pak", kPak, "GAME.PAK",
       [=](StandInTest& t) {
         // The tool writes GAME.ARC in SRC; the test then stores the same bytes as GAME.PAK.
         return t.madeBy({"/usr/bin/arc", "a", "GAME.ARC", "README.TXT", "FILE_ID.DIZ"},
                         "GAME.ARC", files);
       }},
  };
}

TEST_F(StandInTest, EveryStandInTakesItsTailWithAndWithoutWorkDirectory) {
  for (const Format& format : formats()) {
    // The archive is made once per format and then read twice, with W and with an empty W.
    const std::string archive = put(format.archiveName, format.make(*this));
    for (const std::string& work : {workDos, std::string()}) {
      SCOPED_TRACE(std::string(format.name) + (work.empty() ? ", empty W" : ", W"));
      clearOutputs();
      const ProgramResult result = run(format.tail, archive, work);
      EXPECT_EQ(result.exitCode, 0);
      // An empty W means the current directory. ZOO has its file in HERE in both rounds, the
      // others only in the second.
      const bool here = work.empty() || format.tail.intoCurrentDirectory;
      EXPECT_EQ(dir.read(here ? "HERE/FILE_ID.DIZ" : "Work Area/FILE_ID.DIZ"), kDiz);
      EXPECT_FALSE(dir.exists(here ? "Work Area/FILE_ID.DIZ" : "HERE/FILE_ID.DIZ"));
    }
  }
}

// The archives store the name in lower or mixed case, or flagged as UTF-8; the file on disk must
// have the upper-case name each time, which matters on a host whose file names are case-sensitive.
TEST_F(StandInTest, DescriptionNamedInAnyCaseIsTakenAsFileIdDiz) {
  const std::vector<tools::ArchiveMember> lower{{"file_id.diz", kDiz, {}}};
  const std::vector<tools::ArchiveMember> mixed{{"File_Id.Diz", kDiz, {}}};
  const std::vector<std::pair<Tail, std::string>> cases{
      {kPkunzip, tools::makeZip({{"file_id.diz", kDiz}})},
      // A name flagged as UTF-8 goes through libarchive's charset conversion.
      {kPkunzip, tools::makeZip({{"FILE_ID.DIZ", kDiz, 0100644, 0x800}})},
      {kLha, tools::makeLha(mixed)},
      {kRar, tools::makeRar(lower)},
      {kRar, tools::makeRar5(mixed)},
      {kZoo, tools::makeZoo(lower)},
      {kArj, madeBy({"/usr/bin/arj", "a", "-y", "GAME.ARJ", "file_id.diz"}, "GAME.ARJ",
                    {{"file_id.diz", kDiz}})},
      {kArce, madeBy({"/usr/bin/arc", "a", "GAME.ARC", "file_id.diz"}, "GAME.ARC",
                     {{"file_id.diz", kDiz}})},
  };
  for (const auto& [tail, bytes] : cases) {
    SCOPED_TRACE(tail.program);
    clearOutputs();
    const ProgramResult result = run(tail, put("GAME.DAT", bytes), workDos);
    EXPECT_EQ(result.exitCode, 0);
    const std::string where = tail.intoCurrentDirectory ? "HERE" : "Work Area";
    EXPECT_EQ(dir.read(where + "/FILE_ID.DIZ"), kDiz);
    // Exactly one entry in the directory: a second file under the member's own spelling, such as
    // file_id.diz, would make it two.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / where), fs::directory_iterator()), 1);
  }
}

TEST_F(StandInTest, HostNameWithWildcardsNamesOneArchive) {
  const std::vector<std::pair<std::string, std::string>> members{{"FILE_ID.DIZ", kDiz}};
  // The name is also a pattern that matches gx.arj below. A host tool that expanded it could open
  // the other archive.
  dir.write("FILES/g*.arj", madeBy({"/usr/bin/arj", "a", "-y", "GAME.ARJ", "FILE_ID.DIZ"},
                                   "GAME.ARJ", members));
  // Holds a different text, so that reading the wrong archive shows in the contents and not just
  // in the exit code.
  dir.write("FILES/gx.arj", madeBy({"/usr/bin/arj", "a", "-y", "GAME.ARJ", "FILE_ID.DIZ"},
                                   "GAME.ARJ", {{"FILE_ID.DIZ", "another one"}}));
  // The archive is named by the DOS path that the host name maps to, since an asterisk cannot
  // stand in a DOS file name.
  const std::string archive = "..\\" + std::string(host::dosPathOf("FILES/g*.arj").view());
  EXPECT_EQ(run(kArj, archive, workDos).exitCode, 0);
  EXPECT_EQ(dir.read("Work Area/FILE_ID.DIZ"), kDiz);
}

TEST_F(StandInTest, ArchiveNameBeginningWithADashIsNoToolOption) {
  const std::string arc = madeBy({"/usr/bin/arc", "a", "GAME.ARC", "FILE_ID.DIZ"}, "GAME.ARC",
                                 {{"FILE_ID.DIZ", kDiz}});
  // The archives lie in HERE and are named without a directory. Through `put` the name would begin
  // with "..\" and the dash would not come first.
  dir.write("HERE/-P.ARC", arc);
  dir.write("HERE/-P.ZOO", tools::makeZoo({{"FILE_ID.DIZ", kDiz, {}}}));
  for (const auto& [tail, name] : {std::pair{kArce, "-P.ARC"}, std::pair{kZoo, "-P.ZOO"}}) {
    SCOPED_TRACE(name);
    clearOutputs();
    EXPECT_EQ(run(tail, name, workDos).exitCode, 0);
    EXPECT_EQ(dir.read(std::string(tail.intoCurrentDirectory ? "HERE" : "Work Area") + "/FILE_ID.DIZ"),
              kDiz);
  }
}

TEST_F(StandInTest, SelfExtractingArchivesAreReadByTheProbeTails) {
  const std::vector<tools::ArchiveMember> members{{"FILE_ID.DIZ", kDiz, {}}};
  // An EXE stub to stand in front of the archive data, as a self-extracting archive has it. The
  // cases vary its size, and with it the offset at which the archive starts.
  const std::string stub = tools::makeExeStub(30000);
  const std::vector<std::pair<Tail, std::string>> cases{
      {kPkunzip, tools::makeZip({{"FILE_ID.DIZ", kDiz}}, stub)},
      {kLha, tools::makeSfx(tools::makeLha(members), tools::kLhaSfxStubSize)},
      // Behind stubs where libarchive does not look by itself.
      {kLha, tools::makeSfx(tools::makeLha(members), 70000)},
      {kRar, tools::makeSfx(tools::makeRar(members), 2048)},
      {kRar, tools::makeSfx(tools::makeRar(members), tools::kRarSfxStubSize)},
      {kRar, tools::makeSfx(tools::makeRar5(members), 2048)},
      {kArj, madeBy({"/usr/bin/arj", "a", "-je", "-y", "GAME.EXE", "FILE_ID.DIZ"}, "GAME.EXE",
                    {{"FILE_ID.DIZ", kDiz}})},
  };
  for (const auto& [tail, bytes] : cases) {
    // Several cases share a program, so the trace adds the size to tell them apart.
    SCOPED_TRACE(std::string(tail.program) + " on " + std::to_string(bytes.size()) + " bytes");
    clearOutputs();
    EXPECT_EQ(run(tail, put("GAME.EXE", bytes), workDos).exitCode, 0);
    EXPECT_EQ(dir.read("Work Area/FILE_ID.DIZ"), kDiz);
  }
}

TEST_F(StandInTest, ProbedProgramThatIsNoArchiveGivesNothing) {
  const std::string archive = put("TOOL.EXE", tools::makeExeStub(50000));
  const auto before = tree();
  for (const Tail& tail : {kPkunzip, kLha, kArj, kArce, kRar, kPak}) {
    SCOPED_TRACE(tail.program);
    // Only a failing exit code is asked for, not a certain one; together with the unchanged tree
    // it says that nothing was extracted.
    EXPECT_NE(run(tail, archive, workDos).exitCode, 0);
  }
  EXPECT_EQ(tree(), before);
}

TEST_F(StandInTest, OnlyTheRootLevelRegularDescriptionIsTaken) {
  // Each member is given as name, data, UNIX mode and ZIP flags, as far as it needs them. The type
  // is in the top bits of the mode: 0120777 is a symbolic link, 020644 a character device, 060644
  // a block device, 040755 a directory. Flag bit 0 marks a member as encrypted.
  const std::vector<std::pair<std::string, tools::ZipMember>> zipCases{
      {"parent", {"../FILE_ID.DIZ", kDiz}},
      {"absolute", {"/FILE_ID.DIZ", kDiz}},
      {"subdirectory", {"SUB/FILE_ID.DIZ", kDiz}},
      {"DOS subdirectory", {"SUB\\FILE_ID.DIZ", kDiz}},
      {"symlink", {"FILE_ID.DIZ", "../victim", 0120777}},
      {"character device", {"FILE_ID.DIZ", "", 020644}},
      {"block device", {"FILE_ID.DIZ", "", 060644}},
      {"directory", {"FILE_ID.DIZ/", "", 040755}},
      {"encrypted", {"FILE_ID.DIZ", kDiz, 0100644, 1}},
  };
  // The host may have such a file in its root already, so the end of the test compares with this
  // instead of demanding that there be none.
  const bool rootHadOne = fs::exists("/FILE_ID.DIZ");
  std::vector<std::tuple<std::string, Tail, std::string>> cases;
  for (const auto& [name, member] : zipCases)
    cases.emplace_back("zip " + name, kPkunzip, tools::makeZip({{"README.TXT", kReadme}, member}));
  for (const char* name : {"../FILE_ID.DIZ", "SUB/FILE_ID.DIZ"}) {
    const std::vector<tools::ArchiveMember> members{{name, kDiz, {}}};
    cases.emplace_back(std::string("lha ") + name, kLha,
                       tools::makeLha(members, tools::LhaLevel::kLevel2));
    cases.emplace_back(std::string("rar ") + name, kRar, tools::makeRar(members));
    cases.emplace_back(std::string("rar5 ") + name, kRar, tools::makeRar5(members));
    cases.emplace_back(std::string("zoo ") + name, kZoo, tools::makeZoo(members));
  }
  // `-r` makes arj descend into SUB and so store the member with its path.
  cases.emplace_back("arj SUB/FILE_ID.DIZ", kArj,
                     madeBy({"/usr/bin/arj", "a", "-r", "-y", "GAME.ARJ", "SUB"}, "GAME.ARJ",
                            {{"SUB/FILE_ID.DIZ", kDiz}}));
  // `-g` with a password encrypts the member. The tail has no password to give, so the extraction
  // has to fail.
  cases.emplace_back("arj encrypted", kArj,
                     madeBy({"/usr/bin/arj", "a", "-gsecret", "-y", "GAME.ARJ", "FILE_ID.DIZ"},
                            "GAME.ARJ", {{"FILE_ID.DIZ", kDiz}}));
  // arj -a1 keeps a link as a UNIX special entry, to which 7-Zip gives no data.
  cases.emplace_back("arj link", kArj,
                     madeBy({"/usr/bin/arj", "a", "-a1", "-y", "GAME.ARJ", "FILE_ID.DIZ"},
                            "GAME.ARJ", {}, {{"FILE_ID.DIZ", "/etc/passwd"}}));
  // unar reads any format it knows: ZOO.EXE and PAK.EXE hand it only their own.
  const std::string zipWithLink =
      tools::makeZip({{"README.TXT", kReadme}, {"FILE_ID.DIZ", "/etc/passwd", 0120777}});
  // Well-formed ZIP and LHA archives with a description at the root: it is the wrong format for
  // the program, not a fault in the archive, that must make these fail.
  for (const Tail& tail : {kZoo, kPak}) {
    cases.emplace_back(std::string(tail.program) + " on a zip", tail,
                       tools::makeZip({{"FILE_ID.DIZ", kDiz}}));
    cases.emplace_back(std::string(tail.program) + " on a zip with a link", tail, zipWithLink);
    cases.emplace_back(std::string(tail.program) + " on an lha", tail,
                       tools::makeLha({{"FILE_ID.DIZ", kDiz, {}}}));
  }
  // The ZOO tag in the local header of a ZIP that unar reads by its central
  // directory: the listing shows the link.
  std::string zipWithZooTag = zipWithLink;
  // Offset 20 is where a ZOO header has its tag. In the first local header of the ZIP these four
  // bytes are the upper half of the compressed size and the lower half of the uncompressed one;
  // the central directory keeps the true sizes.
  zipWithZooTag.replace(20, 4, "\xDC\xA7\xC4\xFD");
  cases.emplace_back("zip link behind the zoo tag", kZoo, zipWithZooTag);
  fs::remove_all(dir / "SRC");
  for (const auto& [name, tail, bytes] : cases) {
    SCOPED_TRACE(name);
    const std::string archive = put("GAME.DAT", bytes);
    // The snapshot follows `put` and is taken anew for each case, since the first case adds
    // GAME.DAT to the tree.
    const auto before = tree();
    EXPECT_NE(run(tail, archive, workDos).exitCode, 0);
    EXPECT_EQ(tree(), before);
  }
  EXPECT_EQ(fs::exists("/FILE_ID.DIZ"), rootHadOne);
}

// Renames the member `from` of an ARJ archive to `to`, as long, and mends the
// header's CRC: arj itself never stores two members of one name.
std::string renamedInArj(std::string arj, const std::string& from, const std::string& to) {
  // The zero byte belongs to the search, as names in ARJ headers end with one; a longer name that
  // merely begins with `from` does not match.
  const std::size_t name = arj.find(from + '\0');
  // The header begins with the bytes 60 EA, searched backwards from the name so that the nearest
  // header before it is found and not the archive's first.
  const std::size_t header = arj.rfind("\x60\xEA", name);
  // An empty archive cannot yield the expected description, so a name that is not found makes the
  // calling test fail.
  if (name == std::string::npos || header == std::string::npos) return "";
  // The two bytes after the mark hold the length of the basic header, low byte first. That header
  // starts at offset 4, and its CRC follows directly behind it.
  const std::size_t size = static_cast<unsigned char>(arj[header + 2]) |
                           static_cast<std::size_t>(static_cast<unsigned char>(arj[header + 3])) << 8;
  // `to` must be as long as `from`: the header length and every offset after the name stay valid
  // only then.
  arj.replace(name, to.size(), to);
  // Computed after the renaming and over the basic header alone, without the mark and the length
  // field. With the old CRC the header would count as damaged.
  const std::uint32_t crc = tools::crc32(std::string_view(arj).substr(header + 4, size));
  // Stored low byte first, like the length.
  for (int i = 0; i < 4; ++i) arj[header + 4 + size + i] = static_cast<char>(crc >> (8 * i));
  return arj;
}

TEST_F(StandInTest, OnlyTheFirstOfSeveralRootDescriptionsIsTaken) {
  const std::string second = "ANOTHER DESCRIPTION\r\n";
  const std::vector<tools::ArchiveMember> same{{"FILE_ID.DIZ", kDiz, {}},
                                               {"FILE_ID.DIZ", second, {}}};
  // Names that differ only in case are the same file to DOS but two files on a case-sensitive
  // host.
  const std::vector<tools::ArchiveMember> cased{{"FILE_ID.DIZ", kDiz, {}},
                                                {"file_id.diz", second, {}}};
  // Made with a second member FILE_ID.DI_, which the name then replaces.
  const std::vector<std::pair<std::string, std::string>> files{{"FILE_ID.DIZ", kDiz},
                                                               {"FILE_ID.DI_", second}};
  const std::string arj = madeBy({"/usr/bin/arj", "a", "-y", "GAME.ARJ", "FILE_ID.DIZ", "FILE_ID.DI_"},
                                 "GAME.ARJ", files);
  std::string arc = madeBy({"/usr/bin/arc", "a", "GAME.ARC", "FILE_ID.DIZ", "FILE_ID.DI_"},
                           "GAME.ARC", files);
  const std::size_t at = arc.find("FILE_ID.DI_");
  // Needed before the replacement, because `replace` throws if it is given `npos` as the position.
  ASSERT_NE(at, std::string::npos);
  // Both names have 11 characters, so nothing in the archive moves. An ARC header has a CRC of the
  // member's data but none of itself, so there is nothing to mend as in the ARJ case.
  arc.replace(at, 11, "FILE_ID.DIZ");
  const std::vector<std::tuple<std::string, Tail, std::string>> cases{
      {"zip", kPkunzip, tools::makeZip({{"FILE_ID.DIZ", kDiz}, {"file_id.diz", second}})},
      {"lha", kLha, tools::makeLha(same)},
      {"rar", kRar, tools::makeRar(same)},
      {"rar5", kRar, tools::makeRar5(cased)},
      {"zoo, one name", kZoo, tools::makeZoo(same)},
      {"zoo, two cases", kZoo, tools::makeZoo(cased)},
      {"arj, one name", kArj, renamedInArj(arj, "FILE_ID.DI_", "FILE_ID.DIZ")},
      {"arj, two cases", kArj, renamedInArj(arj, "FILE_ID.DI_", "file_id.diz")},
      {"arc", kArce, arc},
      {"pak", kPak, arc},
  };
  for (const auto& [name, tail, bytes] : cases) {
    SCOPED_TRACE(name);
    clearOutputs();
    EXPECT_EQ(run(tail, put("GAME.DAT", bytes), workDos).exitCode, 0);
    const std::string where = tail.intoCurrentDirectory ? "HERE" : "Work Area";
    // The second text would appear here if a later member had overwritten the first, or been
    // appended to it.
    EXPECT_EQ(dir.read(where + "/FILE_ID.DIZ"), kDiz);
  }
}

// nomarch expands a whole member in memory before it writes any of it.
TEST_F(StandInTest, ArcMemberCrunchedFrom300MiBCostsNeitherTimeNorMemory) {
  const std::string bomb = readHostFile(std::string(KORVO_SOURCE_DIR) + "/tests/data/arc/BOMB.ARC");
  // Guards against a fixture that was damaged or replaced: a smaller member would pass the limits
  // below without testing them.
  ASSERT_EQ(bomb.size(), 9189u);
  const std::string usage = dir / "usage.txt";
  const auto start = std::chrono::steady_clock::now();
  const ProgramResult result = run(kArce, put("BOMB.ARC", bomb), workDos, {},
                                   {"/usr/bin/time", "-f", "%M", "-o", usage});
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  // Decoding stops at the 64 KiB cap: the member's first 64 KiB are the description.
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(dir.read("Work Area/FILE_ID.DIZ"), std::string(64 * 1024, 'A'));
  // GNU time's figure: the largest resident set, in KiB, of the stand-in and the
  // tool it waited for.
  std::string figure = dir.read("usage.txt");
  while (!figure.empty() && figure.back() == '\n') figure.pop_back();
  // GNU time puts a line about a failed command before the figure, so only the last line counts.
  // With a single line `rfind` returns `npos`, and adding 1 wraps it to 0: the whole text is kept.
  figure = figure.substr(figure.rfind('\n') + 1);
  // 262144 KiB, below the 307200 KiB that the expanded member alone would fill.
  EXPECT_LT(std::stol(figure), 256 * 1024) << figure;
}

TEST_F(StandInTest, DamagedOrForeignFilesGiveNothing) {
  const std::vector<tools::ArchiveMember> members{{"README.TXT", kReadme, {}},
                                                  {"FILE_ID.DIZ", kDiz, {}}};
  std::string wrongCrc = tools::makeZip({{"FILE_ID.DIZ", kDiz}});
  // FILE_ID.DIZ has 11 characters, so index 41 is the first byte after the name. The length of the
  // archive and its headers stay as they were.
  wrongCrc[30 + 11] ^= 0x55;  // a byte of the data after the 30-byte header and the name
  // Cuts the end off, and with it whatever the format keeps there: a ZIP loses its central
  // directory.
  auto half = [](const std::string& bytes) { return bytes.substr(0, bytes.size() / 2); };
  const std::vector<std::tuple<std::string, Tail, std::string>> cases{
      {"zip with a wrong CRC", kPkunzip, wrongCrc},
      {"zip cut in half", kPkunzip,
       half(tools::makeZip({{"README.TXT", kReadme}, {"FILE_ID.DIZ", kDiz}}))},
      {"lha cut in half", kLha, half(tools::makeLha(members))},
      {"rar cut in half", kRar, half(tools::makeRar(members))},
      {"rar5 cut in half", kRar, half(tools::makeRar5(members))},
      {"zoo cut in half", kZoo, half(tools::makeZoo(members))},
      {"empty file", kPkunzip, ""},
      {"text as zip", kPkunzip, "This is no archive.\r\n"},
      {"text as arj", kArj, "This is no archive.\r\n"},
      {"text as arc", kArce, "This is no archive.\r\n"},
      {"text as pak", kPak, "This is no archive.\r\n"},
      {"text as zoo", kZoo, "This is no archive.\r\n"},
  };
  for (const auto& [name, tail, bytes] : cases) {
    SCOPED_TRACE(name);
    const std::string archive = put("GAME.DAT", bytes);
    const auto before = tree();
    EXPECT_NE(run(tail, archive, workDos).exitCode, 0);
    EXPECT_EQ(tree(), before);
  }
  // Names that are no file: a directory, and a FIFO that would block an open.
  dir.makeDir("FILES/DIR.ZIP");
  ASSERT_EQ(mkfifo((dir / "FILES/PIPE.ZIP").c_str(), 0644), 0);
  // A new snapshot, since the directory and the FIFO have been added to the tree.
  const auto before = tree();
  for (const char* name : {"DIR.ZIP", "PIPE.ZIP"}) {
    SCOPED_TRACE(name);
    EXPECT_NE(run(kPkunzip, std::string("..\\FILES\\") + name, workDos).exitCode, 0);
    EXPECT_NE(run(kArj, std::string("..\\FILES\\") + name, workDos).exitCode, 0);
  }
  EXPECT_EQ(tree(), before);
}

TEST_F(StandInTest, DescriptionExpandingToAGigabyteIsCutAt64KiBWithoutReadingOn) {
  constexpr std::uint64_t kGigabyte = 1ull << 30;
  // Method 8 is deflate, and the member states its true expanded size of 1073741824 bytes, so the
  // size in the header is no lie that could be rejected as damage.
  const std::string archive =
      put("BOMB.ZIP", tools::makeZip({{"FILE_ID.DIZ", deflatedZeros(kGigabyte), 0100644, 0, 8,
                                       static_cast<std::int64_t>(kGigabyte)}}));
  // The clock starts once the archive is built and stored, so that making several megabytes of
  // data does not count.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(run(kPkunzip, archive, workDos).exitCode, 0);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  // Exactly 65536 bytes: the description is cut and still delivered with exit code 0, not refused.
  EXPECT_EQ(dir.read("Work Area/FILE_ID.DIZ"), std::string(64 * 1024, '\0'));
  // Inflating the whole gigabyte takes seconds.
  EXPECT_LT(elapsed, std::chrono::milliseconds(500));
}

// As under DOS, where an archiver could not replace a read-only FILE_ID.DIZ; a
// link at the name may be the user's own file and is kept as well.
TEST_F(StandInTest, ReadOnlyOrLinkedDescriptionAtTheDestinationIsNeverReplaced) {
  // Target of the link case. It is read again after every run, since writing through the link
  // would change this file and leave the link itself intact.
  dir.write("victim.txt", "keep me");
  struct Existing {
    const char* name;
    std::function<void(const std::string& path)> make;
    // Whether the run is to succeed and put the new description in place; otherwise what was there
    // must survive unchanged.
    bool replaced;
  };
  const std::vector<Existing> existing{
      {"writable file", [&](auto& path) { writeHostFile(path, "old"); }, true},
      {"file without the owner's write bit",
       [&](auto& path) {
         writeHostFile(path, "old");
         // Mode 0422: group and others may write, the owner may not. A test for just any write bit
         // would take this file for writable.
         fs::permissions(path, fs::perms::owner_read | fs::perms::group_write |
                                   fs::perms::others_write);
       },
       false},
      {"read-only file",
       [&](auto& path) {
         writeHostFile(path, "old");
         // Mode 0440, with no write bit at all.
         fs::permissions(path, fs::perms::owner_read | fs::perms::group_read);
       },
       false},
      {"link to a file", [&](auto& path) { fs::create_symlink(dir / "victim.txt", path); }, false},
      {"link to nothing", [&](auto& path) { fs::create_symlink(dir / "missing.txt", path); },
       false},
  };
  const std::vector<std::pair<Tail, std::string>> standIns{
      {kPkunzip, tools::makeZip({{"FILE_ID.DIZ", kDiz}})},
      {kZoo, tools::makeZoo({{"FILE_ID.DIZ", kDiz, {}}})},
  };
  for (const auto& [tail, bytes] : standIns) {
    const std::string where = tail.intoCurrentDirectory ? "HERE" : "Work Area";
    const std::string target = dir / (where + "/FILE_ID.DIZ");
    for (const Existing& before : existing) {
      SCOPED_TRACE(std::string(tail.program) + ", " + before.name);
      // Removes a link itself, not the file it points to, so the victim outlives the link case.
      fs::remove(target);
      before.make(target);
      // `symlink_status` does not follow links. With `status` the link to a file would be recorded
      // as a regular file, and the link to nothing as missing.
      const fs::file_status status = fs::symlink_status(target);
      const std::string link = fs::is_symlink(status) ? fs::read_symlink(target).string() : "";
      const ProgramResult result = run(tail, put("GAME.DAT", bytes), workDos);
      EXPECT_EQ(dir.read("victim.txt"), "keep me");
      if (before.replaced) {
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(dir.read(where + "/FILE_ID.DIZ"), kDiz);
      } else {
        EXPECT_NE(result.exitCode, 0);
        // Type and mode are compared with those from before the run, so a read-only file that was
        // made writable, or a link swapped for a file, is noticed.
        EXPECT_EQ(fs::symlink_status(target).type(), status.type());
        EXPECT_EQ(fs::symlink_status(target).permissions(), status.permissions());
        if (fs::is_symlink(status))
          EXPECT_EQ(fs::read_symlink(target).string(), link);
        else
          EXPECT_EQ(dir.read(where + "/FILE_ID.DIZ"), "old");
      }
      // No temporary name is left behind.
      EXPECT_EQ(std::distance(fs::directory_iterator(dir / where), fs::directory_iterator()), 1);
    }
  }
}

TEST_F(StandInTest, DescriptionIsReadableAndWritableByItsOwnerUnderAnyUmask) {
  const std::string archive = put("GAME.ZIP", tools::makeZip({{"FILE_ID.DIZ", kDiz}}));
  // The expected mode is 0666 without the umask's bits, with 0600 added back. For 027 that is
  // 0640; for 277 the umask would leave 0400, and the owner's bits make it 0600.
  const std::vector<std::pair<const char*, unsigned>> cases{
      {"022", 0644}, {"027", 0640}, {"000", 0666}, {"077", 0600}, {"277", 0600}, {"777", 0600},
  };
  for (const auto& [umask, mode] : cases) {
    SCOPED_TRACE(std::string("umask ") + umask);
    clearOutputs();
    const std::vector<std::string> withUmask{"/bin/sh", "-c",
                                             std::string("umask ") + umask + " && exec \"$0\" \"$@\""};
    EXPECT_EQ(run(kPkunzip, archive, workDos, {}, withUmask).exitCode, 0);
    struct stat written;
    ASSERT_EQ(stat((dir / "Work Area/FILE_ID.DIZ").c_str(), &written), 0);
    // The mask 07777 drops the file type and keeps the permissions with the set-ID and sticky
    // bits, so none of those may be set either.
    EXPECT_EQ(written.st_mode & 07777, mode);
    EXPECT_EQ(dir.read("Work Area/FILE_ID.DIZ"), kDiz);
  }
}

TEST_F(StandInTest, HelpIsTheOnlyOutputAndForeignTailsDoNothing) {
  // Calls `runProgram` directly, because `run` would reject any output.
  const ProgramResult help =
      runProgram({binDirectory() + "/PKUNZIP.EXE", {"--help"}, dir / "HERE", {}, {}, 0, 2});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.out.find("FILE_ID.DIZ"), std::string::npos);
  EXPECT_EQ(help.err, "");

  const std::string archive =
      put("GAME.ZIP", tools::makeZip({{"FILE_ID.DIZ", kDiz}, {"README.TXT", kReadme}}));
  // Near misses of the real tails: none at all, another member name, one argument too many, `x`
  // where LHA gets `e`, and RAR without its `-c-`. The archive itself is good, so only the tail
  // can be the reason for the failure.
  const std::vector<Tail> foreign{
      {"PKUNZIP.EXE", [](auto&, auto&) { return std::string(); }, false},
      {"PKUNZIP.EXE", [](auto& a, auto& w) { return a + " README.TXT " + w; }, false},
      {"PKUNZIP.EXE", [](auto& a, auto& w) { return a + " FILE_ID.DIZ " + w + " " + w; }, false},
      {"LHA.EXE", [](auto& a, auto& w) { return "x -f " + a + " " + w + " FILE_ID.DIZ"; }, false},
      {"RAR.EXE", [](auto& a, auto& w) { return "x -bw " + a + " FILE_ID.DIZ " + w; }, false},
  };
  const auto before = tree();
  for (const Tail& tail : foreign) {
    // The built tail serves as the trace, as the program name alone would not tell the PKUNZIP
    // cases apart.
    SCOPED_TRACE(tail.build(archive, workDos));
    EXPECT_NE(run(tail, archive, workDos).exitCode, 0);
  }
  EXPECT_EQ(tree(), before);
}

}  // namespace
}  // namespace korvo::testing
