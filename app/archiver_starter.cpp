#include "app/archiver_starter.h"

#include <vector>

#include "host/host_path.h"
#include "host/own_program.h"
#include "standins/standins.h"

namespace korvo {
namespace {

// The program's row: its file name without the suffix, as the stand-in itself
// reads it from the name it was started under.
const packers::StandIn* standInNamed(std::string_view program) {
  const std::size_t slash = program.find_last_of("\\:");
  std::string_view name = slash == std::string_view::npos ? program : program.substr(slash + 1);
  if (const std::size_t dot = name.find('.'); dot != std::string_view::npos)
    name = name.substr(0, dot);
  return packers::findStandIn(name);
}

}  // namespace

const ArchiverStarter::Known& ArchiverStarter::knownOf(std::string_view program) {
  auto found = known_.find(program);
  if (found == known_.end()) {
    Known known;
    const packers::StandIn* standIn = standInNamed(program);
    if (standIn != nullptr && dos::hostPathOf(program, known.hostPath) == dos::kOk &&
        host::isKorvoStandIn(known.hostPath))
      known.standIn = standIn;
    found = known_.emplace(std::string(program), std::move(known)).first;
  }
  return found->second;
}

dos::Error ArchiverStarter::start(std::string_view program, std::string_view tail,
                                  dos::ChildOutput output) {
  if (!inProcess_ || program.empty()) return dos::execProgram(program, tail, output);
  const Known& known = knownOf(program);
  if (known.standIn == nullptr) return dos::execProgram(program, tail, output);
  // The arguments exactly as the start would hand them over.
  std::vector<std::string> words{known.hostPath};
  for (std::string& argument : dos::argumentsOfTail(tail)) words.push_back(std::move(argument));
  std::vector<const char*> argv;
  for (const std::string& word : words) argv.push_back(word.c_str());
  argv.push_back(nullptr);
  // Its exit code is never asked for, as with a started program.
  packers::runStandIn(*known.standIn, static_cast<int>(words.size()), argv.data(),
                      packers::Output::kHandOver);
  return dos::kOk;
}

}  // namespace korvo
