// FILE_ID.DIZ as Korvo's own archivers hand it over when they run inside
// korvo (into the work directory, or the current directory for those that
// extract there), and korvo's own copy of it into the work directory: the
// bytes stay in memory and the held-file overlay (held_overlay.h) serves them
// as that file, so that a description korvo writes, reads back and deletes
// within one archive costs no file on disk. Before anything else could look
// at the directory (a started program, a find, a rename, an attribute change,
// a create over it) the file is written out for real, as the archiver would
// have left it. Unlike the archiver's own write, the hand-over cannot fail on
// a full disk: the description is listed all the same.
//
// HeldFiles is the state of it, owned by the overlay: it is handed resolved
// paths and where the work directory is, and never resolves a path itself.
// Used from the run's thread, as the stand-ins that hand files over run there.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "dos/dos.h"
#include "host/resolved_path.h"

namespace korvo::host {

class HeldFiles {
 public:
  // Where a resolved path lies, as the path resolver tells it.
  struct Place {
    bool inWorkDirectory = false;  // directly in the protected work directory
    int workFd = -1;               // the work directory's kept descriptor, -1 when none
  };

  // Holds `bytes` as the file `resolved` names (the resolution of
  // `dosPath`), in place of the file an archiver writes there. Held only
  // where the name lies directly in the work directory or in the current
  // directory (a writable one, not the work directory under another path), is
  // its host name as given, nothing stands at it on disk and a slot is free.
  // False, and nothing held, otherwise, and also when a file is held there
  // already and open (that one is written out): the caller then writes the
  // file itself.
  bool hold(const ResolvedPath& resolved, std::string_view dosPath, std::string_view bytes,
            const Place& place);
  // The file `resolved` (the resolution of `dosPath`) that korvo creates
  // directly in the work directory as the copy of a file held in the current
  // directory: held empty and open as `handle`. False as for hold, or when
  // no such file is held: then the file is created on disk.
  bool create(const ResolvedPath& resolved, std::string_view dosPath, const Place& place,
              dos::Handle& handle);
  // True while any file is held: without one, nothing needs to be looked up.
  bool any() const;
  // True when `resolved` names a held file.
  bool isHeld(const ResolvedPath& resolved) const;
  // True when a file is held under the name `name` (any case of its ASCII
  // letters) of the work directory.
  bool heldNameIs(std::string_view name) const;
  // The held file gone, as a delete makes it.
  void drop(const ResolvedPath& resolved);
  // Writes the held file (every one) to disk (under a temporary name, then
  // renamed) and holds it no more; done before another program or a listing
  // could miss it. A write that fails (a full disk) loses the file, as the
  // archiver's own write would have failed.
  void writeOut(const ResolvedPath& resolved);
  void writeOutAll();

  // An open of a held file, served from memory. Its handle is no host
  // descriptor; the overlay routes it here.
  bool isOpen(const ResolvedPath& resolved) const;
  dos::Handle open(const ResolvedPath& resolved);
  bool isHeldHandle(dos::Handle handle) const;
  Error read(dos::Handle handle, void* buffer, std::uint32_t count, std::uint32_t& done);
  Error write(dos::Handle handle, const void* buffer, std::uint32_t count,
                   std::uint32_t& done);
  Error seek(dos::Handle handle, std::int64_t position);
  std::int64_t size(dos::Handle handle) const;
  void close(dos::Handle handle);

  // A new work directory: every held file written out (before the old
  // directory's descriptor goes), and where files may be held worked out
  // again.
  void workDirectoryChanged();

 private:
  // One held file. Two at most are held at once: an archiver's FILE_ID.DIZ
  // (in the work directory, or in the current directory) and korvo's copy
  // of the current directory's one into the work directory.
  struct Held {
    bool inDirectory = false;  // the file stands in its directory (for the file services)
    bool open = false;         // a handle is open on it
    bool writtenOut = false;   // written to disk while open
    bool dirtyAfterWriteOut = false;  // and written to through the handle since
    bool inWorkDirectory = false;
    std::string directory;  // the host path of its directory
    int dirFd = -1;         // the work directory's kept descriptor, else -1
    std::string name;       // its bare host name
    std::string bytes;
    std::int64_t position = 0;
  };
  // The current directory's host path as held files may stand in it, "" when
  // none may: worked out once for the work directory (korvo never changes
  // directory, nor its work directory after the start).
  struct CurrentDirectory {
    bool known = false;
    std::string path;
  };

  Held* slotAt(const ResolvedPath& resolved);
  const Held* slotAt(const ResolvedPath& resolved) const;
  Held* slotOf(dos::Handle handle);
  const Held* slotOf(dos::Handle handle) const;
  Held* slotFor(const ResolvedPath& resolved, const Place& place);
  const std::string& currentDirectory(int workFd);
  static void writeOut(Held& slot);

  std::array<Held, 2> slots_;
  CurrentDirectory current_;
};

}  // namespace korvo::host
