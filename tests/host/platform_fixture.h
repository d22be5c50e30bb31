// A real temporary directory for the platform tests, named with a valid 8.3
// upper-case name ("/tmp/KP3F09A1") so that its DOS path never depends on the
// aliases of the other entries of /tmp, which change as parallel tests come
// and go. The test's working directory moves into it and back.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <string_view>

#include "dos/dos.h"

namespace korvo::testing {

class PlatformDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    for (int attempt = 0; attempt < 100 && host_.empty(); ++attempt) {
      char name[32];
      std::snprintf(name, sizeof name, "/tmp/KP%06X", random() & 0xFFFFFFu);
      if (mkdir(name, 0755) == 0) host_ = name;
    }
    ASSERT_FALSE(host_.empty());
    dos_ = "C:\\TMP\\" + host_.substr(5) + "\\";
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd) != nullptr) previous_ = cwd;
    ASSERT_EQ(chdir(host_.c_str()), 0);
  }
  void TearDown() override {
    if (!previous_.empty()) (void)chdir(previous_.c_str());
    if (HasFailure()) {
      std::fprintf(stderr, "kept test directory %s\n", host_.c_str());
      return;
    }
    std::error_code ignored;
    std::filesystem::remove_all(host_, ignored);
  }

  // Host path and DOS path of a name inside the directory.
  std::string host(std::string_view name) const { return host_ + "/" + std::string(name); }
  std::string dos(std::string_view name) const { return dos_ + std::string(name); }

  void write(std::string_view name, std::string_view bytes = "x") const {
    std::ofstream out(host(name), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  std::string read(std::string_view name) const {
    std::ifstream in(host(name), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }
  bool exists(std::string_view name) const {
    struct stat info;
    return lstat(host(name).c_str(), &info) == 0;
  }
  void makeDir(std::string_view name) const { ASSERT_EQ(mkdir(host(name).c_str(), 0755), 0); }

  std::string host_;  // "/tmp/KP3F09A1"
  std::string dos_;   // "C:\TMP\KP3F09A1\"
  std::string previous_;
};

}  // namespace korvo::testing
