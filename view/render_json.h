// The list as JSON: the header's totals and one record per entry, the texts
// converted from code page 437 to UTF-8.
#pragma once

#include <string>
#include <string_view>

#include "view/list_reader.h"

namespace korvo::view {

std::string renderJson(const ParsedList& list);

// `text` (UTF-8) as a JSON string literal, quotes included.
std::string jsonString(std::string_view text);

}  // namespace korvo::view
