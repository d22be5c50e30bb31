/*
 * Gives a test a fresh directory under /tmp, makes it the working directory of the process, and on
 * destruction goes back to the previous one and deletes the tree, unless the test failed. Names
 * are turned into host paths by operator/, and the actual reading and writing is done by
 * readHostFile and writeHostFile, which take any host path. The working directory is shared by the
 * whole process, so nested objects must end in reverse order of their construction.
 */
#include "support/temp_dir.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace korvo::testing {

TempDir::TempDir() {
  // A valid 8.3 name in capitals ("/tmp/KT3F09A1"): its DOS form is itself, so
  // no alias can shift while other tests add directories beside it.
  std::random_device random;
  // mkdir fails on a name that exists, so success means the directory is new; a clash draws
  // another number.
  for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
    char name[32];
    std::snprintf(name, sizeof name, "/tmp/KT%06X", random() & 0xFFFFFFu);
    if (mkdir(name, 0755) == 0) path_ = name;
  }
  EXPECT_FALSE(path_.empty());
  if (path_.empty()) path_ = "/tmp";
  char cwd[4096];
  if (getcwd(cwd, sizeof cwd)) previous_ = cwd;
  EXPECT_EQ(chdir(path_.c_str()), 0);
}

TempDir::~TempDir() {
  if (!previous_.empty()) (void)chdir(previous_.c_str());
  // Null when no test is running; the directory is then removed without a verdict.
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  if (info && info->result()->Failed()) {
    std::fprintf(stderr, "kept test directory %s\n", path_.c_str());
    return;
  }
  std::error_code ignored;
  // Read-only files and directories must not keep the tree.
  std::filesystem::remove_all(path_, ignored);
}

void TempDir::write(std::string_view name, std::string_view bytes) const {
  const std::filesystem::path file = *this / name;
  std::filesystem::create_directories(file.parent_path());
  writeHostFile(file.string(), bytes);
}

std::string TempDir::read(std::string_view name) const { return readHostFile(*this / name); }

bool TempDir::exists(std::string_view name) const {
  struct stat info;
  // lstat does not follow links, so a dangling symbolic link counts as existing.
  return lstat((*this / name).c_str(), &info) == 0;
}

void TempDir::makeDir(std::string_view name) const {
  std::filesystem::create_directories(*this / name);
}

std::string readHostFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void writeHostFile(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::string> TempDir::list(std::string_view name) const {
  std::vector<std::string> names;
  DIR* directory = opendir(name.empty() ? path_.c_str() : (*this / name).c_str());
  // A directory that cannot be opened lists like an empty one.
  if (directory == nullptr) return names;
  while (const dirent* entry = readdir(directory)) {
    const std::string_view entryName = entry->d_name;
    if (entryName != "." && entryName != "..") names.emplace_back(entryName);
  }
  closedir(directory);
  // readdir gives no fixed order; sorting lets tests compare whole lists.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace korvo::testing
