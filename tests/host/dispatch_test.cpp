// The extraction dispatch with a recording program starter: which programs
// start, with which tails, under which video vector, and the rules for
// ArchiveVisit.extracted.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "catalog/dispatch.h"
#include "host/host_path.h"
#include "catalog/file_ops.h"
#include "support/temp_dir.h"

namespace korvo {
namespace {

using testing::TempDir;

struct Start {
  std::string program, tail;
  bool nullVideo;
  friend bool operator==(const Start&, const Start&) = default;
};

std::ostream& operator<<(std::ostream& out, const Start& s) {
  return out << "[" << s.program << "|" << s.tail << "|" << s.nullVideo << "]";
}

// Records every start; an empty program fails with 2 as DOS would. `action`
// runs in place of the child (to leave a description where it would).
class RecordingStarter : public ProgramStarter {
 public:
  dos::Error start(std::string_view program, std::string_view tail) override {
    starts.push_back({std::string(program), std::string(tail),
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
    state->starter = &starter;
    const char* names[] = {"PKUNZIP", "ARJ", "LHA", "ARCE", "RAR",
                           "ZOO",     "HYPER", "AMGC", "BSA", "PAK"};
    for (std::size_t i = 0; i < kPackerCount; ++i) {
      state->packers.entries[i] = std::string("C:\\BIN\\") + names[i] +
                                  (i == 3 ? ".COM" : ".EXE");
    }
    state->savedVideoVector = dos::getVideoVector();
    useWorkDir("work");
  }
  void useWorkDir(const std::string& hostDir) {
    if (hostDir.empty()) {
      state->workDir = "";
    } else {
      dir.makeDir(hostDir);
      state->workDir = dos::dosPathOf(dir / hostDir) + "\\";
    }
    state->descriptionPath = state->workDir + "FILE_ID.DIZ";
  }
  std::vector<Start> visit(const std::string& archive) {
    starter.starts.clear();
    extractDescription(*state, archive);
    EXPECT_EQ(dos::getVideoVector(), state->savedVideoVector) << archive;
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
  std::unique_ptr<RunState> state = std::make_unique<RunState>();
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
        tail.replace(at, 3, state->workDir.str());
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
    EXPECT_FALSE(state->visit.extracted) << archive;
  }
}

TEST_F(Dispatch, AStartWithoutDosErrorCountsAsExtracted) {
  visit("C:\\FILES\\GAME.ZIP");
  EXPECT_TRUE(state->visit.extracted);
  EXPECT_FALSE(state->visit.qualifies);
  // An archiver that was not found has an empty entry: the start fails.
  state->packers.entry(Packer::pkunzip) = "";
  const auto starts = visit("C:\\FILES\\GAME.ZIP");
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].program, "");
  EXPECT_FALSE(state->visit.extracted);
}

TEST_F(Dispatch, TheExeProbeTriesSevenArchiversAndStopsAtADescription) {
  state->options.exeScan = true;
  const std::string w = state->workDir.str();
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
  EXPECT_TRUE(state->visit.extracted);
  // An empty BSA entry: the last start fails and the file drops out.
  state->packers.entry(Packer::bsa) = "";
  visit(a);
  EXPECT_FALSE(state->visit.extracted);
  state->packers.entry(Packer::bsa) = "C:\\BIN\\BSA.EXE";
  // A self-extracting ZIP: the probe ends after PKUNZIP.
  leaveDescriptionIn("work", "PKUNZIP");
  EXPECT_EQ(visit(a), std::vector<Start>(all.begin(), all.begin() + 1));
  EXPECT_TRUE(state->visit.extracted);
  // RAR finds it: five steps.
  leaveDescriptionIn("work", "RAR");
  EXPECT_EQ(visit(a).size(), 5u);
}

TEST_F(Dispatch, ExeNoEmptyDropsAProbedFileWithoutDescription) {
  state->options.exeScan = true;
  state->options.exeNoEmpty = true;
  visit("C:\\FILES\\SETUP.EXE");
  EXPECT_FALSE(state->visit.extracted);
  leaveDescriptionIn("work", "ARJ");
  visit("C:\\FILES\\SETUP.EXE");
  EXPECT_TRUE(state->visit.extracted);
}

TEST_F(Dispatch, TheBsaProbeStepMovesItsDescriptionIntoTheWorkDir) {
  state->options.exeScan = true;
  state->packers.entry(Packer::bsa) = "";  // its start fails...
  leaveDescriptionIn(".", "PAK");          // ...but a description stands here
  visit("C:\\FILES\\SETUP.EXE");
  EXPECT_TRUE(state->visit.extracted);  // the completed move counts
  EXPECT_TRUE(dir.exists("work/FILE_ID.DIZ"));
  EXPECT_FALSE(dir.exists("FILE_ID.DIZ"));
}

TEST_F(Dispatch, ArchiversThatExtractHereHaveTheirDescriptionMoved) {
  // Copied into the WorkDir, the current directory's copy deleted.
  leaveDescriptionIn(".");
  visit("C:\\FILES\\GAME.ZOO");
  EXPECT_TRUE(state->visit.extracted);
  EXPECT_EQ(dir.read("work/FILE_ID.DIZ"), "desc");
  EXPECT_FALSE(dir.exists("FILE_ID.DIZ"));

  // Nothing extracted: no source (1) clears the flag.
  starter.action = nullptr;
  visit("C:\\FILES\\GAME.HYP");
  EXPECT_FALSE(state->visit.extracted);

  // The destination cannot be created (2): cleared, the file stays here.
  leaveDescriptionIn(".");
  state->workDir = dos::dosPathOf(dir / "missing") + "\\";
  state->descriptionPath = state->workDir + "FILE_ID.DIZ";
  visit("C:\\FILES\\GAME.AMG");
  EXPECT_FALSE(state->visit.extracted);
  EXPECT_TRUE(dir.exists("FILE_ID.DIZ"));
}

TEST_F(Dispatch, NoMoveWhenTheWorkDirIsKorvosOwnOrTheCurrentDirectory) {
  leaveDescriptionIn(".");
  // Korvo's own directory, compared as text.
  state->workDir = pathDir(dos::programPath().view());
  state->descriptionPath = state->workDir + "FILE_ID.DIZ";
  visit("C:\\FILES\\GAME.BSN");
  EXPECT_TRUE(state->visit.extracted);
  EXPECT_TRUE(dir.exists("FILE_ID.DIZ"));
  dir.write("FILE_ID.DIZ", "");
  std::remove((dir / "FILE_ID.DIZ").c_str());
  // The current directory, named or empty.
  for (const std::string& workDir : {dos::dosPathOf(dir.path()).str() + "\\", std::string()}) {
    state->workDir = workDir;
    state->descriptionPath = state->workDir + "FILE_ID.DIZ";
    visit("C:\\FILES\\GAME.ZOO");
    EXPECT_TRUE(state->visit.extracted) << workDir;
    EXPECT_TRUE(dir.exists("FILE_ID.DIZ")) << workDir;
  }
}

}  // namespace
}  // namespace korvo
