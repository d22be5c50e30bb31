// FILE_ID.DIZ as Korvo's own archivers hand it over when they run inside
// korvo (into the work directory, or the current directory for those that
// extract there), and korvo's own copy of it into the work directory: the
// bytes stay in memory and the file services serve them as that file, so that
// a description korvo writes, reads back and deletes within one archive costs
// no file on disk. Before anything else could look at the directory (a
// started program, a find, a rename, an attribute change, a create over it)
// the file is written out for real, as the archiver would have left it.
// Unlike the archiver's own write, the hand-over cannot fail on a full disk:
// the description is listed all the same.
#pragma once

#include <string_view>

#include "host/services.h"
#include "host/host.h"

namespace korvo::dos::host {

// Holds `bytes` as the file `resolved` names (the resolution of `dosPath`), in
// place of the file an archiver writes there. Held only where the name lies
// directly in the work directory or in the current directory (a writable one,
// not the work directory under another path), is its host name as given,
// nothing stands at it on disk and a slot is free. False, and nothing held,
// otherwise, and also when a file is held there already and open (that one
// is written out): the caller then writes the file itself.
bool holdFile(const ResolvedPath& resolved, std::string_view dosPath, std::string_view bytes);
// The file `resolved` (the resolution of `dosPath`) that korvo creates
// directly in the work directory as the copy of a file held in the current
// directory: held empty and open as `handle`. False as for holdFile, or when
// no such file is held: then the file is created on disk.
bool createHeld(const ResolvedPath& resolved, std::string_view dosPath, Handle& handle);
// True while any file is held: without one, nothing needs to be looked up.
bool anyHeld();
// True when `resolved` names a held file.
bool isHeld(const ResolvedPath& resolved);
// True when a file is held under the name `name` (any case of its ASCII
// letters) of the work directory. The resolution of a name there asks this
// before the disk; a work directory removed while a file is held is noticed at
// the next hold.
bool heldNameIs(std::string_view name);
// The held file gone, as a delete makes it.
void dropHeld(const ResolvedPath& resolved);
// Writes the held file (every one) to disk (under a temporary name, then
// renamed) and holds it no more; done before another program or a listing
// could miss it. A write that fails (a full disk) loses the file, as the
// archiver's own write would have failed.
void writeOutHeld(const ResolvedPath& resolved);
void writeOutHeld();

// An open of a held file, served from memory. Its handle is no host
// descriptor; the file services route it here.
bool heldIsOpen(const ResolvedPath& resolved);
Handle openHeld(const ResolvedPath& resolved);
bool isHeldHandle(Handle handle);
Error readHeld(Handle handle, void* buffer, std::uint32_t count, std::uint32_t& done);
Error writeHeld(Handle handle, const void* buffer, std::uint32_t count, std::uint32_t& done);
Error seekHeld(Handle handle, std::int64_t position);
std::int64_t heldSize(Handle handle);
void closeHeld(Handle handle);

// A new work directory: every held file written out, and where files may be
// held worked out again.
void workDirectoryChanged();

void resetHeld();

}  // namespace korvo::dos::host
