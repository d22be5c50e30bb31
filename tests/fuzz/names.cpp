// The DOS names of a host directory (8.3 names kept, numeric-tail aliases for
// the rest) for any set of host names, and the 8.3 wildcard match on any bytes.
// Every name a directory gets must be a valid 8.3 name of its own, matched by
// itself and by "*.*".
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "host/host.h"

namespace host = korvo::dos::host;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  korvo::fuzz::Input input(data, size);
  const std::string_view pattern = input.piece(255);
  const std::string_view name = input.piece(255);
  host::wildcardMatches(pattern, name);

  // The rest is a directory: host names split at "/" and NUL, which no host
  // name holds, in byte order and each once, as a listing gives them.
  const std::string_view listing = input.rest(64 * 1024);
  std::set<std::string> hostNames;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= listing.size(); ++i) {
    if (i == listing.size() || listing[i] == '/' || listing[i] == '\0') {
      const std::string_view one = listing.substr(start, i - start);
      if (!one.empty() && one != "." && one != ".." && one.size() <= 255) hostNames.emplace(one);
      start = i + 1;
    }
  }
  std::vector<host::NamedEntry> entries;
  for (const std::string& hostName : hostNames) entries.push_back(host::NamedEntry{hostName, {}});
  host::assignDosNames(entries);

  std::set<std::string_view> seen;
  for (const host::NamedEntry& entry : entries) {
    const std::string_view dosName = entry.dosName.view();
    if (!host::isValidShortName(dosName)) std::abort();
    if (!seen.insert(dosName).second) std::abort();
    if (!host::wildcardMatches(dosName, dosName) || !host::wildcardMatches("*.*", dosName)) {
      std::abort();
    }
  }
  return 0;
}
