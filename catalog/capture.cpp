#include "catalog/capture.h"

#include <algorithm>
#include <cstring>

#include "base/text.h"
#include "catalog/file_ops.h"
#include "catalog/run_end.h"

namespace korvo {
namespace {

constexpr std::int32_t kWindow = 255;

// Reads the whole description with one read; a description larger than the
// buffer allows is read up to what fits with the CR LF still to come.
// The file is open already: the existence test opened it and keeps it open, so
// the file read is the file found.
std::int32_t readDescription(dos::Machine& machine, DescriptionCapture& capture,
                             dos::Handle handle) {
  std::int64_t size = 0;
  if (const Error error = machine.fileSize(handle, size)) endRunWithError(machine, error);
  const auto wanted = static_cast<std::uint32_t>(std::min<std::int64_t>(size, kMaxDescriptionRead));
  std::uint32_t got = 0;
  if (const Error error = machine.readFile(handle, capture.bytes.data(), wanted, got)) {
    endRunWithError(machine, error);
  }
  if (got != wanted) endRunWithError(machine, kShortRead);
  if (const Error error = machine.closeFile(handle)) endRunWithError(machine, error);
  return static_cast<std::int32_t>(got);
}

}  // namespace

bool searchDescription(const char* bytes, std::int32_t length, const ShortString& word) {
  const auto wordLength = static_cast<std::int32_t>(word.length());
  // Neighbouring windows overlap by 10 plus the word's length, so every
  // occurrence lies whole in one of them. A word too long for that overlap
  // advances by one byte, so the search still ends and still finds it.
  const std::int32_t advance = std::max<std::int32_t>(1, kWindow - 10 - wordLength);
  char window[kWindow];
  for (std::int32_t position = 0; position < length; position += advance) {
    const std::int32_t count = std::min(kWindow, length - position);
    std::memcpy(window, bytes + position, static_cast<std::size_t>(count));
    upperBytes(window, static_cast<std::size_t>(count));
    if (std::string_view(window, static_cast<std::size_t>(count)).find(word.view()) !=
        std::string_view::npos) {
      return true;
    }
  }
  return false;
}

CaptureResult captureDescription(dos::Machine& machine, DescriptionCapture& capture,
                                 const Extraction& extraction, std::string_view descriptionPath) {
  CaptureResult result;
  if (!extraction.extracted) return result;
  result.qualifies = true;
  dos::Handle handle;
  if (openIfExists(machine, descriptionPath, handle)) {
    const std::int32_t length = readDescription(machine, capture, handle);
    result.fileRead = true;
    result.description = std::string_view(capture.bytes.data(), static_cast<std::size_t>(length));
    if (!capture.searchWord.empty() &&
        !searchDescription(capture.bytes.data(), length, capture.searchWord)) {
      result.qualifies = false;
    }
  } else {
    result.description = kNoDescriptionText;
    if (!capture.searchWord.empty()) result.qualifies = false;
    if (capture.noEmpty) result.qualifies = false;
  }
  return result;
}

}  // namespace korvo
