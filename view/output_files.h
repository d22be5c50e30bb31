// The files korvo-view writes into an output directory (FILES.BBS, the pages
// of a site, their records). The directory may be writable by others (a file
// area uploaders write to, run as root at night), so every name is opened
// relative to a descriptor of its directory, never through a symbolic link,
// and replaced whole through a temporary of a fresh name and a rename.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace korvo::view {

// An open directory; closed with the object.
class OutputDirectory {
 public:
  OutputDirectory() = default;
  explicit OutputDirectory(int fd) : fd_(fd) {}
  OutputDirectory(OutputDirectory&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  OutputDirectory& operator=(OutputDirectory&& other) noexcept;
  OutputDirectory(const OutputDirectory&) = delete;
  OutputDirectory& operator=(const OutputDirectory&) = delete;
  ~OutputDirectory();
  int fd() const { return fd_; }
  bool isOpen() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// True when `relative` ("" or "A/B/") has only parts openBelow accepts.
bool staysBelow(const std::string& relative);

// The directory the user named (made with its parents where missing).
OutputDirectory openOutputDirectory(const std::string& dir, std::string& error);

// `relative` ("" or "A/B/") below `root`, each part made where missing and
// opened without following a link. A part that is empty, "." or "..", holds a
// control byte or is a link is refused: nothing leaves the output directory.
// With `make` false a missing part gives a closed directory and no error.
OutputDirectory openBelow(const OutputDirectory& root, const std::string& relative,
                          const std::string& shown, std::string& error, bool make = true);

// False when there is no regular file `name` in `dir` (a link is none).
bool readFileAt(const OutputDirectory& dir, const std::string& name, std::string& bytes);

// True when `name` exists in `dir` in any form, a dangling link included.
bool existsAt(const OutputDirectory& dir, const std::string& name);

// Replaces (or creates) `name` in `dir` with `bytes`: written whole into a
// new temporary beside it, then renamed over it. A `name` that is a link or
// not a regular file is refused. `shown` names the file in `error`.
bool replaceFileAt(const OutputDirectory& dir, const std::string& name, std::string_view bytes,
                   const std::string& shown, std::string& error);

// Removes the regular file `name` from `dir`; a link or anything else stays.
bool removeFileAt(const OutputDirectory& dir, const std::string& name, const std::string& shown,
                  std::string& error);

// FNV-1a over the bytes: tells a file korvo-view wrote from one edited since.
std::string digestOf(std::string_view bytes);

// True when a name has a byte below 20h or 7Fh.
bool hasControl(std::string_view name);

// A record of the files korvo-view wrote: "digest TAB path LF" per file, the
// path with every byte below 21h, 7Fh, '%' and TAB percent-encoded, so that no
// name can split a line or plant another. Lines starting with '#' are notes.
using FileRecord = std::map<std::string, std::string>;  // path -> digest
FileRecord parseRecord(std::string_view bytes);
std::string recordText(std::string_view note, const FileRecord& record);

}  // namespace korvo::view
