// The archivers Korvo hands archives to: one table, one row per DOS program,
// read by the dispatch, the discovery, the EXE probe and the stand-ins alike.
// A command tail is built from a row's pattern ({A} the archive, {W} the
// WorkDir, {D} the description name) and read back by the same pattern.
// Header only and pure, so that the stand-ins share it without linking the
// catalogue.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "base/text.h"

namespace korvo::dos {

// The archivers in their stored order.
enum class Packer : std::uint8_t { pkunzip, arj, lha, arce, rar, zoo, hyper, amgc, bsa, pak };
inline constexpr std::size_t kPackerCount = 10;

inline constexpr std::string_view kDescriptionFileName = "FILE_ID.DIZ";

struct ArchiverRow {
  Packer packer;
  std::string_view stem;                       // the program's name without suffix
  std::string_view suffix;                     // EXE, or COM for ARCE
  std::array<std::string_view, 2> extensions;  // the archives it takes ("" unused)
  std::string_view tail;                       // the dispatch's command tail
  bool extractsHere;                           // into the current directory instead of the WorkDir
};

// In the order of Packer.
inline constexpr ArchiverRow kArchivers[kPackerCount] = {
    {Packer::pkunzip, "PKUNZIP", "EXE", {"ZIP", ""}, "{A} {D} {W}", false},
    {Packer::arj, "ARJ", "EXE", {"ARJ", ""}, "e {A} {W} {D}", false},
    {Packer::lha, "LHA", "EXE", {"LHA", "LZH"}, "e -f {A} {W} {D}", false},
    {Packer::arce, "ARCE", "COM", {"ARC", ""}, " {A} {D} {W}", false},
    {Packer::rar, "RAR", "EXE", {"RAR", ""}, "x -c- -bw {A} {D} {W}", false},
    {Packer::zoo, "ZOO", "EXE", {"ZOO", ""}, " x: {A} {D}", true},
    {Packer::hyper, "HYPER", "EXE", {"HYP", ""}, " -x {A} {D}", true},
    {Packer::amgc, "AMGC", "EXE", {"AMG", ""}, " e {A} {D}", true},
    {Packer::bsa, "BSA", "EXE", {"BSN", ""}, " e {A} {D}", true},
    {Packer::pak, "PAK", "EXE", {"PAK", ""}, "e {A} {W}{D}", false},
};

constexpr const ArchiverRow& archiverOf(Packer packer) {
  return kArchivers[static_cast<std::size_t>(packer)];
}

struct ProbeStep {
  Packer packer;
  std::string_view tail;
};

// The archivers tried on an EXE file, in this order; BSA's tail has no
// leading blank here, unlike its dispatch row.
inline constexpr ProbeStep kProbeSteps[] = {
    {Packer::pkunzip, "{A} {D} {W}"},
    {Packer::lha, "e -f {A} {W} {D}"},
    {Packer::arj, "e {A} {W} {D}"},
    {Packer::arce, " {A} {D} {W}"},
    {Packer::rar, "x -c- -bw {A} {D} {W}"},
    {Packer::pak, "e {A} {W}{D}"},
    {Packer::bsa, "e {A} {D}"},
};

// The row whose program stem is `stem` (any ASCII case), or nullptr.
constexpr const ArchiverRow* archiverNamed(std::string_view stem) {
  for (const ArchiverRow& row : kArchivers) {
    if (row.stem.size() != stem.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < stem.size() && same; ++i) same = asciiUpper(stem[i]) == row.stem[i];
    if (same) return &row;
  }
  return nullptr;
}

// What a tail asks for: the archive and the destination directory W as the
// tail gives them (W empty: the current directory).
struct TailRequest {
  std::string_view archive;
  std::string_view directory;
};

namespace tail_detail {

constexpr bool sameAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (asciiUpper(a[i]) != asciiUpper(b[i])) return false;
  return true;
}

constexpr bool isSeparator(char c) { return c == '\\' || c == '/' || c == ':'; }

}  // namespace tail_detail

// Reads the words a DOS run-time split from a tail built of `pattern` back
// into the request: the pattern's words must stand as they are, {A} is the
// archive, {D} the description name in any case, a word {W} may be missing
// (an empty WorkDir), {W}{D} is one word. False for any other tail.
inline bool parseTail(std::string_view pattern, const std::vector<std::string_view>& words,
                      TailRequest& request) {
  std::vector<std::string_view> parts;
  for (std::size_t pos = 0; pos < pattern.size();) {
    if (pattern[pos] == ' ') {
      ++pos;
      continue;
    }
    std::size_t end = pattern.find(' ', pos);
    if (end == std::string_view::npos) end = pattern.size();
    parts.push_back(pattern.substr(pos, end - pos));
    pos = end;
  }
  bool hasLoneW = false;
  for (const std::string_view part : parts) hasLoneW = hasLoneW || part == "{W}";
  const bool withW = words.size() == parts.size();
  if (!withW && !(hasLoneW && words.size() + 1 == parts.size())) return false;
  request = TailRequest{};
  std::size_t word = 0;
  for (const std::string_view part : parts) {
    if (part == "{W}") {
      if (withW) request.directory = words[word++];
      continue;
    }
    const std::string_view given = words[word++];
    if (part == "{A}") {
      request.archive = given;
    } else if (part == "{D}") {
      if (!tail_detail::sameAscii(given, kDescriptionFileName)) return false;
    } else if (part == "{W}{D}") {
      std::size_t nameAt = given.size();
      while (nameAt > 0 && !tail_detail::isSeparator(given[nameAt - 1])) --nameAt;
      if (!tail_detail::sameAscii(given.substr(nameAt), kDescriptionFileName)) return false;
      request.directory = given.substr(0, nameAt);
    } else if (!tail_detail::sameAscii(given, part)) {
      return false;
    }
  }
  return !request.archive.empty();
}

}  // namespace korvo::dos
