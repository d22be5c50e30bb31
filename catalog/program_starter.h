// Starting an archiver: behind a small interface so that component tests can
// record every program and command tail byte for byte.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "base/short_string.h"

#include "dos/dos.h"

namespace korvo {

class ProgramStarter {
 public:
  virtual ~ProgramStarter() = default;
  // Starts `program` with the command `tail` and waits; the DOS error of the start.
  virtual Error start(std::string_view program, std::string_view tail, dos::ChildOutput output) = 0;
  // The exit code of the program the last start ran, as DOS gives it after
  // the EXEC; -1 when it is not known (not started, ended by a signal).
  virtual int lastExitCode() const { return -1; }
  // True when that program was one of Korvo's own stand-ins, whose exit codes
  // tell why an archive has no description.
  virtual bool lastWasOwn() const { return false; }
  // The list entry's description lines (formatDescription) made ahead for
  // what the last start extracted, when `description` is what they were made
  // of; empty otherwise, and the entry writer makes them.
  virtual std::string_view formattedDescription(std::string_view description) const {
    static_cast<void>(description);
    return {};
  }
  // Starts the run will ask for, in this order, after those announced before:
  // a starter may prepare them (read the archives ahead). Each start is asked
  // for all the same, and must give the same result.
  struct Expected {
    std::string_view program;  // lives as long as the run's packer table
    ShortString tail;
    PathString archive;  // the archive the tail names ({A} of its template)
  };
  virtual void expect(std::span<const Expected> starts) { static_cast<void>(starts); }
  // False when expect does nothing: the starts are not worked out ahead then.
  virtual bool prepares() const { return false; }
  // How many more starts expect would take now (0: none yet). The rest of a
  // directory is told as the run moves on, so that what is prepared stays
  // bounded however many archives the directory holds.
  virtual std::size_t room() const { return 0; }
};

}  // namespace korvo
