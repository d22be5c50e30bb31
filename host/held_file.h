// The work directory's FILE_ID.DIZ as Korvo's own archivers hand it over when
// they run inside korvo: the bytes stay in memory and the file services serve
// them as that file, so that a description Korvo writes, reads back and
// deletes within one archive costs no file on disk. Before anything else could
// look at the directory (a started program, a find, a rename, an attribute
// change, a create over it) the file is written out for real, as the archiver
// would have left it. Unlike the archiver's own write, the hand-over cannot
// fail on a full disk: the description is listed all the same.
#pragma once

#include <string_view>

#include "dos/dos.h"
#include "host/host.h"

namespace korvo::dos::host {

// Holds `bytes` as the file `resolved` names. False, and nothing held, unless
// the name lies directly in the work directory and nothing stands at it.
bool holdFile(const ResolvedPath& resolved, std::string_view bytes);
// True when a file is held under the name `name` (any case) of the work
// directory. The resolution of a name there asks this before the disk; a work
// directory removed while a file is held is noticed at the next hold.
bool heldNameIs(std::string_view name);
// True when `resolved` names the held file.
bool isHeld(const ResolvedPath& resolved);
// The held file gone, as a delete or a create over it makes it.
void dropHeld();
// Writes the held file to disk (under a temporary name, then renamed) and holds
// nothing more; done before another program or a listing could miss it. A
// write that fails (a full disk) loses the file, as the archiver's own write
// would have failed.
void writeOutHeld();

// An open of the held file, served from memory. Its handle is no host
// descriptor; the file services route it here.
Handle openHeld();
bool isHeldHandle(Handle handle);
bool heldIsOpen();
Error readHeld(void* buffer, std::uint32_t count, std::uint32_t& done);
Error writeHeld(const void* buffer, std::uint32_t count, std::uint32_t& done);
Error seekHeld(std::int64_t position);
std::int64_t heldSize();
void closeHeld();

void resetHeld();

}  // namespace korvo::dos::host
