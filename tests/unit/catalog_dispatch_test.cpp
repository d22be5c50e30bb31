// The extraction dispatch over each DOS machine: which programs start, with
// which tails, silenced under the null video handler; where descriptions land
// and how they reach the WorkDir. The archiver discovery over the in-memory
// machine (tests/host/packers_discovery_test.cpp has the host's PATH).
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "catalog/discovery.h"
#include "catalog/dispatch.h"
#include "catalog/file_ops.h"
#include "fake_dos.h"
#include "test_machines.h"
#include "video/video.h"

namespace korvo {
namespace {

using testing::MachineKind;

struct Start {
  std::string program, tail;
  bool silenced;  // to the null device, under the null video handler
  friend bool operator==(const Start&, const Start&) = default;
};

std::ostream& operator<<(std::ostream& out, const Start& s) {
  return out << "[" << s.program << "|" << s.tail << "|" << s.silenced << "]";
}

// Records every start with the video vector in force at it; a program that is
// no file of the area fails with 2, as EXEC does. `action` stands for the
// child (to leave a description where it would); its result is the start's.
class RecordingStarter : public ProgramStarter {
 public:
  Error start(std::string_view program, std::string_view tail, dos::ChildOutput output) override {
    starts.push_back({std::string(program), std::string(tail),
                      output == dos::ChildOutput::kSilenced &&
                          area->machine().getVideoVector() == &nullVideoHandler});
    if (program.empty() || !area->isFile(program)) return kFileNotFound;
    return action ? action(std::string(program)) : kOk;
  }
  testing::TestMachine* area = nullptr;
  std::vector<Start> starts;
  std::function<Error(const std::string&)> action;
};

constexpr const char* kPrograms[] = {"PKUNZIP.EXE", "ARJ.EXE",   "LHA.EXE",  "ARCE.COM", "RAR.EXE",
                                     "ZOO.EXE",     "HYPER.EXE", "AMGC.EXE", "BSA.EXE",  "PAK.EXE"};

// The archivers in BIN, the work directory WORK, the area the current directory.
class Dispatch : public ::testing::TestWithParam<MachineKind> {
 protected:
  void SetUp() override {
    area = testing::makeTestMachine(GetParam());
    starter.area = area.get();
    area->makeDir("WORK");
    for (std::size_t i = 0; i < dos::kPackerCount; ++i) {
      packers.entries[i] = std::string("BIN\\") + kPrograms[i];
      area->write(packers.entries[i].view(), "program");
    }
    makeContext("WORK\\");
  }
  void TearDown() override {
    context.reset();
    area.reset();
  }
  dos::Machine& machine() { return area->machine(); }

  // A new context for `workDir` and the /EXE switches, with the packer table as it stands.
  void makeContext(const PathString& workDir) {
    if (context) packers = context->packers;
    context = std::make_unique<ExtractionContext>(machine(), workDir, exeScan, exeNoEmpty, starter);
    context->packers = packers;
  }
  void probeExe(bool noEmpty = false) {
    exeScan = true;
    exeNoEmpty = noEmpty;
    makeContext(context->workDir);
  }
  std::vector<Start> visit(const std::string& archive) {
    starter.starts.clear();
    extracted = extractDescription(*context, screen, archive).extracted;
    EXPECT_EQ(machine().getVideoVector(), context->savedVideoVector) << archive;
    return starter.starts;
  }
  // The archiver (only the one whose path holds `onlyFor`, when given) leaves
  // a description in the directory `where` of the area ("" the area itself).
  void leaveDescriptionIn(const std::string& where, const std::string& onlyFor = "") {
    starter.action = [this, where, onlyFor](const std::string& program) {
      if (onlyFor.empty() || program.find(onlyFor) != std::string::npos) {
        area->write(where.empty() ? "FILE_ID.DIZ" : where + "\\FILE_ID.DIZ", "desc");
      }
      return kOk;
    };
  }

  std::unique_ptr<testing::TestMachine> area;
  RecordingStarter starter;
  PackerTable packers;
  bool exeScan = false, exeNoEmpty = false;
  std::unique_ptr<ExtractionContext> context;
  ProgressScreen screen;   // not opened: drawing does nothing
  bool extracted = false;  // of the last visit
};

TEST_P(Dispatch, EachExtensionStartsItsArchiverWithItsTail) {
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
    makeContext(withWorkDir ? "WORK\\" : "");
    for (const Case& c : cases) {
      std::string tail = withWorkDir ? c.tailWithWorkDir : c.tailWithout;
      if (const std::size_t at = tail.find("{W}"); at != std::string::npos) {
        tail.replace(at, 3, context->workDir.str());
      }
      const std::vector<Start> want = {{std::string("BIN\\") + c.program, tail, true}};
      EXPECT_EQ(visit(c.archive), want) << c.archive << " work dir " << withWorkDir;
    }
  }
}

TEST_P(Dispatch, FilesOfNoArchiverStartNothingButLoseAStaleDescription) {
  for (const char* archive : {"C:\\FILES\\A.B.ZIP", "C:\\FILES\\README.TXT", "C:\\FILES\\README",
                              "C:\\FILES\\SETUP.EXE"}) {
    area->write("WORK\\FILE_ID.DIZ", "stale");
    EXPECT_EQ(visit(archive), std::vector<Start>{}) << archive;
    EXPECT_FALSE(area->isFile("WORK\\FILE_ID.DIZ")) << archive;
    EXPECT_FALSE(extracted) << archive;
  }
  // A read-only one does not open for writing: it counts as absent and stays.
  area->write("WORK\\FILE_ID.DIZ", "stale", true);
  visit("C:\\FILES\\README.TXT");
  EXPECT_TRUE(area->isFile("WORK\\FILE_ID.DIZ"));
  // Known to be gone (the entry writer removed it): no look, the file stays.
  area->write("WORK\\FILE_ID.DIZ", "stale");
  context->descriptionGone = true;
  visit("C:\\FILES\\README.TXT");
  EXPECT_TRUE(area->isFile("WORK\\FILE_ID.DIZ"));
  EXPECT_FALSE(context->descriptionGone);
}

TEST_P(Dispatch, AStartWithoutDosErrorCountsAsExtracted) {
  // The archiver's own failure is never asked for.
  starter.action = [](const std::string&) { return kOk; };
  visit("C:\\FILES\\GAME.ZIP");
  EXPECT_TRUE(extracted);
  // A start that fails in EXEC (the program vanished): not extracted.
  ASSERT_EQ(machine().deleteFile("BIN\\ARJ.EXE"), kOk);
  visit("C:\\FILES\\GAME.ARJ");
  EXPECT_FALSE(extracted);
  // An archiver that was not found has an empty entry: the start fails, the
  // file is counted as missed.
  context->packers.entry(dos::Packer::pkunzip) = "";
  const auto starts = visit("C:\\FILES\\GAME.ZIP");
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].program, "");
  EXPECT_FALSE(extracted);
  visit("C:\\FILES\\OTHER.ZIP");
  EXPECT_EQ(context->packers.missedFiles[static_cast<std::size_t>(dos::Packer::pkunzip)], 2);
  EXPECT_EQ(context->packers.missedFiles[static_cast<std::size_t>(dos::Packer::arj)], 0);
}

TEST_P(Dispatch, TheExeProbeTriesSevenArchiversAndStopsAtADescription) {
  probeExe();
  const std::string w = "WORK\\";
  const std::string a = "C:\\FILES\\SETUP.EXE";
  const std::vector<Start> all = {
      {"BIN\\PKUNZIP.EXE", a + " FILE_ID.DIZ " + w, true},
      {"BIN\\LHA.EXE", "e -f " + a + " " + w + " FILE_ID.DIZ", true},
      {"BIN\\ARJ.EXE", "e " + a + " " + w + " FILE_ID.DIZ", true},
      {"BIN\\ARCE.COM", " " + a + " FILE_ID.DIZ " + w, true},
      {"BIN\\RAR.EXE", "x -c- -bw " + a + " FILE_ID.DIZ " + w, true},
      {"BIN\\PAK.EXE", "e " + a + " " + w + "FILE_ID.DIZ", true},
      {"BIN\\BSA.EXE", "e " + a + " FILE_ID.DIZ", true},
  };
  // No archive at all: all seven run; BSA started, so it counts as extracted.
  EXPECT_EQ(visit(a), all);
  EXPECT_TRUE(extracted);
  // An empty BSA entry: the last start fails and the file drops out.
  context->packers.entry(dos::Packer::bsa) = "";
  visit(a);
  EXPECT_FALSE(extracted);
  context->packers.entry(dos::Packer::bsa) = "BIN\\BSA.EXE";
  // A self-extracting ZIP: the probe ends after PKUNZIP.
  leaveDescriptionIn("WORK", "PKUNZIP");
  EXPECT_EQ(visit(a), std::vector<Start>(all.begin(), all.begin() + 1));
  EXPECT_TRUE(extracted);
  // RAR finds it: five steps.
  leaveDescriptionIn("WORK", "RAR");
  EXPECT_EQ(visit(a), std::vector<Start>(all.begin(), all.begin() + 5));
}

TEST_P(Dispatch, ExeNoEmptyDropsAProbedFileWithoutDescription) {
  probeExe(true);
  visit("C:\\FILES\\SETUP.EXE");
  EXPECT_FALSE(extracted);
  leaveDescriptionIn("WORK", "ARJ");
  visit("C:\\FILES\\SETUP.EXE");
  EXPECT_TRUE(extracted);
}

TEST_P(Dispatch, TheBsaProbeStepMovesItsDescriptionIntoTheWorkDir) {
  probeExe();
  context->packers.entry(dos::Packer::bsa) = "";  // its start fails...
  leaveDescriptionIn("", "PAK");             // ...but a description stands here
  visit("C:\\FILES\\SETUP.EXE");
  EXPECT_TRUE(extracted);  // the completed move counts
  EXPECT_EQ(area->read("WORK\\FILE_ID.DIZ"), "desc");
  EXPECT_FALSE(area->isFile("FILE_ID.DIZ"));
}

TEST_P(Dispatch, ArchiversThatExtractHereHaveTheirDescriptionMoved) {
  // Copied into the WorkDir through the 1,024-byte buffer, the current
  // directory's copy deleted.
  starter.action = [this](const std::string&) {
    area->write("FILE_ID.DIZ", std::string(3000, 'd'));
    return kOk;
  };
  visit("C:\\FILES\\GAME.ZOO");
  EXPECT_TRUE(extracted);
  EXPECT_EQ(area->read("WORK\\FILE_ID.DIZ"), std::string(3000, 'd'));
  EXPECT_FALSE(area->isFile("FILE_ID.DIZ"));
  EXPECT_EQ(area->openFiles(), 0u);

  // Nothing left here: the archiver ran, so the archive is listed without a
  // description, as every other archiver's is.
  starter.action = nullptr;
  visit("C:\\FILES\\GAME.HYP");
  EXPECT_TRUE(extracted);

  // The destination cannot be created: the run ends with the DOS error, the
  // file still here for the cleanup.
  leaveDescriptionIn("");
  makeContext("MISSING\\");
  area->expectRunEnd(kPathNotFound, [this] { visit("C:\\FILES\\GAME.AMG"); });
  EXPECT_TRUE(area->isFile("FILE_ID.DIZ"));
  EXPECT_EQ(area->openFiles(), 0u);
}

TEST_P(Dispatch, NoMoveWhenTheWorkDirIsKorvosOwnOrTheCurrentDirectory) {
  leaveDescriptionIn("");
  // Korvo's own directory, compared as text.
  makeContext(pathDir(machine().programPath().view()));
  visit("C:\\FILES\\GAME.BSN");
  EXPECT_TRUE(extracted);
  EXPECT_TRUE(area->isFile("FILE_ID.DIZ"));
  // The current directory, named in any form or empty.
  const std::string here = area->here();
  std::string lower = here;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; });
  const std::string last = here.substr(here.rfind('\\', here.size() - 2) + 1);
  for (const std::string& workDir :
       {here, lower, here.substr(2), here + "..\\" + last, std::string()}) {
    ASSERT_EQ(machine().deleteFile("FILE_ID.DIZ"), kOk);
    makeContext(workDir);
    visit("C:\\FILES\\GAME.ZOO");
    EXPECT_TRUE(extracted) << workDir;
    EXPECT_TRUE(area->isFile("FILE_ID.DIZ")) << workDir;
    EXPECT_EQ(area->names("WORK"), std::vector<std::string>{}) << workDir;
  }
}

TEST_P(Dispatch, ThePackerLabelShowsWhileTheArchiverRunsAndThePulseMovesOnce) {
  // A font whose every glyph fills its cell, and a framebuffer of our own.
  std::vector<std::uint8_t> glyphs(256 * 8, 0xFF);
  std::vector<std::uint8_t> pixels(video::kScreenWidth * video::kScreenHeight, 0);
  screen.glyphs = glyphs.data();
  screen.pixels = pixels.data();
  screen.pulse[0] = {10, 1};
  // "mit Packer PKUNZIP": 18 cells from (1, 20).
  const auto labelColours = [&pixels] {
    std::vector<std::uint8_t> seen;
    for (int y = 20; y < 28; ++y) {
      for (int x = 1; x < 1 + 18 * 8; ++x) seen.push_back(pixels[y * video::kScreenWidth + x]);
    }
    std::sort(seen.begin(), seen.end());
    seen.erase(std::unique(seen.begin(), seen.end()), seen.end());
    return seen;
  };
  std::vector<std::uint8_t> whileRunning;
  int pixelsBeyond = -1;
  starter.action = [&](const std::string&) {
    whileRunning = labelColours();
    pixelsBeyond = pixels[20 * video::kScreenWidth + 1 + 18 * 8];
    return kOk;
  };
  visit("C:\\FILES\\GAME.ZIP");
  EXPECT_EQ(whileRunning, std::vector<std::uint8_t>{30});
  EXPECT_EQ(pixelsBeyond, 0);
  EXPECT_EQ(labelColours(), std::vector<std::uint8_t>{0});
  EXPECT_EQ(screen.pulse[0].level, 11);
}

TEST(Discovery, FindsEachArchiverInTheCurrentDirectoryOrOnThePath) {
  testing::FakeDos machine;
  machine.setCurrentDirectory("C:\\HOME");
  machine.writeFile("C:\\HOME\\ARJ.EXE", "");  // here: first
  machine.writeFile("C:\\TOOLS\\ARJ.EXE", "");
  machine.writeFile("C:\\TOOLS\\PKUNZIP.EXE", "");
  machine.writeFile("C:\\DOS\\PKUNZIP.EXE", "");  // later on the PATH
  machine.writeFile("C:\\DOS\\ARCE.COM", "");
  machine.writeFile("C:\\DOS\\ZOO.COM", "");         // the wrong suffix
  machine.makeDir("C:\\DOS\\RAR.EXE");               // a directory, no program
  machine.writeFile("C:\\LIB\\KORVO\\LHA.EXE", "");  // the stand-ins
  machine.environment["PATH"] = "c:\\tools;C:\\NONE;C:\\DOS\\";
  machine.standInDirectory = "C:\\LIB\\KORVO";
  PackerTable packers;
  resolvePackers(machine, packers);
  EXPECT_EQ(packers.entry(dos::Packer::arj), "C:\\HOME\\ARJ.EXE");
  EXPECT_EQ(packers.entry(dos::Packer::pkunzip), "C:\\TOOLS\\PKUNZIP.EXE");
  EXPECT_EQ(packers.entry(dos::Packer::arce), "C:\\DOS\\ARCE.COM");
  EXPECT_EQ(packers.entry(dos::Packer::lha), "C:\\LIB\\KORVO\\LHA.EXE");
  for (const dos::Packer missing : {dos::Packer::zoo, dos::Packer::rar, dos::Packer::hyper,
                                    dos::Packer::amgc, dos::Packer::bsa, dos::Packer::pak}) {
    EXPECT_EQ(packers.entry(missing), "") << dos::archiverOf(missing).stem;
  }
}

TEST(Discovery, FullPathFormPutsTheCurrentDirectoryInFrontAndFolds) {
  testing::FakeDos machine;
  machine.setCurrentDirectory("C:\\FILES\\SUB");
  struct Case {
    const char* path;
    const char* full;
  };
  const Case cases[] = {
      {"game.zip", "C:\\FILES\\SUB\\GAME.ZIP"},
      {"..\\x", "C:\\FILES\\X"},
      {"\\a\\.\\b", "C:\\A\\B"},
      {"c:", "C:\\"},
      {"..\\..\\..\\..\\x", "C:\\X"},
      {"C:\\WORK\\", "C:\\WORK\\"},
      {"d:\\x", "D:\\X"},
      {"d:x", "D:\\X"},  // no directory known for D:
  };
  for (const Case& c : cases) EXPECT_EQ(fullPathForm(machine, c.path), c.full) << c.path;
}

// A starter that prepares what it is told, with room for a few starts at a
// time: what it has been told and not yet been asked for.
class PreparingStarter : public RecordingStarter {
 public:
  static constexpr std::size_t kRoom = 24;
  Error start(std::string_view program, std::string_view tail, dos::ChildOutput output) override {
    asked.push_back(std::string(tail));
    return RecordingStarter::start(program, tail, output);
  }
  void expect(std::span<const Expected> coming) override {
    EXPECT_LE(coming.size(), room());
    for (const Expected& start : coming) told.push_back(std::string(start.tail.view()));
    mostAhead = std::max(mostAhead, told.size() - asked.size());
  }
  bool prepares() const override { return true; }
  std::size_t room() const override { return kRoom - (told.size() - asked.size()); }

  std::vector<std::string> told, asked;
  std::size_t mostAhead = 0;
};

TEST_P(Dispatch, StartsAreToldAheadAsFarAsTheStarterHasRoomWhateverTheDirectorysSize) {
  PreparingStarter preparing;
  preparing.area = area.get();
  ExtractionContext ahead(machine(), PathString("WORK\\"), false, false, preparing);
  ahead.packers = packers;
  std::vector<dos::DirEntry> files(1000);
  for (std::size_t i = 0; i < files.size(); ++i) {
    // Every third file is no archive: it takes no room.
    files[i].name = ("F" + std::to_string(i) + (i % 3 == 2 ? ".TXT" : ".ZIP")).c_str();
  }
  announceExtractions(ahead, "C:\\FILES\\", files);
  EXPECT_EQ(preparing.told.size(), PreparingStarter::kRoom);
  for (const dos::DirEntry& file : files) {
    const std::string name = "C:\\FILES\\" + std::string(file.name.view());
    const std::size_t before = preparing.asked.size();
    extractDescription(ahead, screen, name);
    if (preparing.asked.size() == before) continue;  // no archive
    // Each start asked for was told before, in the order of the walk.
    ASSERT_LE(preparing.asked.size(), preparing.told.size()) << name;
    EXPECT_EQ(preparing.asked.back(), preparing.told[preparing.asked.size() - 1]) << name;
  }
  EXPECT_EQ(preparing.told, preparing.asked);
  EXPECT_EQ(preparing.asked.size(), 667u);
  EXPECT_LE(preparing.mostAhead, PreparingStarter::kRoom);
}

INSTANTIATE_TEST_SUITE_P(EachMachine, Dispatch, testing::kEachMachine, testing::machineParamName);

}  // namespace
}  // namespace korvo
