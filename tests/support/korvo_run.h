// End-to-end runs of the built korvo in a temporary tree, and what to expect
// of its list files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/temp_dir.h"

namespace korvo::testing {

// Runs korvo in `directory` with `args`; TEMP and TMP as given (empty: unset),
// PATH as given.
ProgramResult runKorvo(const std::string& directory, const std::vector<std::string>& args,
                       const std::string& temp = "", const std::string& tmp = "",
                       const std::string& path = "");

// The usage screen as korvo prints it (UTF-8), with line 19 when `typedList`
// is not empty.
std::string usageText(const std::string& typedList = "");

// The list with the creation date and time of line 7 replaced by
// "dd.mm.yyyy, hh:mm", so lists of different runs compare.
std::string maskCreationTime(std::string list);

// The header of a plain (no /ANSI) list as it must stand, padded with the
// placeholder to byte 810, with line 7 masked.
std::string plainHeader(const std::string& count, const std::string& size,
                        const std::string& period, const std::string& searchSpec);

// The placeholder bytes from `from` up to byte 810.
std::string placeholderFrom(std::size_t from);

// One entry of a plain (no /ANSI) list, from its pieces: the DOS name, the size
// in decimal, the date dd.mm.yy, the time hh:mm and the centred description lines.
struct ListEntry {
  std::string name, size, date, time;
  std::string lines;
};

// The 13-byte size field: the digits ending at byte 11, NUL bytes around them.
std::string sizeField(const std::string& digits);

// The entry as a plain list holds it, with its path line when `pathLine` is set.
std::string plainEntry(const ListEntry& entry, const std::string& pathDir = "",
                       bool pathLine = false);

// Description lines as the entry writes them: each behind `margin` spaces and
// ended by CR LF.
std::string centredLines(std::size_t margin, const std::vector<std::string>& lines);

// The header's size figure for a total of archive bytes: whole kilobytes / 1000,
// rounded to two decimals ("0.16").
std::string sizeFigure(std::uint64_t totalBytes);

// Sets a host file's modification (and access) time to a local date and time;
// false when it cannot.
bool setModificationTime(const std::string& hostPath, int year, int month, int day, int hour,
                         int minute);

// The run's standard error output without its closing summary note (the line
// that counts the archives listed), which every normal end writes.
std::string withoutSummary(const std::string& err);

}  // namespace korvo::testing
