// An in-memory DOS machine for the catalogue's tests: every service of
// dos::Machine served from a tree held in memory, a clock the test sets, and
// EXEC, the console and the end of the program recorded instead of done. Each
// test owns its own; the catalogue is tested without a disk, and its test
// binary links no host.
//
// What the fake does, and what it leaves out:
// - One drive, C:. Paths are DOS paths, absolute or relative to the current
//   directory, "\" or "/" between the names, "." and ".." folded, a to z
//   upper-cased. Names are kept as given otherwise (the tests use 8.3 names).
// - Files hold bytes, attributes and a packed date and time. The error codes
//   are those dos.h documents and the host gives (catalog_fake_dos_test.cpp
//   runs them over both): 15 another drive than C:, 2 a missing file, 3 a
//   missing directory on the way, 5 a directory or a read-only file opened
//   for writing, a rename onto an existing name, the deletion of a read-only
//   file or a directory; 6 a handle that is not open.
// - Find first / find next: the 8.3 wildcard rules ("*" fills its field, "?"
//   matches the blank padding too), "." and ".." first outside the root when
//   the mask asks for directories, hidden, system and directory entries only
//   when their bit is in the mask; names in byte order, as a snapshot.
// - Faults on demand: a disk that takes only `diskFree` more bytes (writes
//   beyond come out short, with kOk; every byte written counts, an overwrite
//   too), reads that deliver at most `readLimit`.
// - The clock reads what setClock set; advanceClock moves it, `tickPerRead`
//   moves it after every getDate and getTime.
// - findProgram looks in the current directory, then the PATH of
//   `environment`, then `standInDirectory`, on the fake disk.
// - execProgram records the program, the tail and the output; the program must
//   be a file on the fake disk (else 2); `onExec` then stands for the child and
//   may change the disk (an archiver that extracts).
// - exitProgram runs the run's cleanup over the fake disk (pending list removed,
//   descriptions registered by removeOnExit removed, entries set aside put
//   back) and throws ProgramEnded with the code.
// - Not modelled: devices, symbolic links, sharing, other drives, long names.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/program_starter.h"
#include "dos/dos.h"

namespace korvo::testing {

// Thrown by exitProgram in place of ending the process.
struct ProgramEnded {
  int code;
};

// One call of execProgram.
struct ExecCall {
  std::string program, tail;
  dos::ChildOutput output;
  friend bool operator==(const ExecCall&, const ExecCall&) = default;
};

// Packs a date and time as a directory entry holds it.
constexpr DosDateTime packedTime(int year, int month, int day, int hour, int minute,
                                 int second = 0) {
  const auto date = static_cast<std::uint32_t>(((year - 1980) << 9) | (month << 5) | day);
  const auto time = static_cast<std::uint32_t>((hour << 11) | (minute << 5) | (second / 2));
  return static_cast<DosDateTime>(date << 16 | time);
}

class FakeDos final : public dos::Machine {
 public:
  static constexpr DosDateTime kDefaultTime = packedTime(1995, 7, 3, 14, 28);

  // An empty disk (the root only), the current directory the root, the clock at
  // 03.07.1995 14:28:00.00 (a Monday), nothing recorded, no hooks.
  FakeDos();
  // Back to that state, as a test that plays several scenarios needs.
  void reset() { *this = FakeDos(); }

  // ---- The disk ---------------------------------------------------------------
  // Creates or replaces a file; the directories on the way are made.
  void writeFile(std::string_view path, std::string_view bytes, std::uint8_t attr = kAttrArchive,
                 DosDateTime time = kDefaultTime);
  // Makes a directory and those on the way; `attr` adds hidden or system to
  // what an existing directory has.
  void makeDir(std::string_view path, std::uint8_t attr = 0);
  bool isFile(std::string_view path) const;
  bool isDirectory(std::string_view path) const;
  // The file's bytes; empty when there is no such file.
  std::string read(std::string_view path) const;
  // The names directly inside a directory, in byte order ("" the current one).
  std::vector<std::string> names(std::string_view directory = "") const;
  // "\FILES" or "C:\FILES\": the current directory from now on (made if missing).
  void setCurrentDirectory(std::string_view path);
  // The key of a path: "\" for the root, else "\DIR\NAME"; false for another drive.
  bool keyOf(std::string_view path, std::string& key) const;
  // Handles still open.
  std::size_t openHandles() const { return handles_.size(); }

  std::optional<std::int64_t> diskFree;    // bytes the disk still takes; unset: no limit
  std::optional<std::uint32_t> readLimit;  // the most one read delivers; unset: no limit

  // ---- The clock ----------------------------------------------------------------
  void setClock(const Date& date, const Time& time);
  // Moves the clock on by `hundredths`, across midnight and month ends.
  void advanceClock(std::int64_t hundredths);
  std::int64_t tickPerRead = 0;  // hundredths the clock moves after each reading
  Date date;
  Time time;

  // ---- The process ----------------------------------------------------------------
  std::map<std::string, std::string, std::less<>> environment;  // TEMP, TMP, PATH
  std::string standInDirectory;              // findProgram's last resort ("C:\LIB\KORVO")
  std::string ownPath = "C:\\KORVO\\KORVO";  // what programPath answers
  std::vector<ExecCall> execs;
  std::function<Error(const ExecCall&)> onExec;  // the child; its result is EXEC's
  dos::VideoVector videoVector = nullptr;

  // ---- The console -------------------------------------------------------------------
  std::string console;  // writeText and writeLine ("\n" for a line end)
  std::string errors;   // writeErrorLine
  std::uint8_t textColor = 7;

  // ---- The run's resources -------------------------------------------------------------
  std::vector<std::string> protectedDirectories, lockedDirectories;  // as keys
  Error lockResult = kOk;                                            // what lockDirectory answers
  std::vector<std::string> removedOnExit;  // keys registered by removeOnExit
  struct Aside {
    std::string name, aside;  // keys
  };
  std::vector<Aside> asides;
  struct Pending {
    std::string temporary, target;  // keys
  };
  std::optional<Pending> pending;
  int breakHandlersInstalled = 0;
  std::optional<int> exitCode;  // set by exitProgram

  // ---- dos::Machine ------------------------------------------------------------------
  Error openFile(std::string_view path, dos::Handle& handle) override;
  Error createFile(std::string_view path, dos::Handle& handle) override;
  Error readFile(dos::Handle handle, void* buffer, std::uint32_t count,
                 std::uint32_t& done) override;
  Error writeFile(dos::Handle handle, const void* buffer, std::uint32_t count,
                  std::uint32_t& done) override;
  Error seekFile(dos::Handle handle, std::int64_t position) override;
  Error seekEnd(dos::Handle handle, std::int64_t& position) override;
  Error fileSize(dos::Handle handle, std::int64_t& size) override;
  Error closeFile(dos::Handle handle) override;
  Error renameFile(std::string_view from, std::string_view to) override;
  Error deleteFile(std::string_view path) override;
  Error getAttributes(std::string_view path, std::uint8_t& attr) override;
  Error setAttributes(std::string_view path, std::uint8_t attr) override;
  void protectDirectory(std::string_view directory) override;
  Error findFirst(std::string_view pattern, std::uint8_t attrMask, dos::FindRecord& search,
                  dos::DirEntry& entry) override;
  Error findNext(dos::FindRecord& search, dos::DirEntry& entry) override;
  Error findFirstDirectory(std::string_view pattern, dos::FindRecord& search,
                           dos::DirEntry& entry) override;
  char currentDrive() override;
  Error currentDirectory(char drive, ShortString& directory) override;
  Date getDate() override;
  Time getTime() override;
  dos::CommandLine readCommandLine(int argc, const char* const* argv) override;
  ShortString environmentValue(std::string_view name) override;
  ShortString findProgram(std::string_view name) override;
  ShortString programPath() override;
  Error execProgram(std::string_view program, std::string_view tail, dos::ChildOutput output,
                    int* childExitCode) override;
  dos::VideoVector getVideoVector() override;
  void setVideoVector(dos::VideoVector handler) override;
  void setTextColor(std::uint8_t colour) override;
  void writeText(std::string_view text) override;
  void writeLine(std::string_view text) override;
  void writeErrorLine(std::string_view text) override;
  Error lockDirectory(std::string_view directory) override;
  Error checkDirectory(std::string_view directory, bool forWriting) override;
  bool sameDirectory(std::string_view a, std::string_view b) override;
  Error setAsideUntilExit(std::string_view name, std::string_view aside) override;
  void removeOnExit(std::string_view path) override;
  Error createPendingFile(std::string_view path, dos::Handle& handle,
                          dos::PendingKind& kind) override;
  Error commitPendingFile() override;
  void onProgramEnd(void (*stop)()) override;
  void installBreakHandlers() override;

  // ---- The fake's own parts -------------------------------------------------------------
  struct Node {
    bool directory = false;
    std::uint8_t attr = 0;
    DosDateTime time = kDefaultTime;
    std::shared_ptr<std::string> bytes;  // files; shared with the handles open on it
  };
  struct OpenFile {
    std::shared_ptr<std::string> bytes;
    std::int64_t position = 0;
  };
  // The node at `key`, or nullptr.
  Node* node(const std::string& key);
  const Node* node(const std::string& key) const;
  // kOk when the directory that would hold `key` exists, else kPathNotFound.
  Error parentExists(const std::string& key) const;
  // The key and node of `path`: kFileNotFound, kPathNotFound when absent.
  Error find(std::string_view path, std::string& key, Node*& found);
  // Moves a node (and what lies below a directory) to `to`, replacing nothing.
  void move(const std::string& from, const std::string& to);
  void removeTree(const std::string& key);
  dos::Handle openOn(const std::shared_ptr<std::string>& bytes);
  OpenFile* openFileOf(dos::Handle handle);
  void closeHandle(dos::Handle handle) { handles_.erase(handle); }
  void tick() { advanceClock(tickPerRead); }
  std::string currentKey() const { return current_; }
  // The run's cleanup, as every end of the program does it.
  void cleanUp();

 protected:
  void endProgram(int code) override;

 private:
  std::map<std::string, Node> nodes_;
  std::map<dos::Handle, OpenFile> handles_;
  dos::Handle nextHandle_ = 5;
  std::string current_ = "\\";
};

// True when `name` matches the 8.3 wildcard `pattern` as DOS compares them.
bool wildcardMatches(std::string_view pattern, std::string_view name);

// A program starter that goes through the machine's execProgram, as the host
// starter does.
class ExecStarter : public ProgramStarter {
 public:
  explicit ExecStarter(dos::Machine& machine) : machine_(machine) {}
  Error start(std::string_view program, std::string_view tail, dos::ChildOutput output) override {
    return machine_.execProgram(program, tail, output);
  }

 protected:
  dos::Machine& machine_;
};

}  // namespace korvo::testing
