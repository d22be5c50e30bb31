/*
 * Keeps a DOS drive C:, its clock, environment, console and child programs in memory, so that code
 * written for dos::Machine can run without a real disk. Paths go through keyOf, which turns them
 * into upper-case absolute keys such as \FILES\GAME.ZIP, and nodes_ maps those keys to files and
 * directories. Open handles share a file's bytes with its node but keep their own position.
 * Pending files, names set aside and files to remove on exit are noted during the run; endProgram
 * has cleanUp settle them before it throws.
 */
#include "fake_dos.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace korvo::testing {
namespace {

char upperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 0x20) : c; }

// The parent of \GAME.ZIP is the root, whose key is the backslash itself; cutting at the slash
// would leave an empty key that no node has.
std::string parentKey(const std::string& key) {
  const std::size_t slash = key.rfind('\\');
  return slash == 0 ? "\\" : key.substr(0, slash);
}

std::string childKey(const std::string& directory, std::string_view name) {
  // The root's key already ends in a backslash, so it is dropped here to avoid \\GAME.ZIP.
  std::string key = directory == "\\" ? "" : directory;
  key += '\\';
  key += name;
  return key;
}

// A name as DOS compares it: 8 name and 3 extension bytes, blank-padded; a
// "*" fills the rest of its field with "?".
using Fields = std::array<char, 11>;

// "G*.ZIP" becomes G, seven "?" and ZIP. Characters past a field's width are dropped, so
// LONGFILENAME compares as LONGFILE.
Fields fieldsOf(std::string_view name, bool wild) {
  Fields fields;
  fields.fill(' ');
  const auto fill = [wild](std::string_view part, char* field, std::size_t width) {
    for (std::size_t i = 0; i < part.size() && i < width; ++i) {
      if (wild && part[i] == '*') {
        std::fill(field + i, field + width, '?');
        return;
      }
      field[i] = upperAscii(part[i]);
    }
  };
  // The dot entries have no extension; split at their first dot they would turn into eleven
  // blanks.
  if (!wild && (name == "." || name == "..")) {
    fill(name, fields.data(), 8);
    return fields;
  }
  const std::size_t dot = name.find('.');
  fill(name.substr(0, dot), fields.data(), 8);
  if (dot != std::string_view::npos) fill(name.substr(dot + 1), fields.data() + 8, 3);
  return fields;
}

// Only hidden, system and directory bits can keep an entry out, and only when the mask lacks them.
// Read-only and archive bits do not count, so a plain file passes even a mask of directories
// alone.
bool passesMask(std::uint8_t attr, std::uint8_t mask) {
  constexpr std::uint8_t kSpecial = kAttrHidden | kAttrSystem | kAttrDirectory;
  return (attr & kSpecial & ~mask) == 0;
}

bool leapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int daysIn(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && leapYear(year) ? 29 : kDays[month - 1];
}

}  // namespace

// A "?" in the pattern also matches the blank padding, which is why "*.*" takes a name without an
// extension.
bool wildcardMatches(std::string_view pattern, std::string_view name) {
  const Fields wanted = fieldsOf(pattern, true);
  const Fields given = fieldsOf(name, false);
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    if (wanted[i] != '?' && wanted[i] != given[i]) return false;
  }
  return true;
}

FakeDos::FakeDos() {
  Node root;
  root.directory = true;
  root.attr = kAttrDirectory;
  nodes_["\\"] = root;
  setClock({1995, 7, 3, 1}, {14, 28, 0, 0});
}

// Resolves a path to its one key, without looking whether it exists; false means a drive other
// than C. With \FILES current, "C:..\top.zip" gives \TOP.ZIP.
bool FakeDos::keyOf(std::string_view path, std::string& key) const {
  if (path.size() >= 2 && path[1] == ':') {
    if (upperAscii(path[0]) != 'C') return false;
    path.remove_prefix(2);
  }
  std::string joined;
  // A path without a leading separator is relative even after a drive letter, and an empty path
  // names the current directory.
  if (path.empty() || (path.front() != '\\' && path.front() != '/')) joined = current_ + "\\";
  joined += path;
  std::vector<std::string> parts;
  std::string part;
  const auto endPart = [&] {
    if (part == "..") {
      // A ".." at the root has nothing to drop and stays at the root.
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      // Empty parts are skipped, so doubled and trailing separators make no difference to the key.
      parts.push_back(part);
    }
    part.clear();
  };
  for (const char c : joined) {
    if (c == '\\' || c == '/') {
      endPart();
    } else {
      part += upperAscii(c);
    }
  }
  endPart();
  key.clear();
  for (const std::string& name : parts) key += "\\" + name;
  if (key.empty()) key = "\\";
  return true;
}

FakeDos::Node* FakeDos::node(const std::string& key) {
  const auto it = nodes_.find(key);
  return it == nodes_.end() ? nullptr : &it->second;
}

const FakeDos::Node* FakeDos::node(const std::string& key) const {
  const auto it = nodes_.find(key);
  return it == nodes_.end() ? nullptr : &it->second;
}

Error FakeDos::parentExists(const std::string& key) const {
  const Node* parent = node(parentKey(key));
  return parent != nullptr && parent->directory ? kOk : kPathNotFound;
}

// Separates a missing directory, kPathNotFound, from a missing last name, kFileNotFound. In the
// latter case the key of a non-empty path is already filled in, and callers that create or rename
// use it. The key is untouched for an empty path or another drive.
Error FakeDos::find(std::string_view path, std::string& key, Node*& found) {
  found = nullptr;
  if (path.empty()) return kFileNotFound;
  // Drive C: is the only one, as on the host.
  if (path.size() >= 2 && path[1] == ':' && upperAscii(path[0]) != 'C') return kInvalidDrive;
  if (!keyOf(path, key)) return kPathNotFound;
  // The root is its own parent by parentKey, so it needs no check.
  if (key != "\\") {
    if (const Error error = parentExists(key)) return error;
  }
  found = node(key);
  return found == nullptr ? kFileNotFound : kOk;
}

void FakeDos::makeDir(std::string_view path, std::uint8_t attr) {
  std::string key;
  if (!keyOf(path, key) || key == "\\") return;
  // The recursion makes all missing parents and ends at the root, where the guard above returns.
  makeDir(parentKey(key));
  Node& made = nodes_[key];
  // A directory made before keeps its attributes; `attr` only adds to them.
  if (!made.directory) made.attr = 0;
  made.directory = true;
  made.attr = static_cast<std::uint8_t>(made.attr | kAttrDirectory | attr);
  // Directories hold no bytes; read() and findFirst rely on the null pointer to report empty
  // content and size 0.
  made.bytes.reset();
}

void FakeDos::writeFile(std::string_view path, std::string_view bytes, std::uint8_t attr,
                        DosDateTime stamp) {
  std::string key;
  if (!keyOf(path, key) || key == "\\") return;
  makeDir(parentKey(key));
  Node& file = nodes_[key];
  file.directory = false;
  file.attr = attr;
  file.time = stamp;
  // The file gets a new string instead of a change to the old one, so a handle opened earlier goes
  // on with the old contents. createFile, by contrast, clears the shared string in place.
  file.bytes = std::make_shared<std::string>(bytes);
}

bool FakeDos::isFile(std::string_view path) const {
  std::string key;
  const Node* found = keyOf(path, key) ? node(key) : nullptr;
  return found != nullptr && !found->directory;
}

bool FakeDos::isDirectory(std::string_view path) const {
  std::string key;
  const Node* found = keyOf(path, key) ? node(key) : nullptr;
  return found != nullptr && found->directory;
}

std::string FakeDos::read(std::string_view path) const {
  std::string key;
  const Node* found = keyOf(path, key) ? node(key) : nullptr;
  return found != nullptr && found->bytes ? *found->bytes : std::string();
}

// Lists direct children only. The keys are sorted, so everything below the directory follows the
// prefix in one run, and a remaining backslash marks a deeper entry. The names come out in key
// order.
std::vector<std::string> FakeDos::names(std::string_view directory) const {
  std::string key;
  std::vector<std::string> found;
  if (!keyOf(directory, key)) return found;
  const std::string prefix = key == "\\" ? "\\" : key + "\\";
  for (auto it = nodes_.lower_bound(prefix); it != nodes_.end() && it->first.starts_with(prefix);
       ++it) {
    const std::string_view rest = std::string_view(it->first).substr(prefix.size());
    if (!rest.empty() && rest.find('\\') == std::string_view::npos) found.emplace_back(rest);
  }
  return found;
}

void FakeDos::setCurrentDirectory(std::string_view path) {
  std::string key;
  if (!keyOf(path, key)) return;
  // The directory is made if need be, so relative paths have an existing place to start from.
  makeDir(key);
  current_ = key;
}

void FakeDos::move(const std::string& from, const std::string& to) {
  // The backslash keeps a neighbour out: moving \FILES must not take \FILES2 along.
  const std::string below = from + "\\";
  // Moved nodes are held back until the loop is over; inserted at once, they could turn up again
  // later in the same walk. Their bytes stay shared, so open handles still work on the moved file.
  std::vector<std::pair<std::string, Node>> moved;
  for (auto it = nodes_.begin(); it != nodes_.end();) {
    if (it->first == from || it->first.starts_with(below)) {
      moved.emplace_back(to + it->first.substr(from.size()), it->second);
      it = nodes_.erase(it);
    } else {
      ++it;
    }
  }
  for (auto& [key, value] : moved) nodes_[key] = value;
}

void FakeDos::removeTree(const std::string& key) {
  const std::string below = key + "\\";
  for (auto it = nodes_.begin(); it != nodes_.end();) {
    it = it->first == key || it->first.starts_with(below) ? nodes_.erase(it) : std::next(it);
  }
}

// The handle holds a share of the bytes, so it can still read and write after the file's node is
// deleted. Each opening starts at position 0.
dos::Handle FakeDos::openOn(const std::shared_ptr<std::string>& bytes) {
  const dos::Handle made = nextHandle_++;
  handles_[made] = OpenFile{bytes, 0};
  return made;
}

FakeDos::OpenFile* FakeDos::openFileOf(dos::Handle number) {
  const auto it = handles_.find(number);
  return it == handles_.end() ? nullptr : &it->second;
}

void FakeDos::setClock(const Date& day, const Time& at) {
  date = day;
  time = at;
}

// Works in hundredths since midnight and carries whole days into the date. From 23:59:59.99, 2
// hundredths make 8640001, which is one day and 1 hundredth: 00:00:00.01 on the next day.
void FakeDos::advanceClock(std::int64_t hundredths) {
  constexpr std::int64_t kDay = 24LL * 60 * 60 * 100;
  std::int64_t now = ((time.hour * 60LL + time.minute) * 60 + time.second) * 100 + time.hundredths;
  now += hundredths;
  std::int64_t days = now / kDay;
  now %= kDay;
  time.hundredths = static_cast<std::uint16_t>(now % 100);
  time.second = static_cast<std::uint16_t>(now / 100 % 60);
  time.minute = static_cast<std::uint16_t>(now / 6000 % 60);
  time.hour = static_cast<std::uint16_t>(now / 360000);
  // Days are stepped one at a time so that month ends, leap years and the weekday come out right;
  // 28 February 1995 goes to day 29, exceeds 28 and becomes 1 March.
  for (; days > 0; --days) {
    date.weekday = static_cast<std::uint16_t>((date.weekday + 1) % 7);
    if (++date.day > daysIn(date.year, date.month)) {
      date.day = 1;
      if (++date.month > 12) {
        date.month = 1;
        ++date.year;
      }
    }
  }
}

void FakeDos::cleanUp() {
  // A file still pending was not committed: its temporary goes and the target keeps its old
  // contents.
  if (pending) {
    removeTree(pending->temporary);
    pending.reset();
  }
  // This comes before the names are put back, so a file that was to be removed cannot take the
  // restored original of the same name with it.
  for (const std::string& key : removedOnExit) {
    if (const Node* found = node(key); found != nullptr && !found->directory) nodes_.erase(key);
  }
  // The last set aside goes back first. If A went to B and a new A then went to C, C returns to A
  // and B after it, which leaves the first A in place; the other order would end with the second.
  for (auto it = asides.rbegin(); it != asides.rend(); ++it) {
    // Without the aside there is nothing to restore, so whatever now has the name is left alone.
    if (node(it->aside) == nullptr) continue;
    removeTree(it->name);
    move(it->aside, it->name);
  }
  asides.clear();
  handles_.clear();
}

}  // namespace korvo::testing

// ---- dos::Machine over the fake --------------------------------------------------------

namespace korvo::testing {

using namespace dos;
using Node = FakeDos::Node;

Error FakeDos::openFile(std::string_view path, Handle& handle) {
  std::string key;
  Node* found = nullptr;
  if (const Error error = find(path, key, found)) return error;
  // Directories and read-only files are refused outright, as one handle serves both reading and
  // writing.
  if (found->directory || (found->attr & kAttrReadOnly) != 0) return kAccessDenied;
  handle = openOn(found->bytes);
  return kOk;
}

Error FakeDos::createFile(std::string_view path, Handle& handle) {
  std::string key;
  Node* found = nullptr;
  // kFileNotFound is no failure here: it means that the directory exists and the name is free.
  const Error error = find(path, key, found);
  if (error == kPathNotFound) return error;
  if (found != nullptr) {
    if (found->directory || (found->attr & kAttrReadOnly) != 0) return kAccessDenied;
    // The bytes are cleared in place, so handles already open on the file see it empty too. Its
    // attributes stay as they were.
    found->bytes->clear();
    found->time = FakeDos::kDefaultTime;
    handle = openOn(found->bytes);
    return kOk;
  }
  // find leaves the key empty for an empty path or a drive other than C, and there is then no
  // place for the file.
  if (key.empty()) return kPathNotFound;
  writeFile(key, "");
  handle = openOn(node(key)->bytes);
  return kOk;
}

Error FakeDos::readFile(Handle handle, void* buffer, std::uint32_t count, std::uint32_t& done) {
  done = 0;
  FakeDos::OpenFile* file = openFileOf(handle);
  if (file == nullptr) return kInvalidHandle;
  const auto size = static_cast<std::int64_t>(file->bytes->size());
  std::int64_t take = std::clamp<std::int64_t>(size - file->position, 0, count);
  // readLimit lets a test force short reads: with a limit of 3, a request for 10 bytes returns kOk
  // with at most 3, so callers must go by `done`.
  if (readLimit) take = std::min<std::int64_t>(take, *readLimit);
  std::memcpy(buffer, file->bytes->data() + file->position, static_cast<std::size_t>(take));
  file->position += take;
  done = static_cast<std::uint32_t>(take);
  return kOk;
}

Error FakeDos::writeFile(Handle handle, const void* buffer, std::uint32_t count,
                         std::uint32_t& done) {
  done = 0;
  FakeDos::OpenFile* file = openFileOf(handle);
  if (file == nullptr) return kInvalidHandle;
  std::int64_t put = count;
  // A full disk shows as a short count with kOk, not as an error. With 10 bytes free, a write of
  // 16 stores 10 and leaves 0. Overwriting existing bytes uses up the free space as well.
  if (diskFree) {
    put = std::min(put, *diskFree);
    *diskFree -= put;
  }
  std::string& bytes = *file->bytes;
  const auto end = static_cast<std::size_t>(file->position + put);
  // Grows the file only when the write passes its end; a gap left by seeking beyond the end is
  // filled with zeros. Writing never shortens the file.
  if (bytes.size() < end) bytes.resize(end, '\0');
  std::memcpy(bytes.data() + file->position, buffer, static_cast<std::size_t>(put));
  file->position += put;
  done = static_cast<std::uint32_t>(put);
  return kOk;
}

Error FakeDos::seekFile(Handle handle, std::int64_t position) {
  FakeDos::OpenFile* file = openFileOf(handle);
  if (file == nullptr) return kInvalidHandle;
  // A negative position becomes 0, while one past the end is kept as it is.
  file->position = std::max<std::int64_t>(position, 0);
  return kOk;
}

Error FakeDos::seekEnd(Handle handle, std::int64_t& position) {
  FakeDos::OpenFile* file = openFileOf(handle);
  if (file == nullptr) return kInvalidHandle;
  position = file->position = static_cast<std::int64_t>(file->bytes->size());
  return kOk;
}

Error FakeDos::fileSize(Handle handle, std::int64_t& size) {
  FakeDos::OpenFile* file = openFileOf(handle);
  if (file == nullptr) return kInvalidHandle;
  size = static_cast<std::int64_t>(file->bytes->size());
  return kOk;
}

Error FakeDos::closeFile(Handle handle) {
  if (openFileOf(handle) == nullptr) return kInvalidHandle;
  closeHandle(handle);
  return kOk;
}

Error FakeDos::renameFile(std::string_view from, std::string_view to) {
  std::string fromKey, toKey;
  Node* source = nullptr;
  Node* target = nullptr;
  if (const Error error = find(from, fromKey, source)) return error;
  const Error toError = find(to, toKey, target);
  if (toError == kPathNotFound) return toError;
  // An existing target is never replaced, and renaming a file to its own name is refused for the
  // same reason.
  if (target != nullptr) return kAccessDenied;
  // Moves a directory together with everything below it.
  move(fromKey, toKey);
  return kOk;
}

Error FakeDos::deleteFile(std::string_view path) {
  std::string key;
  Node* found = nullptr;
  if (const Error error = find(path, key, found)) return error;
  if (found->directory || (found->attr & kAttrReadOnly) != 0) return kAccessDenied;
  removeTree(key);
  return kOk;
}

Error FakeDos::getAttributes(std::string_view path, std::uint8_t& attr) {
  std::string key;
  Node* found = nullptr;
  if (const Error error = find(path, key, found)) return error;
  attr = found->attr;
  return kOk;
}

Error FakeDos::setAttributes(std::string_view path, std::uint8_t attr) {
  std::string key;
  Node* found = nullptr;
  if (const Error error = find(path, key, found)) return error;
  // The directory bit comes from the node, not the caller, so that it cannot disagree with the
  // node's `directory` flag.
  const std::uint8_t kept = found->attr & kAttrDirectory;
  found->attr = static_cast<std::uint8_t>((attr & ~kAttrDirectory) | kept);
  return kOk;
}

void FakeDos::protectDirectory(std::string_view directory) {
  std::string key;
  // The key is stored, so a relative path stays tied to the directory that was current at this
  // call.
  if (keyOf(directory, key)) protectedDirectories.push_back(key);
}

Error FakeDos::findFirst(std::string_view pattern, std::uint8_t attrMask, FindRecord& search,
                         DirEntry& entry) {
  search.entries.clear();
  search.next = 0;
  const std::size_t split = pattern.find_last_of("\\/:");
  const std::size_t nameAt = split == std::string_view::npos ? 0 : split + 1;
  const std::string_view wanted = pattern.substr(nameAt);
  std::string key;
  if (!keyOf(pattern.substr(0, nameAt), key)) return kPathNotFound;
  const Node* directory = node(key);
  if (directory == nullptr || !directory->directory) return kPathNotFound;
  if (wanted.empty()) return kNoMoreFiles;
  // The dot entries come first, and only below the root when the mask asks for directories.
  if (key != "\\" && (attrMask & kAttrDirectory) != 0) {
    for (const char* dots : {".", ".."}) {
      if (!wildcardMatches(wanted, dots)) continue;
      DirEntry item;
      item.name = dots;
      item.attr = kAttrDirectory;
      item.time = directory->time;
      search.entries.push_back(item);
    }
  }
  for (const std::string& name : names(key)) {
    const Node* found = node(childKey(key, name));
    if (!wildcardMatches(wanted, name) || !passesMask(found->attr, attrMask)) continue;
    DirEntry item;
    item.name = name;
    item.attr = found->attr;
    item.time = found->time;
    item.size = found->bytes ? static_cast<std::int64_t>(found->bytes->size()) : 0;
    search.entries.push_back(item);
  }
  return findNext(search, entry);
}

Error FakeDos::findFirstDirectory(std::string_view pattern, FindRecord& search, DirEntry& entry) {
  DirEntry first;
  // The directory mask lets plain files through too, so they are taken out afterwards. Hidden and
  // system directories are already missing, as the mask lacks their bits; the dot entries remain.
  const Error error = findFirst(pattern, kAttrDirectory, search, first);
  if (error != kOk && error != kNoMoreFiles) return error;
  std::erase_if(search.entries,
                [](const DirEntry& item) { return (item.attr & kAttrDirectory) == 0; });
  // findFirst has already used up one entry, so the search starts over on the shortened list.
  search.next = 0;
  return findNext(search, entry);
}

Error FakeDos::findNext(FindRecord& search, DirEntry& entry) {
  if (search.next >= search.entries.size()) return kNoMoreFiles;
  entry = search.entries[search.next++];
  return kOk;
}

char FakeDos::currentDrive() { return 'C'; }

Error FakeDos::currentDirectory(char drive, ShortString& directory) {
  if (drive != 'C' && drive != 'c') return kInvalidDrive;
  const std::string key = currentKey();
  // The result has no drive letter and always ends in a backslash: \FILES gives \FILES\, and the
  // root stays a single one.
  directory = key == "\\" ? std::string("\\") : key + "\\";
  return kOk;
}

Date FakeDos::getDate() {
  // The value is taken before tick(), so the caller gets the clock as it stood at the call.
  const Date now = date;
  tick();
  return now;
}

Time FakeDos::getTime() {
  const Time now = time;
  tick();
  return now;
}

CommandLine FakeDos::readCommandLine(int argc, const char* const* argv) {
  CommandLine line;
  // Starts at 1 to skip the program's own name; typedListName is then the second parameter as
  // typed.
  for (int i = 1; i < argc; ++i) line.parameters.emplace_back(std::string_view(argv[i]));
  if (argc > 2) line.typedListName = std::string_view(argv[2]);
  return line;
}

ShortString FakeDos::environmentValue(std::string_view name) {
  const auto it = environment.find(name);
  // An unset variable and one set to nothing give the same empty string.
  return it == environment.end() ? ShortString() : ShortString(it->second);
}

ShortString FakeDos::findProgram(std::string_view name) {
  if (isFile(name)) return ShortString(name);
  std::vector<std::string> directories;
  const ShortString pathValue = environmentValue("PATH");
  std::string_view path = pathValue.view();
  while (!path.empty()) {
    const std::size_t semicolon = path.find(';');
    directories.emplace_back(path.substr(0, semicolon));
    path = semicolon == std::string_view::npos ? std::string_view() : path.substr(semicolon + 1);
  }
  directories.push_back(standInDirectory);
  for (std::string directory : directories) {
    // Empty PATH entries, as in "C:\DOS;;C:\ARC", are skipped; with a backslash added they would
    // mean the root.
    if (directory.empty()) continue;
    if (directory.back() != '\\') directory += '\\';
    if (isFile(directory + std::string(name))) return ShortString(directory + std::string(name));
  }
  return ShortString();
}

ShortString FakeDos::programPath() { return ShortString(ownPath); }

Error FakeDos::execProgram(std::string_view program, std::string_view tail, ChildOutput output,
                           int* childExitCode) {
  if (childExitCode != nullptr) *childExitCode = 0;
  const ExecCall call{std::string(program), std::string(tail), output};
  // Recorded before the program is looked up, so tests also see attempts that fail. `call` is a
  // separate copy and stays valid if onExec starts another program and the list grows.
  execs.push_back(call);
  if (program.empty() || !isFile(program)) return kFileNotFound;
  return onExec ? onExec(call) : kOk;
}

VideoVector FakeDos::getVideoVector() { return videoVector; }

void FakeDos::setVideoVector(VideoVector handler) { videoVector = handler; }

void FakeDos::setTextColor(std::uint8_t colour) { textColor = colour; }

void FakeDos::writeText(std::string_view text) { console += text; }

void FakeDos::writeLine(std::string_view text) {
  console += text;
  console += '\n';
}

void FakeDos::writeErrorLine(std::string_view text) {
  errors += text;
  errors += '\n';
}

Error FakeDos::lockDirectory(std::string_view directory) {
  std::string key;
  if (!keyOf(directory, key)) return kPathNotFound;
  // The attempt is noted whatever lockResult says, and the directory itself need not exist.
  lockedDirectories.push_back(key);
  return lockResult;
}

Error FakeDos::checkDirectory(std::string_view directory, bool forWriting) {
  std::string key;
  if (!keyOf(directory, key)) return kPathNotFound;
  const Node* found = node(key);
  if (found == nullptr || !found->directory) return kPathNotFound;
  if (forWriting && (found->attr & kAttrReadOnly) != 0) return kAccessDenied;
  return kOk;
}

// Compares keys, so C:\FILES and c:/files/ are the same, but two equal names of a missing
// directory are not.
bool FakeDos::sameDirectory(std::string_view a, std::string_view b) {
  std::string first, second;
  if (!keyOf(a, first) || !keyOf(b, second) || first != second) return false;
  const Node* found = node(first);
  return found != nullptr && found->directory;
}

Error FakeDos::setAsideUntilExit(std::string_view name, std::string_view aside) {
  std::string nameKey, asideKey;
  Node* source = nullptr;
  Node* target = nullptr;
  if (const Error error = find(name, nameKey, source)) return error;
  const Error asideError = find(aside, asideKey, target);
  if (asideError == kPathNotFound) return asideError;
  if (target != nullptr) return kAccessDenied;
  move(nameKey, asideKey);
  // The pair is noted only after the move has been made, for cleanUp to undo.
  asides.push_back({nameKey, asideKey});
  return kOk;
}

void FakeDos::removeOnExit(std::string_view path) {
  std::string key;
  if (keyOf(path, key)) removedOnExit.push_back(key);
}

Error FakeDos::createPendingFile(std::string_view path, Handle& handle, PendingKind& kind) {
  std::string key;
  Node* found = nullptr;
  const Error error = find(path, key, found);
  if (error == kPathNotFound) return error;
  // Refused here, before anything is written, rather than at the commit.
  if (found != nullptr && (found->directory || (found->attr & kAttrReadOnly) != 0))
    return kAccessDenied;
  kind = found != nullptr ? PendingKind::kReplacing : PendingKind::kNew;
  const std::size_t slash = key.rfind('\\');
  // The temporary lies in the target's own directory under a fixed name. The target is not touched
  // until commitPendingFile, so an aborted run leaves it whole.
  const std::string temporary = key.substr(0, slash + 1) + "KORVO$$$.TMP";
  writeFile(temporary, "");
  handle = openOn(node(temporary)->bytes);
  pending = FakeDos::Pending{temporary, key};
  return kOk;
}

Error FakeDos::commitPendingFile() {
  if (!pending) return kFileNotFound;
  // Copied out because the reset destroys the original. With `pending` empty, a second commit gets
  // kFileNotFound and cleanUp leaves the committed file alone.
  const Pending taken = *pending;
  pending.reset();
  removeTree(taken.target);
  move(taken.temporary, taken.target);
  return kOk;
}

void FakeDos::endProgram(int code) {
  cleanUp();
  exitCode = code;
  // The exception stands in for the end of the process, so control does not return to the caller.
  // The clean-up comes first, so a test that catches it finds the drive in its final state.
  throw ProgramEnded{code};
}

void FakeDos::installBreakHandlers() { ++breakHandlersInstalled; }

// The catalogue runs no threads of its own.
void FakeDos::onProgramEnd(void (*stop)()) { static_cast<void>(stop); }

}  // namespace korvo::testing
