// The two DOS machines the catalogue runs on, behind one face for tests that
// run over each: the in-memory machine (fake_dos.h) and the host's own over a
// temporary directory. Each test area is the current directory, so a test
// names its files with relative DOS paths ("WORK\FILE_ID.DIZ") and means the
// same files on both.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dos/dos.h"

namespace korvo::testing {

enum class MachineKind { kInMemory, kHost };

class FakeDos;

class TestMachine {
 public:
  virtual ~TestMachine() = default;
  virtual dos::Machine& machine() = 0;
  // Writes a file of the area (directories on the way are made); `readOnly`
  // clears its write bit, DOS's read-only attribute.
  virtual void write(std::string_view relative, std::string_view bytes, bool readOnly = false) = 0;
  virtual void makeDir(std::string_view relative) = 0;
  virtual bool isFile(std::string_view relative) = 0;
  // The file's bytes; empty when there is none.
  virtual std::string read(std::string_view relative) = 0;
  // The names directly in a directory of the area ("" the area), sorted.
  virtual std::vector<std::string> names(std::string_view relative) = 0;
  // The area's DOS path, with its final "\" ("C:\AREA\").
  virtual std::string here() = 0;
  // Expects `run` to end the run with the exit code `code` (the in-memory
  // machine throws; the host's exits, so it runs in a child process).
  virtual void expectRunEnd(int code, const std::function<void()>& run) = 0;
  // Files the machine holds open for the program (handles, descriptors).
  virtual std::size_t openFiles() = 0;
  // The in-memory machine itself, for what only it can stage; nullptr on the host.
  virtual FakeDos* inMemory() { return nullptr; }
};

std::unique_ptr<TestMachine> makeTestMachine(MachineKind kind);

// The machines a parametrised suite runs over, and its tests' name suffixes:
// INSTANTIATE_TEST_SUITE_P(EachMachine, Suite, kEachMachine, machineParamName).
inline const auto kEachMachine = ::testing::Values(MachineKind::kInMemory, MachineKind::kHost);
std::string machineParamName(const ::testing::TestParamInfo<MachineKind>& param);

}  // namespace korvo::testing
