/*
 * Forwards path conversions to whichever resolver is registered for the process, and extracted
 * files to whichever overlay is. Both registrations are plain pointers that the exchange functions
 * swap, handing back the previous one so that owners can restore it. The pointers are read afresh
 * at each call, so a swap takes effect at once.
 */
#include "host/host_path.h"

#include "dos/codepage.h"
#include "host/names.h"
#include "host/paths.h"

namespace korvo::host {
namespace {

PathResolver* registeredPaths = nullptr;
HoldingOverlay* registeredOverlay = nullptr;

}  // namespace

PathResolver& processPaths() {
  if (registeredPaths != nullptr) return *registeredPaths;
  // For a program that makes no machine (the stand-in program): made at the
  // first call and kept to the end, as the names it hands out are.
  static NameCache* const names = new NameCache();
  // Built after the cache it refers to; neither is ever deleted, so references handed out stay
  // good during exit.
  static PathResolver* const own = new PathResolver(*names);
  return *own;
}

// Null is accepted and brings the fallback resolver back into use.
PathResolver* exchangeProcessPaths(PathResolver* paths) {
  PathResolver* const previous = registeredPaths;
  registeredPaths = paths;
  return previous;
}

HoldingOverlay* processOverlay() { return registeredOverlay; }

HoldingOverlay* exchangeProcessOverlay(HoldingOverlay* overlay) {
  HoldingOverlay* const previous = registeredOverlay;
  registeredOverlay = overlay;
  return previous;
}

Error hostPathOf(std::string_view dosPath, std::string& hostPath) {
  return processPaths().hostPathOf(dosPath, hostPath);
}

void hostPathsOf(std::span<const ShortString> dosPaths, std::vector<std::string>& hostPaths,
                 std::vector<FileStamp>* stamps) {
  processPaths().hostPathsOf(dosPaths, hostPaths, stamps);
}

ShortString dosPathOf(std::string_view hostPath) { return processPaths().dosPathOf(hostPath); }

ShortString dosTextOf(std::string_view argument) { return dos::cp437OfUtf8(argument); }

bool holdExtractedFile(std::string_view dosPath, std::string_view bytes) {
  HoldingOverlay* const overlay = registeredOverlay;
  // Without an overlay the call is skipped and the result is false.
  return overlay != nullptr && overlay->holdExtracted(dosPath, bytes);
}

std::vector<std::string> argumentsOfTail(std::string_view tail) {
  std::vector<std::string> arguments;
  for (const std::string_view word : tailWords(tail)) {
    // The empty element comes first so that the conversion appends straight into it; an 8-byte
    // "\x9A" "BER.ZIP" grows to 9 bytes there.
    arguments.emplace_back();
    dos::appendUtf8OfCp437(word, arguments.back());
  }
  return arguments;
}

}  // namespace korvo::host
