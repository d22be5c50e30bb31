// The extraction dispatch with a recording program starter: which programs
// start, with which tails, whether their output is silenced, and the rules for
// Extraction.extracted.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "catalog/dispatch.h"
#include "host/host_path.h"
#include "catalog/file_ops.h"
#include "host/host_machine.h"
#include "support/temp_dir.h"

namespace korvo {
namespace {

// The host machine the catalogue runs on here (it keeps no state of its own).
dos::host::HostMachine machine;

using testing::TempDir;

struct Start {
  std::string program, tail;
  bool silenced;  // to the null device, under the null video handler
  friend bool operator==(const Start&, const Start&) = default;
};

std::ostream& operator<<(std::ostream& out, const Start& s) {
  return out << "[" << s.program << "|" << s.tail << "|" << s.silenced << "]";
}

// Records every start; an empty program fails with 2 as DOS would. `action`
// runs in place of the child (to leave a description where it would).
class RecordingStarter : public ProgramStarter {
 public:
  dos::Error start(std::string_view program, std::string_view tail,
                   dos::ChildOutput output) override {
    starts.push_back({std::string(program), std::string(tail),
                      output == dos::ChildOutput::kSilenced &&
                          dos::getVideoVector() == &nullVideoHandler});
    if (program.empty()) return dos::kFileNotFound;
    if (action) action(std::string(program));
    return dos::kOk;
  }
  std::vector<Start> starts;
  std::function<void(const std::string&)> action;
};

class Dispatch : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* names[] = {"PKUNZIP", "ARJ", "LHA", "ARCE", "RAR",
                           "ZOO",     "HYPER", "AMGC", "BSA", "PAK"};
    for (std::size_t i = 0; i < kPackerCount; ++i) {
      packers.entries[i] = std::string("C:\\BIN\\") + names[i] + (i == 3 ? ".COM" : ".EXE");
    }
    useWorkDir("work");
  }
  // A new context for the work directory `workDir` (DOS form) and the /EXE
  // switches, with the packer table as it stands.
  void makeContext(const PathString& workDir) {
    if (context) packers = context->packers;
    context = std::make_unique<ExtractionContext>(machine, workDir, exeScan, exeNoEmpty, starter);
    context->packers = packers;
  }
  void useWorkDir(const std::string& hostDir) {
    if (hostDir.empty()) {
      makeContext("");
    } else {
      dir.makeDir(hostDir);
      makeContext(dos::dosPathOf(dir / hostDir) + "\\");
    }
  }
  void probeExe(bool noEmpty = false) {
    exeScan = true;
    exeNoEmpty = noEmpty;
    makeContext(context->workDir);
  }
  std::vector<Start> visit(const std::string& archive) {
    starter.starts.clear();
    extracted = extractDescription(*context, screen, archive).extracted;
    EXPECT_EQ(dos::getVideoVector(), context->savedVideoVector) << archive;
    return starter.starts;
  }
  // Makes the fake child leave a description in the host directory `where`.
  void leaveDescriptionIn(const std::string& where, const std::string& onlyFor = "") {
    starter.action = [this, where, onlyFor](const std::string& program) {
      if (onlyFor.empty() || program.find(onlyFor) != std::string::npos) {
        dir.write(where + "/FILE_ID.DIZ", "desc");
      }
    };
  }

  TempDir dir;
  RecordingStarter starter;
  PackerTable packers;
  bool exeScan = false, exeNoEmpty = false;
  std::unique_ptr<ExtractionContext> context;
  ProgressScreen screen;  // not opened: drawing does nothing
  bool extracted = false;  // of the last visit
};

TEST_F(Dispatch, EachExtensionStartsItsArchiverWithItsTail) {
  struct Case {
    const char* archive;
    const char* program;
    const char* tailWithWorkDir;  // {W} stands for the WorkDir
    const char* tailWithout;
  };
  const Case cases[] = {
      {"C:\\FILES\\GAME.ZIP", "PKUNZIP.EXE", "C:\\FILES\\GAME.ZIP FILE_ID.DIZ {W}",
       "C:\\FILES\\GAME.ZIP FILE_ID.DIZ "},
      {"C:\\FILES\\GAME.LHA", "LHA.EXE", "e -f C:\\FILES\\GAME.LHA {W} FILE_ID.DIZ",
       "e -f C:\\FILES\\GAME.LHA  FILE_ID.DIZ"},
      {"C:\\FILES\\GAME.LZH", "LHA.EXE", "e -f C:\\FILES\\GAME.LZH {W} FILE_ID.DIZ",
       "e -f C:\\FILES\\GAME.LZH  FILE_ID.DIZ"},
      {"C:\\FILES\\GAME.ARJ", "ARJ.EXE", "e C:\\FILES\\GAME.ARJ {W} FILE_ID.DIZ",
       "e C:\\FILES\\GAME.ARJ  FILE_ID.DIZ"},
      {"C:\\FILES\\GAME.ARC", "ARCE.COM", " C:\\FILES\\GAME.ARC FILE_ID.DIZ {W}",
       " C:\\FILES\\GAME.ARC FILE_ID.DIZ "},
      {"C:\\FILES\\GAME.RAR", "RAR.EXE", "x -c- -bw C:\\FILES\\GAME.RAR FILE_ID.DIZ {W}",
       "x -c- -bw C:\\FILES\\GAME.RAR FILE_ID.DIZ "},
      {"C:\\FILES\\GAME.ZOO", "ZOO.EXE", " x: C:\\FILES\\GAME.ZOO FILE_ID.DIZ",
       " x: C:\\FILES\\GAME.ZOO FILE_ID.DIZ"},
      {"C:\\FILES\\GAME.PAK", "PAK.EXE", "e C:\\FILES\\GAME.PAK {W}FILE_ID.DIZ",
       "e C:\\FILES\\GAME.PAK FILE_ID.DIZ"},
      {"C:\\FILES\\GAME.HYP", "HYPER.EXE", " -x C:\\FILES\\GAME.HYP FILE_ID.DIZ",
       " -x C:\\FILES\\GAME.HYP FILE_ID.DIZ"},
      {"C:\\FILES\\GAME.AMG", "AMGC.EXE", " e C:\\FILES\\GAME.AMG FILE_ID.DIZ",
       " e C:\\FILES\\GAME.AMG FILE_ID.DIZ"},
      {"C:\\FILES\\GAME.BSN", "BSA.EXE", " e C:\\FILES\\GAME.BSN FILE_ID.DIZ",
       " e C:\\FILES\\GAME.BSN FILE_ID.DIZ"},
      // The extension runs from the first dot of the name.
      {"C:\\FILES\\GAME.ZIP.BAK", "PKUNZIP.EXE", "C:\\FILES\\GAME.ZIP.BAK FILE_ID.DIZ {W}",
       "C:\\FILES\\GAME.ZIP.BAK FILE_ID.DIZ "},
      {"game.zip", "PKUNZIP.EXE", "game.zip FILE_ID.DIZ {W}", "game.zip FILE_ID.DIZ "},
  };
  for (const bool withWorkDir : {true, false}) {
    useWorkDir(withWorkDir ? "work" : "");
    for (const Case& c : cases) {
      std::string tail = withWorkDir ? c.tailWithWorkDir : c.tailWithout;
      if (const std::size_t at = tail.find("{W}"); at != std::string::npos) {
        tail.replace(at, 3, context->workDir.str());
      }
      const std::vector<Start> want = {{std::string("C:\\BIN\\") + c.program, tail, true}};
      EXPECT_EQ(visit(c.archive), want) << c.archive << " work dir " << withWorkDir;
    }
  }
}

TEST_F(Dispatch, FilesOfNoArchiverStartNothingButLoseAStaleDescription) {
  for (const char* archive : {"C:\\FILES\\A.B.ZIP", "C:\\FILES\\README.TXT", "C:\\FILES\\README",
                              "C:\\FILES\\SETUP.EXE"}) {
    dir.write("work/FILE_ID.DIZ", "stale");
    EXPECT_EQ(visit(archive), std::vector<Start>{}) << archive;
    EXPECT_FALSE(dir.exists("work/FILE_ID.DIZ")) << archive;
    EXPECT_FALSE(extracted) << archive;
  }
}

TEST_F(Dispatch, AStartWithoutDosErrorCountsAsExtracted) {
  visit("C:\\FILES\\GAME.ZIP");
  EXPECT_TRUE(extracted);
  // An archiver that was not found has an empty entry: the start fails.
  context->packers.entry(Packer::pkunzip) = "";
  const auto starts = visit("C:\\FILES\\GAME.ZIP");
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].program, "");
  EXPECT_FALSE(extracted);
}

TEST_F(Dispatch, TheExeProbeTriesSevenArchiversAndStopsAtADescription) {
  probeExe();
  const std::string w = context->workDir.str();
  const std::string a = "C:\\FILES\\SETUP.EXE";
  const std::vector<Start> all = {
      {"C:\\BIN\\PKUNZIP.EXE", a + " FILE_ID.DIZ " + w, true},
      {"C:\\BIN\\LHA.EXE", "e -f " + a + " " + w + " FILE_ID.DIZ", true},
      {"C:\\BIN\\ARJ.EXE", "e " + a + " " + w + " FILE_ID.DIZ", true},
      {"C:\\BIN\\ARCE.COM", " " + a + " FILE_ID.DIZ " + w, true},
      {"C:\\BIN\\RAR.EXE", "x -c- -bw " + a + " FILE_ID.DIZ " + w, true},
      {"C:\\BIN\\PAK.EXE", "e " + a + " " + w + "FILE_ID.DIZ", true},
      {"C:\\BIN\\BSA.EXE", "e " + a + " FILE_ID.DIZ", true},
  };
  // No archive at all: all seven run; BSA started, so it counts as extracted.
  EXPECT_EQ(visit(a), all);
  EXPECT_TRUE(extracted);
  // An empty BSA entry: the last start fails and the file drops out.
  context->packers.entry(Packer::bsa) = "";
  visit(a);
  EXPECT_FALSE(extracted);
  context->packers.entry(Packer::bsa) = "C:\\BIN\\BSA.EXE";
  // A self-extracting ZIP: the probe ends after PKUNZIP.
  leaveDescriptionIn("work", "PKUNZIP");
  EXPECT_EQ(visit(a), std::vector<Start>(all.begin(), all.begin() + 1));
  EXPECT_TRUE(extracted);
  // RAR finds it: five steps.
  leaveDescriptionIn("work", "RAR");
  EXPECT_EQ(visit(a).size(), 5u);
}

TEST_F(Dispatch, ExeNoEmptyDropsAProbedFileWithoutDescription) {
  probeExe(true);
  visit("C:\\FILES\\SETUP.EXE");
  EXPECT_FALSE(extracted);
  leaveDescriptionIn("work", "ARJ");
  visit("C:\\FILES\\SETUP.EXE");
  EXPECT_TRUE(extracted);
}

TEST_F(Dispatch, TheBsaProbeStepMovesItsDescriptionIntoTheWorkDir) {
  probeExe();
  context->packers.entry(Packer::bsa) = "";  // its start fails...
  leaveDescriptionIn(".", "PAK");          // ...but a description stands here
  visit("C:\\FILES\\SETUP.EXE");
  EXPECT_TRUE(extracted);  // the completed move counts
  EXPECT_TRUE(dir.exists("work/FILE_ID.DIZ"));
  EXPECT_FALSE(dir.exists("FILE_ID.DIZ"));
}

TEST_F(Dispatch, ArchiversThatExtractHereHaveTheirDescriptionMoved) {
  // Copied into the WorkDir, the current directory's copy deleted.
  leaveDescriptionIn(".");
  visit("C:\\FILES\\GAME.ZOO");
  EXPECT_TRUE(extracted);
  EXPECT_EQ(dir.read("work/FILE_ID.DIZ"), "desc");
  EXPECT_FALSE(dir.exists("FILE_ID.DIZ"));

  // Nothing left here: the archiver ran, so the archive is listed without a
  // description, as every other archiver's is.
  starter.action = nullptr;
  visit("C:\\FILES\\GAME.HYP");
  EXPECT_TRUE(extracted);
}

TEST_F(Dispatch, ADescriptionThatCannotBeCopiedIntoTheWorkDirEndsTheRun) {
  leaveDescriptionIn(".");
  makeContext(dos::dosPathOf(dir / "missing") + "\\");
  EXPECT_EXIT(visit("C:\\FILES\\GAME.AMG"), ::testing::ExitedWithCode(3), "");
}

TEST_F(Dispatch, NoMoveWhenTheWorkDirIsKorvosOwnOrTheCurrentDirectory) {
  leaveDescriptionIn(".");
  // Korvo's own directory, compared as text.
  makeContext(pathDir(dos::programPath().view()));
  visit("C:\\FILES\\GAME.BSN");
  EXPECT_TRUE(extracted);
  EXPECT_TRUE(dir.exists("FILE_ID.DIZ"));
  dir.write("FILE_ID.DIZ", "");
  std::remove((dir / "FILE_ID.DIZ").c_str());
  // The current directory, named or empty.
  for (const std::string& workDir : {dos::dosPathOf(dir.path()).str() + "\\", std::string()}) {
    makeContext(PathString(workDir));
    visit("C:\\FILES\\GAME.ZOO");
    EXPECT_TRUE(extracted) << workDir;
    EXPECT_TRUE(dir.exists("FILE_ID.DIZ")) << workDir;
  }
}

}  // namespace
}  // namespace korvo
