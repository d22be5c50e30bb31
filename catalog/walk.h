// The directory walk: every matching file of the search directory, and with
// /SUB of every directory below it, depth first, each directory before its
// subdirectories; each file handed to a visitor.
#pragma once

#include <string_view>

#include "dos/dos.h"

namespace korvo {

// What the walk does with each file it finds.
class FileVisitor {
 public:
  // `fullName`: the directory followed by the entry's name.
  virtual void visit(std::string_view fullName, const dos::DirEntry& entry) = 0;

 protected:
  ~FileVisitor() = default;
};

// Visits the files of `directory` matching `pattern`, then with `subdirs` walks
// each subdirectory in turn.
void walkDirectory(std::string_view directory, std::string_view pattern, bool subdirs,
                   FileVisitor& visitor);
// Visits the files of `directory` matching `pattern` (hidden and system files too).
void scanDirectory(std::string_view directory, std::string_view pattern, FileVisitor& visitor);

}  // namespace korvo
