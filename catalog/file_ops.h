// Small file and path operations: an existence test, a delete that clears the
// read-only attribute first, a block copy, and the split of a path into its
// directory, name and extension. Every name is used with its first 79 bytes.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/short_string.h"
#include "dos/dos.h"

namespace korvo {

inline constexpr std::size_t kMaxPathLength = 79;
inline constexpr std::size_t kMaxDirLength = 67;

// True when the name is not empty and the file opens for reading and writing;
// so a read-only file, a directory or a locked file counts as absent.
bool fileExists(dos::Machine& machine, std::string_view name);
// fileExists, keeping the file open when it exists: `handle` is then the
// caller's to close.
bool openIfExists(dos::Machine& machine, std::string_view name, dos::Handle& handle);
// Clears a read-only attribute, then deletes; a failed delete ends the run.
void forceDelete(dos::Machine& machine, std::string_view name);

enum class CopyResult : std::uint8_t { copied = 0, sourceNotOpened = 1, destinationNotCreated = 2 };
// Copies through a 1,024-byte buffer. A failed read, write or close ends the
// run, and so does a failure of the machine at either open (no descriptors, no
// memory). `createError`, when given, receives why the destination could not
// be created.
CopyResult copyFile(dos::Machine& machine, std::string_view source, std::string_view destination,
                    Error* createError = nullptr);

// Directory part with its "\" or ":", upper-cased, at most 67 bytes.
DirString pathDir(std::string_view path);
// Name part up to the first "." after the directory, upper-cased, at most 8.
CappedString<8> pathName(std::string_view path);
// Extension part without its ".", upper-cased, at most 3.
CappedString<3> pathExt(std::string_view path);

}  // namespace korvo
