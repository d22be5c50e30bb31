// Starting an archiver: behind a small interface so that component tests can
// record every program and command tail byte for byte.
#pragma once

#include <string_view>

#include "dos/dos.h"

namespace korvo {

class ProgramStarter {
 public:
  virtual ~ProgramStarter() = default;
  // Starts `program` with the command `tail` and waits; the DOS error of the start.
  virtual dos::Error start(std::string_view program, std::string_view tail,
                           dos::ChildOutput output) = 0;
};

}  // namespace korvo
