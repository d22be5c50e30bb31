// The list entry of one qualifying archive: path line, file line, colour
// line, the description centred on an 80-column page, the rule.
#pragma once

#include <string_view>

#include "catalog/run_state.h"

namespace korvo {

// Appends the entry to the ListFile and consumes the DescriptionBuffer. Every
// write and the delete of the description file are checked: a failure ends the
// run with the DOS error, or 101 for a short write.
void writeListEntry(RunState& state, const dos::DirEntry& entry, std::string_view fullName);

// The left margin that centres the widest line of `bytes` (which ends in CR LF).
std::int32_t descriptionMargin(const char* bytes, std::int32_t length);

}  // namespace korvo
