// The list entry of one qualifying archive: path line, file line, colour
// line, the description centred on an 80-column page, the rule.
#pragma once

#include <string>
#include <string_view>

#include "catalog/list_file.h"

namespace korvo {

// Appends the entry to `list`: `description` (at most kMaxDescriptionRead
// bytes) with a CR LF behind it. Between the file line and the description the
// file `descriptionPath` is deleted when it is there. Every write and the
// delete are checked: a failure ends the run with the DOS error, or 101 for a
// short write.
// `formatted`, when not empty, is formatDescription(description) made ahead.
void writeListEntry(ListFile& list, const dos::DirEntry& entry, std::string_view fullName,
                    std::string_view description, std::string_view descriptionPath,
                    bool descriptionRead = false, std::string_view formatted = {});

// The bytes the entry writes for `description` between the file line and the
// rule: each line behind the margin, the CR LF put behind the description.
// Pure, so that a worker can make it ahead of the run.
void formatDescription(std::string_view description, std::string& out);

// The left margin that centres the widest line of `description` with the CR LF
// behind it.
std::int32_t descriptionMargin(std::string_view description);

}  // namespace korvo
