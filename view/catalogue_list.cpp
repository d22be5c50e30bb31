/*
 * Turns a catalogue run into list bytes by handing korvo's list writers a DOS machine whose only
 * file is a growing buffer in memory. catalogueListBytes reserves the header area, writes an entry
 * per archive while adding up the totals, and writes the header last, because its figures are
 * known only after the loop. The machine answers the writers' file and clock calls; its remaining
 * overrides return an error, an empty value or do nothing. Modification times pass through
 * packedTime, since an entry carries a packed DOS time and the catalogue counts seconds since
 * 1970.
 */
#include "view/catalogue_list.h"

#include <cstring>
#include <ctime>

#include "base/text.h"
#include "catalog/list_entry.h"
#include "catalog/list_file.h"
#include "catalog/list_header.h"
#include "catalog/totals.h"

namespace korvo::view {
namespace {

// The DOS machine the list writers are given: one file, kept in memory, and
// the clock. Nothing else of DOS is asked for while a list is written; what
// is asked anyway fails plainly.
class ListMachine final : public dos::Machine {
 public:
  // Public so that catalogueListBytes can move the content out once the list object is gone.
  std::string bytes;

  Error openFile(std::string_view, dos::Handle&) override { return kNoFile; }
  Error createFile(std::string_view, dos::Handle&) override { return kNoFile; }
  Error readFile(dos::Handle, void*, std::uint32_t, std::uint32_t& done) override {
    done = 0;
    return kBadHandle;
  }
  Error writeFile(dos::Handle, const void* buffer, std::uint32_t count,
                  std::uint32_t& done) override {
    // The buffer grows only when a write passes its end, so a write after a seek back replaces
    // bytes in place: with 900 bytes held, 80 bytes written at position 0 leave the size at 900.
    if (position_ + count > bytes.size()) bytes.resize(position_ + count);
    std::memcpy(bytes.data() + position_, buffer, count);
    position_ += count;
    done = count;
    return kOk;
  }
  Error seekFile(dos::Handle, std::int64_t position) override {
    // A position past the end is accepted; the resize in the next write fills the gap with NUL
    // bytes.
    position_ = static_cast<std::size_t>(position);
    return kOk;
  }
  Error seekEnd(dos::Handle, std::int64_t& position) override {
    position_ = bytes.size();
    position = static_cast<std::int64_t>(position_);
    return kOk;
  }
  Error fileSize(dos::Handle, std::int64_t& size) override {
    size = static_cast<std::int64_t>(bytes.size());
    return kOk;
  }
  Error closeFile(dos::Handle) override { return kOk; }
  Error renameFile(std::string_view, std::string_view) override { return kNoFile; }
  Error deleteFile(std::string_view) override { return kNoFile; }
  Error getAttributes(std::string_view, std::uint8_t&) override { return kNoFile; }
  Error setAttributes(std::string_view, std::uint8_t) override { return kNoFile; }
  void protectDirectory(std::string_view) override {}
  Error findFirst(std::string_view, std::uint8_t, dos::FindRecord&, dos::DirEntry&) override {
    return kNoMoreFiles;
  }
  Error findNext(dos::FindRecord&, dos::DirEntry&) override { return kNoMoreFiles; }
  Error findFirstDirectory(std::string_view, dos::FindRecord&, dos::DirEntry&) override {
    return kNoMoreFiles;
  }
  char currentDrive() override { return 'C'; }
  Error currentDirectory(char, ShortString& directory) override {
    directory = ShortString();
    return kOk;
  }
  Date getDate() override {
    // A tm counts years from 1900 and months from 0, so tm_year 126 with tm_mon 11 becomes 2026
    // and 12. The weekday needs no shift.
    const std::tm local = now();
    Date date;
    date.year = static_cast<std::uint16_t>(local.tm_year + 1900);
    date.month = static_cast<std::uint16_t>(local.tm_mon + 1);
    date.day = static_cast<std::uint16_t>(local.tm_mday);
    date.weekday = static_cast<std::uint16_t>(local.tm_wday);
    return date;
  }
  Time getTime() override {
    const std::tm local = now();
    Time time;
    time.hour = static_cast<std::uint16_t>(local.tm_hour);
    time.minute = static_cast<std::uint16_t>(local.tm_min);
    time.second = static_cast<std::uint16_t>(local.tm_sec);
    return time;
  }
  dos::CommandLine readCommandLine(int, const char* const*) override { return {}; }
  ShortString environmentValue(std::string_view) override { return {}; }
  ShortString findProgram(std::string_view) override { return {}; }
  ShortString programPath() override { return {}; }
  Error execProgram(std::string_view, std::string_view, dos::ChildOutput, int*) override {
    return kNoFile;
  }
  dos::VideoVector getVideoVector() override { return nullptr; }
  void setVideoVector(dos::VideoVector) override {}
  void setTextColor(std::uint8_t) override {}
  void writeText(std::string_view) override {}
  void writeLine(std::string_view) override {}
  void writeErrorLine(std::string_view) override {}
  Error lockDirectory(std::string_view) override { return kOk; }
  Error checkDirectory(std::string_view, bool) override { return kNoFile; }
  bool sameDirectory(std::string_view a, std::string_view b) override { return a == b; }
  Error setAsideUntilExit(std::string_view, std::string_view) override { return kNoFile; }
  void removeOnExit(std::string_view) override {}
  Error createPendingFile(std::string_view, dos::Handle&, dos::PendingKind&) override {
    return kNoFile;
  }
  Error commitPendingFile() override { return kNoFile; }
  void onProgramEnd(void (*)()) override {}
  void installBreakHandlers() override {}

 protected:
  // The writers end the program only on a failed write, which memory never has.
  [[noreturn]] void endProgram(int code) override { std::exit(code); }

 private:
  static constexpr Error kNoFile = 2;
  static constexpr Error kBadHandle = 6;
  static constexpr Error kNoMoreFiles = 18;

  // The clock is read once, so that the date and the time of the header agree.
  std::tm now() {
    if (!clockRead_) {
      const std::time_t at = std::time(nullptr);
      localtime_r(&at, &clock_);
      clockRead_ = true;
    }
    return clock_;
  }

  // The one file position, shared by all handles: the handle argument is ignored, so two files
  // open at once would write into the same buffer.
  std::size_t position_ = 0;
  std::tm clock_{};
  bool clockRead_ = false;
};

// The host time in local time, packed as DOS keeps it (as korvo's directory
// search gives it); outside 1980..2107 the nearest end.
DosDateTime packedTime(std::time_t when) {
  std::tm local{};
  if (localtime_r(&when, &local) == nullptr) return packDateTime(1980, 1, 1, 0, 0, 0);
  return packDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                      local.tm_min, local.tm_sec);
}

}  // namespace

std::string catalogueListBytes(const CatalogueRun& run) {
  // Declared outside the block below, because the machine must outlive the list that works on it.
  ListMachine machine;
  {
    ListFile list(machine, 5, buildColorsAndLines(run.ansi), run.pathLines);
    // Comes before any entry, so that the entries start behind the space the header is written
    // into later.
    reserveHeaderArea(list);
    RunTotals totals;
    for (const CatalogueArchive& archive : run.archives) {
      dos::DirEntry entry;
      entry.name = std::string_view(archive.dosName);
      entry.size = archive.size;
      entry.time = packedTime(static_cast<std::time_t>(archive.modifiedSeconds));
      // The totals take the same entry that is written, which keeps the header's count and size in
      // step with the entries; parseList refuses a list where they differ.
      addToTotals(totals, entry);
      // The directory already ends in a backslash, so plain joining is enough: "C:\FILES\SUB\" and
      // "KEEN4~1.ZIP" give "C:\FILES\SUB\KEEN4~1.ZIP".
      const std::string fullName = archive.dosDirectory + archive.dosName;
      // No description file lies beside a list written from the catalogue:
      // the empty path is never there.
      writeListEntry(list, entry, fullName, archive.description, "");
    }
    writeListHeader(list, totals, ShortString(std::string_view(run.searchSpec)));
    finishListFile(list);
  }
  // The bytes are a member, not a local variable, so without the move the return would copy them.
  // The list's block has closed by now, so nothing writes to them any more.
  return std::move(machine.bytes);
}

}  // namespace korvo::view
