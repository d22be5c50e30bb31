// The stand-ins' reading of the command tail (split at NUL bytes, as argv
// comes) for every program row: any tail either is one Korvo sends, giving the
// archive and directory it names, or is refused. The names of an accepted tail
// are then taken back to code page 437 and resolved, as the stand-in does,
// inside a scratch directory of long names and aliases.
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "standins/standins.h"
#include "host/host_path.h"

namespace {

constexpr std::string_view kPrograms[] = {"PKUNZIP", "LHA", "ARJ", "ARCE", "RAR", "ZOO", "PAK"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  korvo::fuzz::scratchDirectory();
  korvo::fuzz::Input input(data, size);
  const std::string_view program = kPrograms[input.byte() % std::size(kPrograms)];
  const korvo::standins::StandIn* standIn = korvo::standins::findStandIn(program);
  if (standIn == nullptr) std::abort();
  const std::string text(input.rest(4096));
  std::vector<const char*> argv{"STANDIN"};
  for (std::size_t start = 0; start < text.size();) {
    argv.push_back(text.c_str() + start);
    start = text.find('\0', start);
    if (start == std::string::npos) break;
    ++start;
  }
  korvo::standins::Request request;
  if (korvo::standins::parseTail(*standIn, static_cast<int>(argv.size()), argv.data(), request)) {
    // An accepted tail names its archive in one of its own arguments.
    bool named = false;
    for (std::size_t i = 1; i < argv.size(); ++i) named |= request.archive == argv[i];
    if (!named) std::abort();
    std::string hostPath;
    korvo::host::hostPathOf(korvo::host::dosTextOf(request.archive).view(), hostPath);
    korvo::host::hostPathOf(korvo::host::dosTextOf(request.directory).view(), hostPath);
  }
  return 0;
}
