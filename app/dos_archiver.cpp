/*
 * Runs a DOS archiver in an emulator that sees only what its tail names. The tail is first parsed
 * into views of its archive and destination; the DOSBox start then shows the archive and mounts
 * the destination, and the names it gives back are spliced into the tail before the run. A tail
 * that matches no pattern of the archiver stops this before anything is mounted.
 */
#include "app/dos_archiver.h"

#include <algorithm>
#include <vector>

#include "base/path_parts.h"
#include "dos/archivers.h"
#include "host/dosbox.h"
#include "host/host.h"
#include "host/host_path.h"
#include "host/paths.h"

namespace korvo {

// The row's own pattern is tried first, then the probe steps of the same packer, and the first
// that fits fills `request`. The views point into the caller's text, so `tail` must outlive
// `request`.
bool readDosTail(const dos::ArchiverRow& row, std::string_view tail, dos::TailRequest& request) {
  const std::vector<std::string_view> words = host::tailWords(tail);
  if (dos::parseTail(row.tail, words, request)) return true;
  for (const dos::ProbeStep& step : dos::kProbeSteps)
    if (step.packer == row.packer && dos::parseTail(step.tail, words, request)) return true;
  return false;
}

std::string rewriteTail(std::string_view tail, const dos::TailRequest& request,
                        std::string_view archive, std::string_view directory) {
  // The PAK tail's destination is the front of its word, the description's
  // name its rest.
  struct Swap {
    std::size_t at, length;
    std::string_view with;
  };
  // Offsets come from subtracting pointers, which is valid only while the request's views lie in
  // this same `tail` buffer; a request read from a copy would give meaningless positions.
  std::vector<Swap> swaps = {{static_cast<std::size_t>(request.archive.data() - tail.data()),
                              request.archive.size(), archive}};
  // A tail without a destination leaves this view empty, with no position in the tail to work out.
  if (!request.directory.empty())
    swaps.push_back({static_cast<std::size_t>(request.directory.data() - tail.data()),
                     request.directory.size(), directory});
  // The copy below runs left to right, and the destination may stand before the archive; out of
  // order, `swap.at - from` would wrap around.
  std::sort(swaps.begin(), swaps.end(), [](const Swap& a, const Swap& b) { return a.at < b.at; });
  std::string shown;
  std::size_t from = 0;
  // With "X C:\A.ZIP C:\T\" the swaps are at 2 (length 8) and 11 (length 5): "X " is copied, then
  // the new archive, the blank at 10, and the new directory.
  for (const Swap& swap : swaps) {
    shown.append(tail.substr(from, swap.at - from));
    shown.append(swap.with);
    from = swap.at + swap.length;
  }
  shown.append(tail.substr(from));
  return shown;
}

int dosProgramSeconds(std::string_view value) {
  // Four digits at most keep the sum at 9999 or below, so it cannot overflow. "0090" gives 90,
  // while "00090" is too long and gives the default.
  if (value.empty() || value.size() > 4) return kDosProgramSeconds;
  int seconds = 0;
  for (const char c : value) {
    if (c < '0' || c > '9') return kDosProgramSeconds;
    seconds = seconds * 10 + (c - '0');
  }
  // Values out of range are not clamped: "0" and "3601" both fall back to the default.
  return seconds >= 1 && seconds <= 3600 ? seconds : kDosProgramSeconds;
}

Error startUnderDosbox(dos::Machine& machine, std::string_view program, const std::string& hostPath,
                       std::string_view tail) {
  const std::string dosbox = host::findDosbox();
  if (dosbox.empty()) return kFileNotFound;
  const std::string_view name = nameOfPath(program, PathForm::kDos);
  const dos::ArchiverRow* row = dos::archiverNamed(splitName(name).stem);
  dos::TailRequest request;
  // Without its row's tail nothing says what the program may be shown.
  if (row == nullptr || !readDosTail(*row, tail, request)) return kBadFormat;

  host::DosboxStart start;
  if (!start.ready()) return kNotEnoughMemory;
  const std::string_view archiveName = nameOfPath(request.archive, PathForm::kDos);
  std::string hostArchive, shownArchive;
  if (host::hostPathOf(request.archive, hostArchive) == kOk)
    shownArchive = start.showFile(hostArchive, archiveName);
  // An archive that is not there is not there for the program either.
  if (shownArchive.empty()) shownArchive = "E:\\" + std::string(archiveName);
  // Stays empty when the tail names no destination, and rewriteTail then ignores it. A named
  // destination that cannot be mapped or mounted ends the start, unlike a missing archive, which
  // the program is left to find out for itself.
  std::string shownDirectory;
  if (!request.directory.empty()) {
    std::string hostDirectory;
    if (host::hostPathOf(request.directory, hostDirectory) != kOk) return kPathNotFound;
    shownDirectory = start.mountDirectory(hostDirectory);
    if (shownDirectory.empty()) return kPathNotFound;
  }
  if (row->extractsHere || request.directory.empty()) {
    std::string here;
    if (!host::currentHostDirectory(here) || !start.startIn(here)) return kPathNotFound;
  }

  // Only possible now, since the names to insert come from showFile and mountDirectory above.
  const std::string shownTail = rewriteTail(tail, request, shownArchive, shownDirectory);
  const int seconds = dosProgramSeconds(machine.environmentValue("KORVO_DOSBOX_SECONDS").view());
  return start.run(dosbox, hostPath, name, shownTail, seconds).error;
}

}  // namespace korvo
