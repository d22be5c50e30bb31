#include "catalog/walk.h"

#include "catalog/dispatch.h"
#include "catalog/capture.h"
#include "catalog/list_entry.h"

namespace korvo {
namespace {

constexpr std::uint8_t kFileMask = dos::kAttrHidden | dos::kAttrSystem;  // 06h
constexpr std::uint8_t kDirectoryMask = dos::kAttrDirectory;             // 10h

}  // namespace

bool visitArchive(RunState& state, std::string_view fullName) {
  extractDescription(state, fullName);
  return captureDescription(state, fullName);
}

void addToTotals(RunTotals& totals, const dos::DirEntry& entry) {
  ++totals.archiveCount;
  if (entry.time < totals.oldest) totals.oldest = entry.time;
  if (entry.time > totals.newest) totals.newest = entry.time;
  totals.totalBytes += entry.size;
}

void scanDirectory(RunState& state, std::string_view directory, std::string_view pattern) {
  ShortString search(directory);
  search.append(pattern);
  dos::FindRecord files;
  dos::DirEntry entry;
  for (dos::Error status = dos::findFirst(search.view(), kFileMask, files, entry);
       status == dos::kOk; status = dos::findNext(files, entry)) {
    PathString fullName(directory);
    fullName.append(entry.name);
    if (visitArchive(state, fullName.view())) {
      addToTotals(state.totals, entry);
      writeListEntry(state, entry, fullName.view());
    }
  }
}

void walkDirectory(RunState& state, std::string_view directory, std::string_view pattern) {
  const DirString here(directory);
  scanDirectory(state, here.view(), pattern);
  if (!state.options.subdirs) return;

  ShortString search(here);
  search.append("*.*");
  dos::FindRecord directories;
  dos::DirEntry entry;
  for (dos::Error status = dos::findFirst(search.view(), kDirectoryMask, directories, entry);
       status == dos::kOk; status = dos::findNext(directories, entry)) {
    if ((entry.attr & dos::kAttrDirectory) == 0 || entry.name[0] == '.') continue;
    ShortString below(here);
    below.append(entry.name);
    below.append('\\');
    // A directory string that would not fit is not entered: cut, it would name
    // another directory and list the parent's files twice.
    if (below.length() > DirString::kCap) continue;
    walkDirectory(state, below.view(), pattern);
  }
}

}  // namespace korvo
