// The description as the stand-ins carry it: at most 64 KiB of FILE_ID.DIZ, read
// from the archive into memory and then written under its fixed name.
#pragma once

#include <cstddef>
#include <string>

namespace korvo::packers {

// The most a stand-in writes: far more than any description Korvo reads, and a
// bound on the work that a FILE_ID.DIZ expanding to gigabytes can cause.
inline constexpr std::size_t kDescriptionCap = 64 * 1024;

inline constexpr char kDescriptionName[] = "FILE_ID.DIZ";

// Writes `bytes` as FILE_ID.DIZ into the directory open as `directoryFd`: through
// a temporary name made with O_EXCL|O_NOFOLLOW and a rename, so that a link
// standing at either name is replaced, never written through. True when done.
bool writeDescription(int directoryFd, const std::string& bytes);

}  // namespace korvo::packers
