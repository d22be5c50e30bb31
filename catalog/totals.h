// The totals of the listed archives, kept by the run's visitor, read by the header.
#pragma once

#include <cstdint>

#include "base/dos_types.h"
#include "dos/dos.h"

namespace korvo {

struct RunTotals {
  std::int32_t archiveCount = 0;
  std::int64_t totalBytes = 0;  // 64-bit: a total beyond 2 GiB stays right
  DosDateTime oldest = 0x7FFFFFFF;
  DosDateTime newest = static_cast<DosDateTime>(0x80000001u);
};

// Adds a listed archive to the totals: strict signed comparisons of the dates,
// a 64-bit sum of the sizes.
void addToTotals(RunTotals& totals, const dos::DirEntry& entry);

}  // namespace korvo
