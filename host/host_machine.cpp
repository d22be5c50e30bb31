#include "host/host_machine.h"

#include "host/host_path.h"

namespace korvo::host {

HostMachine::HostMachine() : previousPaths_(exchangeProcessPaths(&paths_)) {}

HostMachine::~HostMachine() {
  if (&processPaths() == &paths_) exchangeProcessPaths(previousPaths_);
}

dos::Error HostMachine::currentDirectory(char drive, ShortString& directory) {
  if (drive != 0 && upperForNames(static_cast<unsigned char>(drive)) != 'C')
    return dos::kInvalidDrive;
  return paths_.currentDirectory(directory);
}

}  // namespace korvo::host
