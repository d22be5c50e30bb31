// The command line from any host arguments (split at NUL bytes, as argv comes),
// through the switch table, the completed search specification and the
// directory and pattern the walk starts from. Host-form parameters are resolved
// against a scratch directory of long names and aliases.
#include <string>
#include <vector>

#include "app/options.h"
#include "host/host_machine.h"
#include "fuzz_input.h"
#include "base/text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  korvo::fuzz::scratchDirectory();
  korvo::fuzz::Input input(data, size);
  const std::string text(input.rest(8192));
  std::vector<const char*> argv{"korvo"};
  for (std::size_t start = 0; start < text.size();) {
    argv.push_back(text.c_str() + start);
    start = text.find('\0', start);
    if (start == std::string::npos) break;
    ++start;
  }
  static korvo::host::HostMachine machine;
  const korvo::dos::CommandLine line =
      machine.readCommandLine(static_cast<int>(argv.size()), argv.data());
  const auto& parameters = line.parameters;
  if (parameters.empty()) return 0;

  korvo::RunOptions options;
  options.searchSpec = korvo::completeSearchSpec(korvo::upperText(parameters[0].view()));
  if (parameters.size() >= 2) {
    options.listName = korvo::upperText(parameters[1].view());
    korvo::parseSwitches(std::span(parameters).subspan(2), options);
  }
  const korvo::WalkStart start = korvo::walkStartOf(options.searchSpec);
  if (start.pattern.empty() || start.pattern.view().find('.') == std::string_view::npos) {
    std::abort();
  }
  return 0;
}
