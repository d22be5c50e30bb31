// The DOS names of a host directory (8.3 names kept, numeric-tail aliases for
// the rest) for any set of host names, and the 8.3 wildcard match on any bytes.
// Every name a directory gets must be a valid 8.3 name of its own, matched by
// itself and by "*.*"; after a change, names handed out stay with their files.
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "dos/codepage.h"
#include "host/names.h"

namespace host = korvo::host;

namespace {

// Every name valid, matched by itself and by "*.*", and no two alike.
void checkNames(const std::vector<host::NamedEntry>& entries) {
  std::set<std::string_view> seen;
  for (const host::NamedEntry& entry : entries) {
    const std::string_view dosName = entry.dosName.view();
    if (!host::isValidShortName(dosName)) std::abort();
    if (!seen.insert(dosName).second) std::abort();
    if (!host::wildcardMatches(dosName, dosName) || !host::wildcardMatches("*.*", dosName)) {
      std::abort();
    }
  }
}

}  // namespace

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
  for (const std::string& hostName : hostNames) entries.emplace_back().hostName = hostName;
  host::assignDosNames(entries);
  checkNames(entries);

  // The directory changes: names with an odd first byte leave, names whose
  // first byte is a multiple of 3 arrive. The names handed out before stay
  // with their files; a pinned name whose file left goes to no other entry but
  // the one whose own form it is.
  host::PinnedNames pins;
  for (const host::NamedEntry& entry : entries) pins.insert(entry.dosName.view(), entry.hostName);
  const auto before = pins;
  std::vector<host::NamedEntry> changed;
  for (const std::string& hostName : hostNames) {
    const auto first = static_cast<unsigned char>(hostName[0]);
    if (first % 2 == 0 || first % 3 == 0) changed.emplace_back().hostName = hostName;
  }
  host::assignDosNames(changed, &pins);
  checkNames(changed);
  for (const host::NamedEntry& entry : changed) {
    const host::PinnedNames::Pin* pin = before.find(entry.dosName.view());
    if (pin == nullptr || before.hostOf(*pin) == entry.hostName) continue;
    // Another file's name: only when that file left and this is its own form.
    const auto present = [&](const host::NamedEntry& other) {
      return other.hostName == before.hostOf(*pin);
    };
    if (std::any_of(changed.begin(), changed.end(), present)) {
      std::abort();
    }
    std::string own;
    korvo::dos::appendCp437OfUtf8(entry.hostName, korvo::dos::Unmappable::kMarkInvalid, own);
    for (char& ch : own) ch = static_cast<char>(host::upperForNames(static_cast<unsigned char>(ch)));
    if (own != entry.dosName.view()) std::abort();
  }
  for (const host::NamedEntry& entry : changed) {
    for (const host::PinnedNames::Pin& pin : before) {
      if (before.hostOf(pin) == entry.hostName && pin.dosName != entry.dosName) std::abort();
    }
  }
  return 0;
}
