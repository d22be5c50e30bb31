// DOS paths on drive C: mapped onto host paths, component by component, and
// back: the path resolver of the run.
//
// PathResolver is handed the run's NameCache and asks it for the DOS names of
// each directory a path passes through. It keeps what makes the next path
// cheap: hints (the host directory the directory part of a recent path led
// to, taken while that directory is still the same one) and the protected
// work directory (a descriptor of it, by which the names directly inside it
// are resolved without a walk, and never through a link). It knows nothing
// of held files: the overlay asks it (protectedCandidate) before it resolves.
// One per run, owned by the HostMachine; used from the run's thread.
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/file_stamp.h"
#include "base/short_string.h"
#include "dos/dos.h"
#include "host/names.h"
#include "host/resolved_path.h"

namespace korvo::host {

class PathResolver {
 public:
  explicit PathResolver(NameCache& names) : names_(names) {}
  ~PathResolver();
  PathResolver(const PathResolver&) = delete;
  PathResolver& operator=(const PathResolver&) = delete;

  NameCache& names() { return names_; }

  // Resolves `dosPath` on drive C:. kInvalidDrive for another drive,
  // kPathNotFound when a directory on the way is missing.
  Error resolve(std::string_view dosPath, ResolvedPath& resolved);

  // Files directly inside `directory` (the work directory) are from now on
  // resolved through a descriptor kept of it, and opened, created and renamed
  // without following links. An empty text means the current directory.
  void protect(std::string_view directory);
  // The descriptor kept of the protected work directory, -1 when there is none.
  int protectedFd() const { return protected_.fd; }
  // True when the resolved path lies directly in the protected work directory.
  bool inProtected(const ResolvedPath& resolved) const;
  // When `dosPath` is a valid 8.3 name directly in the protected directory
  // (by its DOS text): that name in upper case, and `resolved` filled as the
  // name in that directory without asking the disk (found false). False,
  // and nothing filled, otherwise.
  bool protectedCandidate(std::string_view dosPath, CappedString<12>& upper,
                          ResolvedPath& resolved) const;

  // The host path of a DOS path: each existing component matched by its DOS
  // name (aliases included), a component that matches nothing kept exactly
  // as given (code page 437 turned into UTF-8).
  Error hostPathOf(std::string_view dosPath, std::string& hostPath);
  // hostPathOf for many paths at once, for planning work that is checked
  // again when it is done: the directory that paths in a row share is
  // resolved and listed once, and each name looked up in that listing (a name
  // it does not hold is resolved whole). A path that cannot be resolved
  // gives "". With `stamps`, each path's stamp as the last directory search
  // saw its file, unknown where none did or the listing has changed since.
  void hostPathsOf(std::span<const ShortString> dosPaths, std::vector<std::string>& hostPaths,
                   std::vector<FileStamp>* stamps = nullptr);
  // The DOS form of a host path, absolute or relative to the working
  // directory: "/srv/files/" gives "C:\SRV\FILES\", "bbs/list.txt" gives
  // "BBS\LIST.TXT". Existing components get their DOS names, pinned for the
  // run; missing ones are kept as given.
  ShortString dosPathOf(std::string_view hostPath);
  // The current directory of drive C: in DOS form, beginning and ending with
  // "\" ("\" for the root).
  Error currentDirectory(ShortString& directory);

  // The KORVO_PINNED value for a child started with `tail` (split at blanks
  // and tabs): the pins its paths pass through; empty when they pass none.
  std::string pinsForChild(std::string_view tail);

 private:
  // The work directory: its host path, and for the run a descriptor of it and
  // its DOS text as given (upper case, "\\" separators, with its final one).
  struct ProtectedDirectory {
    std::string host;
    std::string dosText;
    int fd = -1;
  };
  // The directory part of a path resolved lately, and where it led: the next
  // archive of the same directory needs one stat of it instead of a step
  // through every component. Taken only while that host directory is still
  // the same one (device and inode); a name handed out stays pinned to its
  // file, so the same DOS text leads to the same directory while it stands.
  struct DirectoryHint {
    std::string key;   // the current host directory (for a relative path), then the DOS text
    std::string host;  // the host directory it led to
    dev_t dev = 0;
    ino_t ino = 0;
  };
  // A few, for the archive's directory and the work directory a stand-in is
  // handed at every archive.
  static constexpr std::size_t kHints = 4;

  std::string_view nameInProtected(std::string_view dosPath) const;
  bool resolveInProtected(std::string_view dosPath, ResolvedPath& resolved);
  Error enterComponent(std::string& host, std::string_view given, bool last, bool& found,
                            struct stat& dirInfo, bool& haveDirInfo);
  const DirectoryHint* hintFor(const std::string& key) const;
  void keepHint(const std::string& key, const std::string& host, const struct stat& info);

  // The last path protectedCandidate answered yes for, as given, and its name
  // in upper case: the held description is looked up by the same path three
  // times per archive (held, opened, deleted). Cleared when the protected
  // directory changes.
  struct CandidateMemo {
    std::string dosPath;
    CappedString<12> upper;
  };

  NameCache& names_;
  ProtectedDirectory protected_;
  mutable CandidateMemo lastCandidate_;
  std::array<DirectoryHint, kHints> hints_;
  std::size_t nextHint_ = 0;
};

// The host error `error` (an errno value) as a DOS code.
Error dosErrorOf(int error);
// True for a host error that says the machine failed (no descriptors, no
// memory, the disk), not that a file is missing or not ours to read: such an
// error ends the run, it never reads as "nothing there".
bool isMachineFailure(int error);
// The words a DOS C run-time splits a command tail into: at blanks and tabs.
std::vector<std::string_view> tailWords(std::string_view tail);
// `name` in the upper case of DOS names, when it is a valid 8.3 name.
bool shortNameInUpper(std::string_view name, CappedString<12>& upper);

}  // namespace korvo::host
