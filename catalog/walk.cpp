#include "catalog/walk.h"

#include <vector>

#include "base/short_string.h"
#include "catalog/run_end.h"

namespace korvo {
namespace {

constexpr std::uint8_t kFileMask = kAttrHidden | kAttrSystem;  // 06h

}  // namespace

void scanDirectory(dos::Machine& machine, std::string_view directory, std::string_view pattern,
                   FileVisitor& visitor) {
  ShortString search(directory);
  search.append(pattern);
  // The search is a snapshot taken at find first: taking it whole before the
  // first visit changes nothing of what is visited.
  dos::FindRecord found;
  dos::DirEntry entry;
  std::vector<dos::DirEntry> files;
  Error status = machine.findFirst(search.view(), kFileMask, found, entry);
  for (; status == kOk; status = machine.findNext(found, entry)) files.push_back(entry);
  // A directory that cannot be listed for want of descriptors or memory is
  // not an empty one.
  endOnMachineFailure(machine, status);
  visitor.entering(directory, files);
  for (const dos::DirEntry& file : files) {
    PathString fullName(directory);
    fullName.append(file.name);
    visitor.visit(fullName.view(), file);
  }
}

void walkDirectory(dos::Machine& machine, std::string_view directory, std::string_view pattern,
                   bool subdirs, FileVisitor& visitor) {
  const DirString here(directory);
  scanDirectory(machine, here.view(), pattern, visitor);
  if (!subdirs) return;

  ShortString search(here);
  search.append("*.*");
  dos::FindRecord directories;
  dos::DirEntry entry;
  Error status = machine.findFirstDirectory(search.view(), directories, entry);
  for (; status == kOk; status = machine.findNext(directories, entry)) {
    if ((entry.attr & kAttrDirectory) == 0 || entry.name[0] == '.') continue;
    ShortString below(here);
    below.append(entry.name);
    below.append('\\');
    // A directory string that would not fit is not entered: cut, it would name
    // another directory and list the parent's files twice.
    if (below.length() > DirString::kCap) {
      visitor.leftOut(below.view());
      continue;
    }
    walkDirectory(machine, below.view(), pattern, subdirs, visitor);
  }
  endOnMachineFailure(machine, status);
}

}  // namespace korvo
