// The list for a terminal: UTF-8 text, LF line ends, the NUL filler as blanks,
// the list's ANSI colours kept or dropped.
#pragma once

#include <string>
#include <string_view>

#include "view/list_reader.h"

namespace korvo::view {

// `bytes` is the list `list` was parsed from. With `colour` the SGR sequences
// of the list pass through (and the colours are reset at the end); without
// it no escape byte reaches the output.
std::string renderTerminal(const ParsedList& list, std::string_view bytes, bool colour);

}  // namespace korvo::view
