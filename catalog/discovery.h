// The archivers: their discovery on the PATH at start-up.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "base/short_string.h"
#include "dos/archivers.h"
#include "dos/dos.h"

namespace korvo {

// Each entry holds the bare program name until resolvePackers replaces it by
// the full path of the program found, or empties it.
struct PackerTable {
  std::array<ShortString, dos::kPackerCount> entries = [] {
    std::array<ShortString, dos::kPackerCount> stems;
    for (std::size_t i = 0; i < dos::kPackerCount; ++i) stems[i] = dos::kArchivers[i].stem;
    return stems;
  }();

  // Files of each archiver's extensions met while its program was not found.
  std::array<std::int32_t, dos::kPackerCount> missedFiles{};

  ShortString& entry(dos::Packer packer) { return entries[static_cast<std::size_t>(packer)]; }
  const ShortString& entry(dos::Packer packer) const {
    return entries[static_cast<std::size_t>(packer)];
  }
};

// Replaces every entry of the table by the full path of its program, found in
// the current directory or on the PATH (a program the host can run), or by the
// empty text.
void resolvePackers(dos::Machine& machine, PackerTable& packers);

// The full form of a DOS path: drive letter, absolute directory (the drive's
// current directory put in front of a relative path), a to z in upper case,
// "." and ".." folded. A bare drive gives its root.
ShortString fullPathForm(dos::Machine& machine, std::string_view path);

}  // namespace korvo
