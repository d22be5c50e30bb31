// The description capture: reads the extracted FILE_ID.DIZ into the
// DescriptionBuffer and decides whether the archive qualifies for the list
// (the search word and /NOEMPTY take effect here).
#pragma once

#include <string_view>

#include "catalog/run_state.h"

namespace korvo {

inline constexpr std::string_view kNoDescriptionText = "Archiv has no description!";

// The last step of a visit; returns ArchiveVisit.qualifies. `fullName` is the
// path the dispatch drew, erased here.
bool captureDescription(RunState& state, std::string_view fullName);

// True when the upper-cased `word` occurs in `bytes`, searched through
// 255-byte windows of which only the window is upper-cased.
bool searchDescription(const char* bytes, std::int32_t length, const ShortString& word);

}  // namespace korvo
