// A scoped temporary directory for tests on the real disk. The test's working
// directory moves into it and back; a failed test keeps it for inspection.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace korvo::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // Host path of a name inside the directory.
  std::string operator/(std::string_view name) const { return path_ + "/" + std::string(name); }

  // Writes a file (directories on the way are made).
  void write(std::string_view name, std::string_view bytes) const;
  std::string read(std::string_view name) const;
  bool exists(std::string_view name) const;
  void makeDir(std::string_view name) const;
  // The names in a directory of it ("" for itself), hidden ones too, sorted.
  std::vector<std::string> list(std::string_view name) const;

 private:
  std::string path_;
  std::string previous_;
};

// Reads a whole host file; empty when it cannot be read.
std::string readHostFile(const std::string& path);
void writeHostFile(const std::string& path, std::string_view bytes);

}  // namespace korvo::testing
