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
  // A start of `program` with `tail` that the run will ask for, after those
  // announced before it: a starter may prepare it (read the archive ahead).
  // The start itself is asked for all the same, and must give the same result.
  virtual void expect(std::string_view program, std::string_view tail) {
    static_cast<void>(program);
    static_cast<void>(tail);
  }
};

}  // namespace korvo
