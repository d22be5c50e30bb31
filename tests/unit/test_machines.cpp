/*
 * Puts the in-memory machine and the host's own behind TestMachine, so that one test body runs
 * over both. A test gets its machine from makeTestMachine, stages files by relative DOS paths and
 * then drives the code through machine(). The in-memory side resolves those paths under C:\AREA,
 * the host side turns them into host paths inside a temporary directory.
 */
#include "test_machines.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

#include "fake_dos.h"
#include "host/host_machine.h"
#include "host/host_path.h"
#include "support/temp_dir.h"

namespace korvo::testing {
namespace {

// Only the separators change: "WORK\FILE_ID.DIZ" becomes "WORK/FILE_ID.DIZ", with the letter case
// kept.
std::string hostName(std::string_view relative) {
  std::string name(relative);
  std::replace(name.begin(), name.end(), '\\', '/');
  return name;
}

class InMemory final : public TestMachine {
 public:
  // Relative names resolve from here, so this must stay the directory that here() reports.
  InMemory() { dos_.setCurrentDirectory("C:\\AREA"); }
  dos::Machine& machine() override { return dos_; }
  void write(std::string_view relative, std::string_view bytes, bool readOnly) override {
    dos_.writeFile(relative, bytes, readOnly ? kAttrReadOnly : kAttrArchive);
  }
  void makeDir(std::string_view relative) override { dos_.makeDir(relative); }
  bool isFile(std::string_view relative) override { return dos_.isFile(relative); }
  std::string read(std::string_view relative) override { return dos_.read(relative); }
  std::size_t openFiles() override { return dos_.openHandles(); }
  FakeDos* inMemory() override { return &dos_; }
  std::vector<std::string> names(std::string_view relative) override {
    return dos_.names(relative);
  }
  std::string here() override { return "C:\\AREA\\"; }
  void expectRunEnd(int code, const std::function<void()>& run) override {
    try {
      run();
      ADD_FAILURE() << "the run went on";
    } catch (const ProgramEnded& ended) {
      EXPECT_EQ(ended.code, code);
    }
  }

 private:
  FakeDos dos_;
};

// Descriptors open in this process.
std::size_t openDescriptors() {
  // The count includes "." and ".." and the descriptor of the listing itself; this surplus is in
  // both counts and cancels out in openFiles.
  std::size_t count = 0;
  if (DIR* list = opendir("/proc/self/fd")) {
    while (readdir(list) != nullptr) ++count;
    closedir(list);
  }
  return count;
}

class OnTheHost final : public TestMachine {
 public:
  // The descriptors of the test process itself are not the machine's.
  OnTheHost() : before_(openDescriptors()) {}
  dos::Machine& machine() override { return host_; }
  void write(std::string_view relative, std::string_view bytes, bool readOnly) override {
    dir_.write(hostName(relative), bytes);
    // The write bits go only after the bytes are written, as a read-only file could refuse them.
    if (readOnly) chmod((dir_ / hostName(relative)).c_str(), 0444);
  }
  void makeDir(std::string_view relative) override { dir_.makeDir(hostName(relative)); }
  bool isFile(std::string_view relative) override {
    struct stat info {};
    // lstat does not follow a symbolic link, so a link to a file does not count as one.
    return lstat((dir_ / hostName(relative)).c_str(), &info) == 0 && S_ISREG(info.st_mode);
  }
  std::string read(std::string_view relative) override {
    return isFile(relative) ? dir_.read(hostName(relative)) : std::string();
  }
  std::size_t openFiles() override { return openDescriptors() - before_; }
  std::vector<std::string> names(std::string_view relative) override {
    return dir_.list(hostName(relative));
  }
  std::string here() override { return host::dosPathOf(dir_.path()).str() + "\\"; }
  void expectRunEnd(int code, const std::function<void()>& run) override {
    // The run happens in a child process: its changes to files stay, its changes to the test's
    // variables are lost. The empty pattern accepts any error output.
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(code), "");
  }

 private:
  TempDir dir_;  // the current directory while the machine lives
  host::HostMachine host_;
  // Declared last, so the count is taken after dir_ and host_ are built and includes what they
  // hold open.
  std::size_t before_;
};

}  // namespace

std::unique_ptr<TestMachine> makeTestMachine(MachineKind kind) {
  if (kind == MachineKind::kHost) return std::make_unique<OnTheHost>();
  return std::make_unique<InMemory>();
}

std::string machineParamName(const ::testing::TestParamInfo<MachineKind>& param) {
  return param.param == MachineKind::kHost ? "Host" : "InMemory";
}

}  // namespace korvo::testing
