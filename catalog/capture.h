// The description capture: reads the extracted FILE_ID.DIZ into its buffer and
// decides whether the archive qualifies for the list (the search word and
// /NOEMPTY take effect here).
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "base/short_string.h"
#include "catalog/dispatch.h"
#include "catalog/list_format.h"

namespace korvo {


inline constexpr std::int32_t kDescriptionCapacity = 10000;
// The most of a description that is read: room is left for the CR LF the entry
// writer puts behind it.
inline constexpr std::int32_t kMaxDescriptionRead = kDescriptionCapacity - 2;

// The capture's rules and its buffer, allocated once per run.
struct DescriptionCapture {
  DescriptionCapture(const ShortString& word, bool dropEmpty)
      : searchWord(word), noEmpty(dropEmpty) {}

  const ShortString searchWord;  // "/S:xxx", upper-cased; empty for no search
  const bool noEmpty;            // "/NOEMPTY": an archive without description drops out
  std::array<char, kDescriptionCapacity> bytes{};  // the description last read
};

struct CaptureResult {
  bool qualifies = false;        // the archive goes into the list
  std::string_view description;  // in the capture's buffer, valid until the next capture
  bool fileRead = false;         // the description file was there, opened for writing and read
};

// The last step of a visit. Reads `descriptionPath` when the extraction
// succeeded and the file is there; without it, the description is the
// no-description text. A failed read ends the run (100 for a short one).
CaptureResult captureDescription(dos::Machine& machine, DescriptionCapture& capture,
                                 const Extraction& extraction, std::string_view descriptionPath);

// True when the upper-cased `word` occurs in `bytes`, searched through
// 255-byte windows of which only the window is upper-cased.
bool searchDescription(const char* bytes, std::int32_t length, const ShortString& word);

}  // namespace korvo
