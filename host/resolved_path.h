// A DOS path resolved onto the host: what the path resolver (paths.h) gives
// and the file services, the held files and the run's resources take.
#pragma once

#include <fcntl.h>

#include <cstddef>
#include <string>

namespace korvo::host {

// An absolute host path without a trailing "/" (but "/" for the root), and
// where its last component starts.
struct ResolvedPath {
  std::string host;
  std::size_t nameStart = 0;  // host.substr(0, nameStart) is the parent with its "/"
  bool found = false;         // the last component exists (matched a DOS name)
  // A name in the protected work directory is reached through the descriptor
  // kept of it (dirFd and the bare name); everything else by its host path.
  int dirFd = AT_FDCWD;
  // Not found by a listing that was current when it answered: an open can
  // answer "not found" without asking the host again.
  bool knownAbsent = false;
  // The name to hand to the *at calls together with dirFd.
  const char* atName() const {
    return dirFd == AT_FDCWD ? host.c_str() : host.c_str() + nameStart;
  }
};

}  // namespace korvo::host
