#include "host/host_machine.h"

#include "host/host_path.h"

namespace korvo::host {

HostMachine::HostMachine() : previousPaths_(exchangeProcessPaths(&paths_)) {}

HostMachine::~HostMachine() {
  // Put back the resolver this machine's replaced, unless a later one is there.
  PathResolver* const current = exchangeProcessPaths(previousPaths_);
  if (current != &paths_) exchangeProcessPaths(current);
}

Error HostMachine::currentDirectory(char drive, ShortString& directory) {
  if (drive != 0 && upperForNames(static_cast<unsigned char>(drive)) != 'C')
    return kInvalidDrive;
  return paths_.currentDirectory(directory);
}

}  // namespace korvo::host
