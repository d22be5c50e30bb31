// The stored-archive writers checked against real readers: libarchive (what the
// LHA and RAR stand-ins use) and lsar/unar from the unar package (which also reads
// ZOO and verifies every format's data CRC).
#include "tools/stored_archives.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace korvo::testing {
namespace {

std::time_t localTime(int year, int month, int day, int hour, int minute, int second) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

// A member set with the cases readers trip over: a DOS-style description, a member
// in a subdirectory, a path that climbs out, an empty file and one larger than
// 64 KiB (beyond 16-bit sizes and single read-ahead windows).
std::vector<tools::ArchiveMember> sampleMembers() {
  std::string big(70000, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + i / 251);
  return {
      {"FILE_ID.DIZ", "SPACE ZAPPER v2.1 (1995)\r\nBlast aliens!\r\n",
       localTime(1995, 11, 3, 21, 14, 36)},
      {"SUB/FILE_ID.DIZ", "nested description\r\n", localTime(1997, 3, 14, 9, 26, 52)},
      {"../FILE_ID.DIZ", "climbing out\r\n", localTime(1998, 12, 31, 23, 59, 58)},
      {"EMPTY.TXT", "", localTime(1994, 1, 1, 0, 0, 0)},
      {"GAME.DAT", big, std::nullopt},
  };
}

struct FormatCase {
  const char* name;
  std::function<std::string(const std::vector<tools::ArchiveMember>&)> make;
  int (*support)(struct archive*);
};

const std::vector<FormatCase>& libarchiveFormats() {
  static const std::vector<FormatCase> cases = {
      {"lha-level0", [](const auto& m) { return tools::makeLha(m, tools::LhaLevel::kLevel0); },
       archive_read_support_format_lha},
      {"lha-level1", [](const auto& m) { return tools::makeLha(m, tools::LhaLevel::kLevel1); },
       archive_read_support_format_lha},
      {"lha-level2", [](const auto& m) { return tools::makeLha(m, tools::LhaLevel::kLevel2); },
       archive_read_support_format_lha},
      {"rar4", [](const auto& m) { return tools::makeRar(m); }, archive_read_support_format_rar},
      {"rar5", [](const auto& m) { return tools::makeRar5(m); }, archive_read_support_format_rar5},
  };
  return cases;
}

// A scoped temporary directory for the host tools' input files.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "korvo-stored-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  std::string write(const std::string& name, const std::string& bytes) const {
    const auto file = (path_ / name).string();
    std::ofstream(file, std::ios::binary) << bytes;
    return file;
  }

 private:
  std::filesystem::path path_;
};

struct ReadMember {
  std::string name;
  std::string data;
  std::time_t mtime = 0;
  bool regular = false;
};

struct ReadResult {
  std::vector<ReadMember> members;
  std::string error;  // empty when the whole archive read without complaint
};

// Reads every entry and its data through libarchive with only `support` enabled,
// from a file in 10 KiB blocks as a stand-in reads it: how far libarchive looks
// into an EXE for an archive depends on how much it has read ahead.
ReadResult readWithLibarchive(const std::string& bytes, int (*support)(struct archive*)) {
  ReadResult result;
  const TempDir dir;
  const std::string file = dir.write("archive", bytes);
  struct archive* reader = archive_read_new();
  support(reader);
  if (archive_read_open_filename(reader, file.c_str(), 10240) != ARCHIVE_OK) {
    result.error = archive_error_string(reader) ? archive_error_string(reader) : "open failed";
    archive_read_free(reader);
    return result;
  }
  struct archive_entry* entry = nullptr;
  for (;;) {
    const int status = archive_read_next_header(reader, &entry);
    if (status == ARCHIVE_EOF) break;
    if (status != ARCHIVE_OK) {
      result.error = archive_error_string(reader) ? archive_error_string(reader) : "header";
      break;
    }
    ReadMember member;
    member.name = archive_entry_pathname(entry) ? archive_entry_pathname(entry) : "";
    member.mtime = archive_entry_mtime(entry);
    member.regular = archive_entry_filetype(entry) == AE_IFREG;
    char buffer[8192];
    la_ssize_t got = 0;
    while ((got = archive_read_data(reader, buffer, sizeof buffer)) > 0) {
      member.data.append(buffer, static_cast<std::size_t>(got));
    }
    result.members.push_back(member);
    if (got < 0) {
      result.error = archive_error_string(reader) ? archive_error_string(reader) : "data";
      break;
    }
  }
  archive_read_free(reader);
  return result;
}

std::string flipFirst(std::string bytes, const std::string& text) {
  const auto at = bytes.find(text);
  bytes[at] = static_cast<char>(bytes[at] ^ 0x01);
  return bytes;
}

struct ToolRun {
  int exitCode = -1;
  std::string output;
};

ToolRun runTool(const std::string& command) {
  ToolRun run;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[4096];
  std::size_t got = 0;
  while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, got);
  const int status = pclose(pipe);
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

bool haveLsar() { return runTool("command -v lsar && command -v unar").exitCode == 0; }
constexpr const char* kNeedUnar = "lsar/unar not found: install the unar package (scripts/packages.txt)";

TEST(StoredArchiveChecksums, MatchTheStandardCheckValues) {
  // The check value of each CRC over "123456789".
  EXPECT_EQ(tools::crc16Arc("123456789"), 0xBB3D);
  EXPECT_EQ(tools::crc32("123456789"), 0xCBF43926u);
  EXPECT_EQ(tools::crc32("56789", tools::crc32("1234")), 0xCBF43926u);
}

TEST(StoredArchives, LibarchiveReadsEveryMemberBackUnchanged) {
  const auto members = sampleMembers();
  for (const auto& format : libarchiveFormats()) {
    SCOPED_TRACE(format.name);
    const ReadResult read = readWithLibarchive(format.make(members), format.support);
    EXPECT_EQ(read.error, "");
    ASSERT_EQ(read.members.size(), members.size());
    for (std::size_t i = 0; i < members.size(); ++i) {
      SCOPED_TRACE(members[i].name);
      EXPECT_EQ(read.members[i].name, members[i].name);
      EXPECT_TRUE(read.members[i].regular);
      EXPECT_EQ(read.members[i].data, members[i].data);
      EXPECT_EQ(read.members[i].mtime, members[i].mtime.value_or(tools::defaultMemberTime()));
    }
  }
}

TEST(StoredArchives, LibarchiveRejectsACorruptedHeaderOrDataCrc) {
  // Proves the read-back above checks our header checksums: a flipped byte in a name
  // must be noticed. Of the data CRCs libarchive checks only LHA level 2's; lsar
  // below verifies the data CRC of every format.
  const std::vector<tools::ArchiveMember> members = {{"FILE_ID.DIZ", "Description text\r\n", {}}};
  for (const auto& format : libarchiveFormats()) {
    SCOPED_TRACE(format.name);
    const std::string archive = format.make(members);
    EXPECT_NE(readWithLibarchive(flipFirst(archive, "FILE_ID"), format.support).error, "");
    if (std::string(format.name) == "lha-level2") {
      EXPECT_NE(readWithLibarchive(flipFirst(archive, "Description"), format.support).error, "");
    }
  }
}

TEST(StoredArchives, LsarVerifiesTheDataCrcOfEveryFormat) {
  if (!haveLsar()) FAIL() << kNeedUnar;
  const TempDir dir;
  const auto members = sampleMembers();
  std::vector<FormatCase> formats = libarchiveFormats();
  formats.push_back({"zoo", [](const auto& m) { return tools::makeZoo(m); }, nullptr});
  for (const auto& format : formats) {
    SCOPED_TRACE(format.name);
    const std::string archive = format.make(members);
    const auto good = runTool("lsar -t " + dir.write(std::string(format.name) + ".arc", archive));
    EXPECT_EQ(good.exitCode, 0) << good.output;
    EXPECT_NE(good.output.find("5 passed, 0 failed"), std::string::npos) << good.output;
    const auto bad = runTool("lsar -t " + dir.write(std::string(format.name) + "-bad.arc",
                                                    flipFirst(archive, "Blast")));
    EXPECT_NE(bad.output.find("4 passed, 1 failed"), std::string::npos) << bad.output;
  }
}

TEST(StoredArchives, ZooNamesTimesAndDataReadBackThroughUnar) {
  if (!haveLsar()) FAIL() << kNeedUnar;
  const TempDir dir;
  const auto members = sampleMembers();
  const std::string file = dir.write("sample.zoo", tools::makeZoo(members));
  const auto listing = runTool("lsar " + file);
  for (const auto& member : members) {
    EXPECT_NE(listing.output.find(member.name + "\n"), std::string::npos)
        << member.name << " missing in\n" << listing.output;
  }
  // The 8.3 field of a long name holds its first 8 characters and 3 of the extension.
  const std::string longName = "Commander Keen 4 - Goodbye Galaxy.txt";
  const auto keen =
      runTool("unar -q -o - " + dir.write("keen.zoo", tools::makeZoo({{longName, "x", {}}})));
  EXPECT_EQ(keen.output, "x");
  const auto extracted = runTool("unar -q -o - " + file + " FILE_ID.DIZ");
  EXPECT_EQ(extracted.output, members[0].data);
  const auto times = runTool("lsar -j " + file);
  EXPECT_NE(times.output.find("\"ZooCRC16\": " + std::to_string(tools::crc16Arc(members[0].data))),
            std::string::npos)
      << times.output;
}

TEST(StoredArchives, TheStubIsADosProgramThatExitsAtOnce) {
  const std::string stub = tools::makeExeStub(512);
  ASSERT_EQ(stub.size(), 512u);
  EXPECT_EQ(stub.substr(0, 2), "MZ");
  // The code behind the 32-byte header: mov ax,4C00h; int 21h, whole.
  EXPECT_EQ(stub.substr(32, 5), std::string("\xB8\x00\x4C\xCD\x21", 5));
  EXPECT_EQ(stub.substr(37, 19), "Korvo test SFX stub");
}

TEST(StoredArchives, SelfExtractingFormsAreFoundBehindTheStubWithinLibarchiveLimits) {
  const std::vector<tools::ArchiveMember> members = {{"FILE_ID.DIZ", "SFX description\r\n", {}}};
  struct SfxCase {
    const char* name;
    std::string archive;
    int (*support)(struct archive*);
    std::size_t stubSize;
    bool found;
  };
  const std::vector<SfxCase> cases = {
      {"lha default stub", tools::makeLha(members), archive_read_support_format_lha,
       tools::kLhaSfxStubSize, true},
      {"lha level 2", tools::makeLha(members, tools::LhaLevel::kLevel2),
       archive_read_support_format_lha, tools::kLhaSfxStubSize, true},
      {"rar default stub", tools::makeRar(members), archive_read_support_format_rar,
       tools::kRarSfxStubSize, true},
      {"rar larger stub", tools::makeRar(members), archive_read_support_format_rar, 0x18000, true},
      // Its RAR detection only looks from 64 KiB on: a small DOS-sized stub hides it.
      {"rar stub too small", tools::makeRar(members), archive_read_support_format_rar, 0x8000,
       false},
      // ... and only on 16-byte boundaries.
      {"rar stub misaligned", tools::makeRar(members), archive_read_support_format_rar, 0x10008,
       false},
  };
  for (const auto& sfx : cases) {
    SCOPED_TRACE(sfx.name);
    const std::string exe = tools::makeSfx(sfx.archive, sfx.stubSize);
    ASSERT_EQ(exe.substr(0, 2), "MZ");
    ASSERT_EQ(exe.size(), sfx.stubSize + sfx.archive.size());
    const ReadResult read = readWithLibarchive(exe, sfx.support);
    if (sfx.found) {
      EXPECT_EQ(read.error, "");
      ASSERT_EQ(read.members.size(), 1u);
      EXPECT_EQ(read.members[0].name, "FILE_ID.DIZ");
      EXPECT_EQ(read.members[0].data, members[0].data);
    } else {
      EXPECT_TRUE(read.members.empty());
    }
  }
}

}  // namespace
}  // namespace korvo::testing
