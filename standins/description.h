// The description as the stand-ins carry it: at most 64 KiB of FILE_ID.DIZ, read
// from the archive into memory and then written under its fixed name.
#pragma once

#include <cstddef>
#include <string>

namespace korvo::standins {

// The most a stand-in writes: far more than any description Korvo reads, and a
// bound on the work that a FILE_ID.DIZ expanding to gigabytes can cause.
inline constexpr std::size_t kDescriptionCap = 64 * 1024;

inline constexpr char kDescriptionName[] = "FILE_ID.DIZ";

// Writes `bytes` as FILE_ID.DIZ into the directory open as `directoryFd`: through
// a temporary name made with O_EXCL|O_NOFOLLOW and a rename, never through a
// link. A FILE_ID.DIZ there that is read-only or a link stays as it is, and
// nothing is written. The file is readable and writable by its owner whatever
// the umask. True when done.
bool writeDescription(int directoryFd, const std::string& bytes);

}  // namespace korvo::standins
