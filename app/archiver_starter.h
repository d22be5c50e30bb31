// How korvo starts its archivers: a program that is Korvo's own stand-in (known
// by its file, once per program and run) has its extraction run inside korvo,
// with the same tail and the same result as its start would have had; any
// other program (a user's own, a wrapper, a real archiver) is started as a
// process. KORVO_IN_PROCESS=0 starts every program.
#pragma once

#include <map>
#include <string>

#include "catalog/program_starter.h"

namespace korvo::packers {
struct StandIn;
}  // namespace korvo::packers

namespace korvo {

class ArchiverStarter final : public ProgramStarter {
 public:
  explicit ArchiverStarter(bool inProcess) : inProcess_(inProcess) {}
  dos::Error start(std::string_view program, std::string_view tail,
                   dos::ChildOutput output) override;

 private:
  // What is known of a program, found out at its first start in the run.
  struct Known {
    const packers::StandIn* standIn = nullptr;  // Korvo's own: its row; else nullptr
    std::string hostPath;
  };
  const Known& knownOf(std::string_view program);

  bool inProcess_;
  std::map<std::string, Known, std::less<>> known_;  // by DOS program path
};

}  // namespace korvo
