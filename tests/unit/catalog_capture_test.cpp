// The description capture over each DOS machine: what is read, how much, and
// when an archive qualifies (search word, /NOEMPTY); a short read ends the run;
// the search through its windows.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "catalog/capture.h"
#include "fake_dos.h"
#include "test_machines.h"

namespace korvo {
namespace {

using testing::MachineKind;

class Capture : public ::testing::TestWithParam<MachineKind> {
 protected:
  void SetUp() override {
    area = testing::makeTestMachine(GetParam());
    area->makeDir("WORK");
  }
  CaptureResult capture(const std::string& word = "", bool noEmpty = false, bool extracted = true) {
    buffer = std::make_unique<DescriptionCapture>(ShortString(word), noEmpty);
    return captureDescription(area->machine(), *buffer, Extraction{extracted}, "WORK\\FILE_ID.DIZ");
  }
  std::unique_ptr<testing::TestMachine> area;
  std::unique_ptr<DescriptionCapture> buffer;
};

TEST_P(Capture, QualifiesByExtractionSearchWordAndNoEmpty) {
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
    area.reset();  // the last area's current directory given back first
    area = testing::makeTestMachine(GetParam());
    area->makeDir("WORK");
    if (c.file != nullptr) area->write("WORK\\FILE_ID.DIZ", c.file);
    const CaptureResult result = capture(c.word, c.noEmpty, c.extracted);
    EXPECT_EQ(result.qualifies, c.qualifies) << c.what;
    EXPECT_EQ(result.fileRead, c.extracted && c.file != nullptr) << c.what;
    if (c.qualifies) {
      EXPECT_EQ(result.description, c.description) << c.what;
    }
    EXPECT_EQ(area->openFiles(), 0u) << c.what;
    // The capture reads; the entry writer removes.
    EXPECT_EQ(area->isFile("WORK\\FILE_ID.DIZ"), c.file != nullptr) << c.what;
  }
}

TEST_P(Capture, AReadOnlyDescriptionCountsAsAbsent) {
  area->write("WORK\\FILE_ID.DIZ", "A GAME", true);
  const CaptureResult result = capture();
  EXPECT_TRUE(result.qualifies);
  EXPECT_FALSE(result.fileRead);
  EXPECT_EQ(result.description, kNoDescriptionText);
  EXPECT_FALSE(capture("", true).qualifies);
}

TEST_P(Capture, ReadsAtMost9998BytesAndSearchesOnlyThose) {
  for (const std::size_t size : {9997u, 9998u, 9999u, 20000u}) {
    std::string bytes(size, 'x');
    bytes.replace(size - 4, 4, "WORD");  // the word at the very end
    area->write("WORK\\FILE_ID.DIZ", bytes);
    const CaptureResult all = capture();
    const std::size_t kept = std::min<std::size_t>(size, kMaxDescriptionRead);
    EXPECT_EQ(all.description, bytes.substr(0, kept)) << size;
    // Cut before its end, the word is not found.
    EXPECT_EQ(capture("WORD").qualifies, size <= 9998) << size;
  }
}

INSTANTIATE_TEST_SUITE_P(EachMachine, Capture, testing::kEachMachine, testing::machineParamName);

// Only the in-memory machine can be made to deliver less than a read asks.
TEST(CaptureInMemory, AShortReadEndsTheRunWith100) {
  testing::FakeDos machine;
  machine.writeFile("C:\\WORK\\FILE_ID.DIZ", std::string(500, 'x'));
  machine.readLimit = 100;
  DescriptionCapture buffer(ShortString(), false);
  try {
    captureDescription(machine, buffer, Extraction{true}, "C:\\WORK\\FILE_ID.DIZ");
    FAIL() << "the run went on";
  } catch (const testing::ProgramEnded& ended) {
    EXPECT_EQ(ended.code, 100);
  }
  EXPECT_EQ(machine.console, "Abbruch: Fehler 100!\n");
}

bool found(const std::string& text, const std::string& word) {
  return searchDescription(text.data(), static_cast<std::int32_t>(text.size()), ShortString(word));
}

TEST(Search, IgnoresTheCaseOfLettersAndUmlautsOnly) {
  struct Case {
    std::string text, word;
    bool found;
  };
  const Case cases[] = {
      {"a disk game", "DISK", true},
      {"Disk", "DISK", true},
      {"DISKETTE", "DISK", true},
      {"dis k", "DISK", false},
      {"gr\x81n", "GR\x9AN", true},   // ü matches the upper-cased Ü
      {"caf\x82", "CAF\x90", false},  // é is not upper-cased
      {"line\r\nbreak", "LINEBREAK", false},
      {"dis\r\nk", "DISK", false},  // CR LF are part of the text
      {"DIS", "DISK", false},       // shorter than the word
      {"", "DISK", false},
  };
  for (const Case& c : cases) EXPECT_EQ(found(c.text, c.word), c.found) << c.text;
}

TEST(Search, FindsTheWordAcrossEveryWindowBoundary) {
  // Windows of 255 bytes advancing by 245 minus the word's length: put the
  // word at every offset around the first few boundaries.
  for (std::size_t offset = 200; offset < 800; ++offset) {
    std::string text(1000, '.');
    text.replace(offset, 6, "Sought");
    ASSERT_TRUE(found(text, "SOUGHT")) << offset;
  }
  // A word too long for the usual advance still ends and is found anywhere.
  const std::string word(250, 'W');
  for (const std::size_t offset : {0u, 1u, 7u, 300u, 749u}) {
    std::string text(1000, '.');
    text.replace(offset, word.size(), std::string(word.size(), 'w'));
    EXPECT_TRUE(found(text, word)) << offset;
  }
  EXPECT_FALSE(found(std::string(1000, '.'), word));
}

}  // namespace
}  // namespace korvo
