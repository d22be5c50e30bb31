// The resources a run holds on the host that no signal needs: the directory
// locks and a descriptor of the current directory, by which the user's
// description is set aside and put back. What the signal-time cleanup reaches
// (the pending list, the descriptions to remove, the user's description set
// aside) is registered in the signal record instead (signal_record.h).
// Owned by the HostMachine; when it goes, its locks are released and the
// record's run part is cleared.
#pragma once

#include <sys/types.h>

#include <cstddef>

namespace korvo::host {

class RunResources {
 public:
  RunResources() = default;
  ~RunResources();
  RunResources(const RunResources&) = delete;
  RunResources& operator=(const RunResources&) = delete;

  // A descriptor (O_PATH) of the current directory, opened at the first call.
  int currentDirectoryFd();

  // A lock held for the run.
  struct Lock {
    int fd = -1;
    dev_t dev = 0;
    ino_t ino = 0;
  };
  static constexpr std::size_t kMaxLocks = 2;
  Lock locks[kMaxLocks];
  std::size_t lockCount = 0;

 private:
  int currentFd_ = -1;
};

}  // namespace korvo::host
