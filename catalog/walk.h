// The directory walk: every matching file of the search directory, and with
// /SUB of every directory below it, depth first, each directory before its
// subdirectories; each file handed to a visitor.
#pragma once

#include <span>
#include <string_view>

#include "dos/dos.h"

namespace korvo {

// What the walk does with each file it finds.
class FileVisitor {
 public:
  // `fullName`: the directory followed by the entry's name.
  virtual void visit(std::string_view fullName, const dos::DirEntry& entry) = 0;
  // The files of `directory` about to be visited, in the order they will be.
  virtual void entering(std::string_view directory, std::span<const dos::DirEntry> files) {
    static_cast<void>(directory);
    static_cast<void>(files);
  }
  // `directory` (with its final "\") is not entered: its directory string
  // would not fit in 67 characters.
  virtual void leftOut(std::string_view directory) { static_cast<void>(directory); }

 protected:
  ~FileVisitor() = default;
};

// Visits the files of `directory` matching `pattern`, then with `subdirs` walks
// each subdirectory in turn.
void walkDirectory(dos::Machine& machine, std::string_view directory, std::string_view pattern,
                   bool subdirs, FileVisitor& visitor);
// Visits the files of `directory` matching `pattern` (hidden and system files too).
void scanDirectory(dos::Machine& machine, std::string_view directory, std::string_view pattern,
                   FileVisitor& visitor);

}  // namespace korvo
