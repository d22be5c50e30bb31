// The list file as a whole: the 810-byte area reserved for the header before
// the walk, the header written over it after the walk, the trailer.
#pragma once

#include "base/short_string.h"
#include "catalog/list_file.h"
#include "catalog/list_format.h"
#include "catalog/totals.h"

namespace korvo {


// Writes the placeholder: ten lines of 79 NUL bytes and CR LF. Not examined.
void reserveHeaderArea(ListFile& list);
// The header from byte 0, title, `totals` and `searchSpec`; never longer than
// the reserved area. Not examined.
void writeListHeader(ListFile& list, const RunTotals& totals, const ShortString& searchSpec);
// The trailer at the end of the file, then the close. Not examined.
void finishListFile(ListFile& list);

}  // namespace korvo
