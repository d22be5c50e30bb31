#include "host/host_machine.h"

#include "host/host_path.h"
#include "host/signal_record.h"

namespace korvo::host {

HostMachine::HostMachine() : previousPaths_(exchangeProcessPaths(&paths_)) {}

HostMachine::~HostMachine() {
  // The record forgets the VGA unless a later machine was told another.
  video::Vga* mine = vga_;
  if (mine != nullptr) signalRecord.video.compare_exchange_strong(mine, nullptr);
  // Put back the resolver this machine's replaced, unless a later one is there.
  PathResolver* const current = exchangeProcessPaths(previousPaths_);
  if (current != &paths_) exchangeProcessPaths(current);
}

void HostMachine::attachVideo(video::Vga& vga) {
  vga_ = &vga;
  signalRecord.video.store(&vga);
}

void HostMachine::leaveDisplayNow() {
  if (vga_ != nullptr) vga_->closeDisplayNow();
}

Error HostMachine::currentDirectory(char drive, ShortString& directory) {
  if (drive != 0 && upperForNames(static_cast<unsigned char>(drive)) != 'C')
    return kInvalidDrive;
  return paths_.currentDirectory(directory);
}

}  // namespace korvo::host
