// The archives read from a catalogue written as a Korvo list, by korvo's own
// list writers: the header with their totals, the entries in the style of the
// run (/ANSI, path lines), the trailer.
#pragma once

#include <string>

#include "view/catalogue_input.h"

namespace korvo::view {

// The list's bytes; its creation time is now, in local time.
std::string catalogueListBytes(const CatalogueRun& run);

}  // namespace korvo::view
