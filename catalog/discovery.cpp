/*
 * Turns bare archiver names into full DOS paths before files are visited. Each table entry gains
 * its suffix, is looked up, and is then overwritten with the normalized result or emptied. An
 * empty entry is what the dispatch later counts as a missed file. The path folding also serves the
 * dispatch when it compares two directories.
 */
#include "catalog/discovery.h"

#include "base/text.h"

#include "dos/dos.h"

namespace korvo {
namespace {

struct PackerProgram {
  dos::Packer packer;
  std::string_view suffix;
};

// The order in which the programs are looked up; ARCE is the only .COM.
constexpr PackerProgram kDiscoveryOrder[] = {
    {dos::Packer::pkunzip, "EXE"}, {dos::Packer::arj, "EXE"},   {dos::Packer::lha, "EXE"},
    {dos::Packer::arce, "COM"},    {dos::Packer::rar, "EXE"},   {dos::Packer::zoo, "EXE"},
    {dos::Packer::pak, "EXE"},     {dos::Packer::hyper, "EXE"}, {dos::Packer::amgc, "EXE"},
    {dos::Packer::bsa, "EXE"},
};

}  // namespace

ShortString fullPathForm(dos::Machine& machine, std::string_view path) {
  char drive = machine.currentDrive();
  if (path.size() >= 2 && path[1] == ':') {
    drive = asciiUpper(path[0]);
    path.remove_prefix(2);
  }
  ShortString absolute;
  if (path.empty()) {
    absolute = "\\";  // a bare drive is its root
  } else if (path.front() != '\\') {
    // A drive whose directory cannot be read is treated as standing at its root.
    if (machine.currentDirectory(drive, absolute) != kOk) absolute = "\\";
  }
  // No separator is put in, so a relative path relies on the directory text ending in a backslash.
  absolute.append(path);

  // Fold the components; ".." never climbs above the root.
  ShortString folded("\\");
  std::string_view rest = absolute.view();
  while (!rest.empty()) {
    const std::size_t slash = rest.find('\\');
    const std::string_view part = rest.substr(0, slash);
    const bool last = slash == std::string_view::npos;
    rest = last ? std::string_view() : rest.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (folded.length() > 1) {
        // For "\A\B\" the cut moves from 4 back to 3, leaving "\A\".
        std::size_t cut = folded.length() - 1;  // drop the trailing "\"
        while (cut > 0 && folded[cut - 1] != '\\') --cut;
        folded.truncate(cut);
      }
      continue;
    }
    folded.append(part);
    // Only a part that had a backslash behind it gets one, so a trailing backslash survives.
    if (!last) folded.append('\\');
  }

  ShortString full;
  full.append(drive);
  full.append(':');
  for (std::size_t i = 0; i < folded.length(); ++i) full.append(asciiUpper(folded[i]));
  return full;
}

void resolvePackers(dos::Machine& machine, PackerTable& packers) {
  for (const PackerProgram& program : kDiscoveryOrder) {
    ShortString& entry = packers.entry(program.packer);
    // The entry must still be the bare name, so a table can be resolved only once.
    ShortString candidate = entry;
    candidate.append('.');
    candidate.append(program.suffix);
    const ShortString found = machine.findProgram(candidate.view());
    entry = found.empty() ? ShortString() : fullPathForm(machine, found.view());
  }
}

}  // namespace korvo
