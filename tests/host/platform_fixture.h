// The platform tests' fixture: a TempDir (a valid 8.3 name in capitals, so
// that its DOS path never depends on the aliases of the other entries of /tmp)
// with the DOS form of the names in it.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <string_view>

#include "host/host_machine.h"
#include "support/temp_dir.h"

namespace korvo::testing {

class PlatformDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::make_unique<TempDir>();
    host_ = dir_->path();
    dos_ = "C:\\TMP\\" + host_.substr(5) + "\\";
  }
  // The directory goes (or stays, for a failed test) with the test.
  void TearDown() override { dir_.reset(); }

  // Host path and DOS path of a name inside the directory.
  std::string host(std::string_view name) const { return host_ + "/" + std::string(name); }
  std::string dos(std::string_view name) const { return dos_ + std::string(name); }

  void write(std::string_view name, std::string_view bytes = "x") const { dir_->write(name, bytes); }
  std::string read(std::string_view name) const { return dir_->read(name); }
  bool exists(std::string_view name) const { return dir_->exists(name); }
  void makeDir(std::string_view name) const { ASSERT_EQ(mkdir(host(name).c_str(), 0755), 0); }

  // Each test's own machine: the host layer as a program finds it.
  host::HostMachine machine;
  std::unique_ptr<TempDir> dir_;
  std::string host_;  // "/tmp/KT3F09A1"
  std::string dos_;   // "C:\TMP\KT3F09A1\"
};

}  // namespace korvo::testing
