// The split of a DOS path into directory, name and extension, the resolution of
// any DOS path onto the host and find first / find next on it as a pattern,
// inside a scratch directory of long names and aliases. An existing file reached inside it must come back to the
// same host file from its DOS form: an alias always resolves to its host name.
#include <sys/stat.h>

#include <string>

#include "fuzz_input.h"
#include "host/host_machine.h"
#include "host/host_path.h"
#include "catalog/file_ops.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& scratch = korvo::fuzz::scratchDirectory();
  korvo::fuzz::Input input(data, size);
  const std::string_view path = input.rest(4096);

  const korvo::DirString dir = korvo::pathDir(path);
  const korvo::CappedString<8> name = korvo::pathName(path);
  const korvo::CappedString<3> ext = korvo::pathExt(path);
  if (dir.length() + name.length() + ext.length() > korvo::kMaxPathLength) std::abort();

  static korvo::host::HostMachine machine;
  std::string hostPath;
  korvo::host::hostPathOf(path, hostPath);
  {
    korvo::dos::FindRecord search;
    korvo::dos::DirEntry entry;
    const std::uint8_t mask = korvo::kAttrDirectory | korvo::kAttrHidden;
    for (korvo::Error error = machine.findFirst(path, mask, search, entry);
         error == korvo::kOk; error = machine.findNext(search, entry)) {
    }
  }

  korvo::host::ResolvedPath resolved;
  if (machine.paths().resolve(path, resolved) != korvo::kOk || !resolved.found) {
    return 0;
  }
  // Only inside the scratch directory, and relative to it: the aliases of a
  // shared directory such as /tmp change whenever someone else adds a name.
  if (resolved.host.compare(0, scratch.size() + 1, scratch + "/") != 0) return 0;
  struct stat info;
  if (lstat(resolved.host.c_str(), &info) != 0) return 0;
  const korvo::ShortString dosForm =
      korvo::host::dosPathOf(std::string_view(resolved.host).substr(scratch.size() + 1));
  if (dosForm.length() == korvo::ShortString::kCap) return 0;  // cut: names another path
  std::string back;
  if (korvo::host::hostPathOf(dosForm.view(), back) != korvo::kOk || back != resolved.host) {
    std::abort();
  }
  return 0;
}
