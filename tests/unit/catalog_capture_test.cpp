// The description capture over the fake DOS: what is read, how much, and when
// an archive qualifies (search word, /NOEMPTY); a short read ends the run.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "catalog/capture.h"
#include "fake_dos.h"

namespace korvo {
namespace {

class Capture : public ::testing::Test {
 protected:
  testing::FakeDos machine;  // this test's own DOS
  void SetUp() override {
    machine.reset();
    machine.setCurrentDirectory("C:\\HOME");
  }
  CaptureResult capture(const std::string& word = "", bool noEmpty = false, bool extracted = true) {
    buffer = std::make_unique<DescriptionCapture>(ShortString(word), noEmpty);
    return captureDescription(machine, *buffer, Extraction{extracted}, "C:\\WORK\\FILE_ID.DIZ");
  }
  std::unique_ptr<DescriptionCapture> buffer;
};

TEST_F(Capture, QualifiesByExtractionSearchWordAndNoEmpty) {
  struct Case {
    const char* what;
    bool extracted;
    const char* file;  // the description file's bytes; nullptr: no file
    const char* word;
    bool noEmpty;
    bool qualifies;
    std::string_view description;  // when it qualifies
  };
  const Case cases[] = {
      {"nothing extracted", false, "A GAME", "", false, false, {}},
      {"a description", true, "A GAME", "", false, true, "A GAME"},
      {"an empty description", true, "", "", true, true, ""},
      {"no description file", true, nullptr, "", false, true, kNoDescriptionText},
      {"/NOEMPTY without file", true, nullptr, "", true, false, {}},
      {"/NOEMPTY with file", true, "A GAME", "", true, true, "A GAME"},
      // The no-description text is never searched, whatever it holds.
      {"search without file", true, nullptr, "ARCHIV", false, false, {}},
      {"search word found", true, "a game", "GAME", false, true, "a game"},
      {"search word missing", true, "a game", "DEMO", false, false, {}},
      {"search in an empty file", true, "", "GAME", false, false, {}},
  };
  for (const Case& c : cases) {
    machine.reset();
    if (c.file != nullptr) machine.writeFile("C:\\WORK\\FILE_ID.DIZ", c.file);
    const CaptureResult result = capture(c.word, c.noEmpty, c.extracted);
    EXPECT_EQ(result.qualifies, c.qualifies) << c.what;
    EXPECT_EQ(result.fileRead, c.extracted && c.file != nullptr) << c.what;
    if (c.qualifies) {
      EXPECT_EQ(result.description, c.description) << c.what;
    }
    EXPECT_EQ(machine.openHandles(), 0u) << c.what;
    // The capture reads; the entry writer removes.
    EXPECT_EQ(machine.isFile("C:\\WORK\\FILE_ID.DIZ"), c.file != nullptr) << c.what;
  }
}

TEST_F(Capture, AReadOnlyDescriptionCountsAsAbsent) {
  machine.writeFile("C:\\WORK\\FILE_ID.DIZ", "A GAME", dos::kAttrReadOnly);
  const CaptureResult result = capture();
  EXPECT_TRUE(result.qualifies);
  EXPECT_FALSE(result.fileRead);
  EXPECT_EQ(result.description, kNoDescriptionText);
  EXPECT_FALSE(capture("", true).qualifies);
}

TEST_F(Capture, ReadsAtMost9998BytesAndSearchesOnlyThose) {
  for (const std::size_t size : {9997u, 9998u, 9999u, 20000u}) {
    std::string bytes(size, 'x');
    bytes.replace(size - 4, 4, "WORD");  // the word at the very end
    machine.writeFile("C:\\WORK\\FILE_ID.DIZ", bytes);
    const CaptureResult all = capture();
    const std::size_t kept = std::min<std::size_t>(size, kMaxDescriptionRead);
    EXPECT_EQ(all.description, bytes.substr(0, kept)) << size;
    // Cut before its end, the word is not found.
    EXPECT_EQ(capture("WORD").qualifies, size <= 9998) << size;
  }
}

TEST_F(Capture, AShortReadEndsTheRunWith100) {
  machine.writeFile("C:\\WORK\\FILE_ID.DIZ", std::string(500, 'x'));
  machine.readLimit = 100;
  try {
    capture();
    FAIL() << "the run went on";
  } catch (const testing::ProgramEnded& ended) {
    EXPECT_EQ(ended.code, 100);
  }
  EXPECT_EQ(machine.console, "Abbruch: Fehler 100!\n");
}

}  // namespace
}  // namespace korvo
