// Lists as Korvo writes them, put together from their fields for the
// korvo-view tests: the header, the placeholder, entries with their
// description bytes already centred, the trailer.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace korvo::view::testing {

struct GoldenEntry {
  std::optional<std::string> path;  // a path line with this directory
  std::string name;
  std::string sizeDigits;
  std::string date, time;           // dd.mm.yy, hh:mm
  std::string description;          // what the archive held
  std::string written;              // the description as Korvo centred it
};

struct GoldenList {
  bool ansi = false;
  std::string count, sizeFigure, oldest, newest, searchSpec;
  std::string created = "20.12.2026, 08:33";
  std::vector<GoldenEntry> entries;
};

std::string listBytes(const GoldenList& list);
std::string headerBytes(const GoldenList& list);  // up to byte 810
std::string entryBytes(const GoldenList& list, const GoldenEntry& entry);
std::string trailerBytes(const GoldenList& list);

// n blanks, then each line and CR LF.
std::string centred(std::size_t margin, const std::vector<std::string>& lines);

// The description as Korvo's entry writer lays it out: the CR LF it adds, the
// margin of the widest line, each written piece ending with the byte after a CR.
std::string writtenAsKorvo(const std::string& description);

// A list of three archives (one without a description), in the layout asked for.
GoldenList sampleList(bool ansi, bool pathLines);

}  // namespace korvo::view::testing
