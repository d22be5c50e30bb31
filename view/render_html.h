// The list as one standalone HTML page that looks like it does on a VGA text
// screen: 80 columns kept, the 16 VGA colours for the ANSI ones, a section per
// entry with the entry's file name as its anchor.
#pragma once

#include <string>
#include <string_view>

#include "view/list_reader.h"

namespace korvo::view {

// `bytes` is the list `list` was parsed from. Without `colour` the page shows
// the list grey on black.
std::string renderHtml(const ParsedList& list, std::string_view bytes, bool colour);

// The anchors of the entries, in order: the file name in the characters a URL
// fragment keeps as they are, made unique with "-2", "-3", ...
std::vector<std::string> entryAnchors(const ParsedList& list);

}  // namespace korvo::view
