// Writing FILES.BBS and a site's pages into a directory others can write to:
// never through a link, never outside the directory, and last night's files
// removed when nothing lists them any more.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "view/files_bbs.h"
#include "view/output_files.h"
#include "view/site_files.h"

namespace korvo::view {
namespace {

namespace fs = std::filesystem;

// Gives each test a fresh directory under /tmp, removed afterwards with all it holds. The writers
// are pointed at out_, while root_ around it holds the files and directories they must not touch,
// so a write that escapes shows up there.
class OutputFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X's, so this must be an array that can be changed and
    // not a pointer to a literal.
    char pattern[] = "/tmp/korvo-output-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
    out_ = root_ / "out";
    fs::create_directories(out_);
  }
  void TearDown() override { fs::remove_all(root_); }

  // A missing file reads as an empty string, so tests that care whether a file is there ask
  // fs::exists.
  static std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
  }
  // The temporary stream closes at the end of the statement, so the bytes can be read back on the
  // next line. An existing file is overwritten, which is how the tests play the sysop's edits.
  static void put(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  // Every name in `dir`, sorted, without the records.
  static std::vector<std::string> names(const fs::path& dir) {
    // The order of directory_iterator is unspecified, hence the sort. Dot files such as
    // .korvo-site are listed as well.
    std::vector<std::string> all;
    for (const auto& e : fs::directory_iterator(dir)) all.push_back(e.path().filename().string());
    std::sort(all.begin(), all.end());
    return all;
  }

  fs::path root_, out_;
};

TEST_F(OutputFiles, APlantedLinkIsNeverWrittenThrough) {
  const fs::path victim = root_ / "victim";
  put(victim, "precious");
  // Links under the names the old writers used for their temporaries.
  for (const char* name : {"FILES.BBS.korvo-new", ".korvo-files-bbs.korvo-new", "index.html.korvo-new",
                           "files.html.korvo-new", ".korvo-site.korvo-new"}) {
    // The planted names end in "korvo-new" without a dot after it, so the search for leftover
    // "korvo-new." names at the end passes over them.
    fs::create_symlink(victim, out_ / name);
  }
  std::string error;
  ASSERT_TRUE(writeFilesBbs(out_, {{"", "A.ZIP        a\r\n"}}, error)) << error;
  ASSERT_TRUE(writeSite(out_.string(), {{"index.html", "<i>"}, {"files.html", "<f>"}}, error)) << error;
  EXPECT_EQ(contents(victim), "precious");
  // The link test matters as much as the contents, since reading through a link would show the
  // same bytes.
  EXPECT_FALSE(fs::is_symlink(out_ / "FILES.BBS"));
  EXPECT_EQ(contents(out_ / "FILES.BBS"), "A.ZIP        a\r\n");
  EXPECT_EQ(contents(out_ / "index.html"), "<i>");
  // No temporary stays behind.
  for (const std::string& name : names(out_)) EXPECT_EQ(name.find("korvo-new."), std::string::npos) << name;
}

TEST_F(OutputFiles, ATargetThatIsALinkOrNoFileIsRefused) {
  const fs::path victim = root_ / "victim";
  put(victim, "precious");
  fs::create_symlink(victim, out_ / "index.html");
  std::string error;
  // The page's own name is the link this time, not a temporary's. The writer has to report it and
  // leave both the link's target and its bytes alone.
  EXPECT_FALSE(writeSite(out_.string(), {{"index.html", "<i>"}}, error));
  EXPECT_NE(error.find("index.html: a link or not a regular file"), std::string::npos) << error;
  EXPECT_EQ(contents(victim), "precious");

  // A FILES.BBS link, a FILES.BBS directory, a subdirectory that is a link.
  const OutputDirectory dir = openOutputDirectory(out_.string(), error);
  fs::create_symlink(victim, out_ / "FILES.BBS");
  EXPECT_FALSE(replaceFileAt(dir, "FILES.BBS", "x", "FILES.BBS", error));
  fs::create_directories(root_ / "elsewhere");
  fs::create_symlink(root_ / "elsewhere", out_ / "Sub");
  // Cleared so that the next check sees only the message of the call that follows.
  error.clear();
  EXPECT_FALSE(writeFilesBbs(out_, {{"Sub/", "A.ZIP\r\n"}}, error));
  EXPECT_NE(error.find("'Sub' is a link or not a directory"), std::string::npos) << error;
  // Still empty, so the link named Sub was not followed on the way to the file.
  EXPECT_TRUE(fs::is_empty(root_ / "elsewhere"));
  EXPECT_EQ(contents(victim), "precious");
}

TEST_F(OutputFiles, NoDirectoryLeavesTheOutputDirectory) {
  // Two levels below out_, so that a step up with "../" would land in x, where the test can see
  // it.
  const fs::path deep = out_ / "x" / "y";
  // Besides the ways up, the list has a "." part, an empty part and control characters, and all
  // get the same message.
  for (const std::string hostDirectory : {"AREA/../../", "../", "./", "A//B/", "A\r\nB/", "D:/../"}) {
    std::string error;
    EXPECT_FALSE(writeFilesBbs(deep, {{"", "x\r\n"}, {hostDirectory, "y\r\n"}}, error)) << hostDirectory;
    EXPECT_NE(error.find("would leave the output directory"), std::string::npos) << error;
  }
  // Nothing written at all: the checks come first.
  EXPECT_EQ(names(out_), std::vector<std::string>{"x"});
  // The directory itself has been made, but even the harmless first list is not in it: one bad
  // name stops the whole run.
  EXPECT_EQ(names(deep), std::vector<std::string>{});
  std::string error;
  EXPECT_FALSE(writeSite(out_.string(), {{"../index.html", "<i>"}}, error));
  EXPECT_FALSE(fs::exists(root_ / "index.html"));
}

TEST_F(OutputFiles, TheRecordEscapesEveryPathSoNoNameForgesALine) {
  // Unescaped, the first name would break into two lines, the second of which looks like an entry
  // for another file.
  const FileRecord record = {{"A\nfeedfacefeedface\tFILES.BBS/FILES.BBS", "0123456789abcdef"},
                             {"50% off\t/\x7F/FILES.BBS", "fedcba9876543210"},
                             {"Sub/FILES.BBS", "00000000000000ff"}};
  const std::string text = recordText("note", record);
  EXPECT_EQ(text,
            "# note\n"
            "fedcba9876543210\t50%25%20off%09/%7F/FILES.BBS\n"
            "0123456789abcdef\tA%0Afeedfacefeedface%09FILES.BBS/FILES.BBS\n"
            "00000000000000ff\tSub/FILES.BBS\n");
  // Reading undoes the escapes and skips the "#" line, so the record comes back unchanged.
  EXPECT_EQ(parseRecord(text), record);
  // A line of no form korvo-view writes is no entry.
  EXPECT_EQ(parseRecord("# note\nabc\tA%4\nabc\tB%zz\nno tab\n"), FileRecord{});

  // A directory whose name has a control is refused before anything is written.
  std::string error;
  EXPECT_FALSE(writeFilesBbs(out_, {{"A\nB/", "x\r\n"}}, error));
  EXPECT_TRUE(fs::is_empty(out_));
}

// Three runs in a row, each relying on the record the one before it left in out_. A file from an
// earlier run that is no longer listed is removed if its contents are unchanged, and kept if
// somebody has edited it.
TEST_F(OutputFiles, AStaleFilesBbsGoesUnlessEditedSince) {
  std::string error;
  ASSERT_TRUE(writeFilesBbs(out_, {{"", "a\r\n"}, {"Gone/", "g\r\n"}, {"Edited/", "e\r\n"}}, error))
      << error;
  put(out_ / "Edited" / "FILES.BBS", "the sysop's own\r\n");
  ASSERT_TRUE(writeFilesBbs(out_, {{"", "a2\r\n"}}, error)) << error;
  EXPECT_EQ(contents(out_ / "FILES.BBS"), "a2\r\n");
  EXPECT_FALSE(fs::exists(out_ / "Gone" / "FILES.BBS"));
  EXPECT_EQ(contents(out_ / "Edited" / "FILES.BBS"), "the sysop's own\r\n");
  // The record names only tonight's; the edited one is the sysop's now and
  // is never replaced.
  const FileRecord record = parseRecord(contents(out_ / kFilesBbsRecord));
  EXPECT_EQ(record.size(), 1u);
  EXPECT_TRUE(record.contains("FILES.BBS"));
  // The file exists but the record no longer names it, so the writer treats it as somebody else's
  // and fails.
  EXPECT_FALSE(writeFilesBbs(out_, {{"Edited/", "e\r\n"}}, error));
  EXPECT_EQ(contents(out_ / "Edited" / "FILES.BBS"), "the sysop's own\r\n");
}

// The same rule for a site's pages: files~Old.html goes, the edited files~Kept.html stays, and
// notes.html, which no run wrote, is left alone.
TEST_F(OutputFiles, AStalePageGoesUnlessEditedSince) {
  std::string error;
  ASSERT_TRUE(writeSite(out_.string(),
                        {{"index.html", "1"}, {"files.html", "f"}, {"files~Old.html", "o"},
                         {"files~Kept.html", "k"}},
                        error))
      << error;
  put(out_ / "files~Kept.html", "edited");
  put(out_ / "notes.html", "the sysop's");
  ASSERT_TRUE(writeSite(out_.string(), {{"index.html", "2"}, {"files.html", "f2"}}, error)) << error;
  // Comparing the whole directory also shows that no temporary was left behind.
  EXPECT_EQ(names(out_), (std::vector<std::string>{".korvo-site", "files.html", "files~Kept.html",
                                                   "index.html", "notes.html"}));
  EXPECT_EQ(contents(out_ / "index.html"), "2");
}

}  // namespace
}  // namespace korvo::view
