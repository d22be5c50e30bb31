#include "view/files_bbs.h"

#include <map>
#include <utility>

#include "base/path_parts.h"
#include "dos/codepage.h"
#include "view/output_files.h"

namespace korvo::view {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kRecordNote =
    "The FILES.BBS korvo-view wrote here; it replaces only these, as they are.";

// "A/B/FILES.BBS" as its directory and its name.
std::pair<std::string, std::string> split(const std::string& relative) {
  const PathParts parts = splitPath(relative, PathForm::kHost);
  return {std::string(parts.directory), std::string(parts.name)};
}

}  // namespace

std::vector<FilesBbs> filesBbsOf(const Area& area) {
  std::vector<FilesBbs> lists;
  std::map<std::string, std::size_t> byDirectory;
  for (const AreaEntry& entry : area.entries) {
    // Written into the area itself, last night's FILES.BBS is in tonight's list.
    if (entry.dosName == "FILES.BBS") continue;
    const auto [at, added] = byDirectory.try_emplace(entry.hostDirectory, lists.size());
    if (added) lists.push_back({entry.hostDirectory, ""});
    std::string& bytes = lists[at->second].bytes;
    // The name the BBS finds on disk: the host name, in code page 437. A
    // reader takes the name up to the first blank, so a host name with blanks
    // (or a character the code page lacks) is given by its DOS name, which
    // is what a DOS program sees of it.
    std::string name;
    if (entry.hostName) {
      dos::appendCp437OfUtf8(*entry.hostName, dos::Unmappable::kMarkInvalid, name);
      // A control would end the line early or start a forged one.
      if (name.find(' ') != std::string::npos || hasControl(name)) name.clear();
    }
    if (name.empty()) name = entry.dosName;
    bytes += name;
    std::vector<std::string> lines;
    if (entry.hasDescription) lines = descriptionLines(entry.description);
    while (!lines.empty() && lines.back().find_first_not_of(' ') == std::string::npos) {
      lines.pop_back();
    }
    for (std::size_t i = 0; i < lines.size(); ++i) {
      std::string line = lines[i];
      line.erase(line.find_last_not_of(' ') + 1);
      // A ^Z would end the file for a DOS reader.
      for (char& c : line) c = c == '\x1A' || c == '\0' ? ' ' : c;
      if (i == 0) {
        bytes += std::string(name.size() < kFilesBbsColumn ? kFilesBbsColumn - name.size() : 1, ' ');
      } else {
        bytes += std::string(kFilesBbsColumn, ' ');
      }
      bytes += line + "\r\n";
    }
    if (lines.empty()) bytes += "\r\n";
  }
  return lists;
}

bool writeFilesBbs(const fs::path& dir, const std::vector<FilesBbs>& lists, std::string& error) {
  const OutputDirectory root = openOutputDirectory(dir.string(), error);
  if (!root.isOpen()) return false;
  std::string bytes;
  FileRecord record;
  if (readFileAt(root, std::string(kFilesBbsRecord), bytes)) record = parseRecord(bytes);
  // Every FILES.BBS is checked before the first is written: its directory
  // stays inside `dir`, and one already there is korvo-view's, unchanged.
  for (const FilesBbs& list : lists) {
    if (!staysBelow(list.hostDirectory)) {
      error = (dir / list.hostDirectory).string() +
              ": a directory part that would leave the output directory, or holds a control";
      return false;
    }
  }
  std::vector<OutputDirectory> directories;
  std::map<std::string, bool> tonight;
  for (const FilesBbs& list : lists) {
    const std::string relative = list.hostDirectory + "FILES.BBS";
    const std::string shown = (dir / relative).string();
    tonight[relative] = true;
    directories.push_back(openBelow(root, list.hostDirectory, shown, error));
    if (!directories.back().isOpen()) return false;
    if (!existsAt(directories.back(), "FILES.BBS")) continue;
    const auto known = record.find(relative);
    if (!readFileAt(directories.back(), "FILES.BBS", bytes) || known == record.end() ||
        known->second != digestOf(bytes)) {
      error = shown + ": a FILES.BBS that korvo-view did not write, or changed since; left as it is";
      return false;
    }
  }
  const auto saveRecord = [&] {
    return replaceFileAt(root, std::string(kFilesBbsRecord), recordText(kRecordNote, record),
                         (dir / kFilesBbsRecord).string(), error);
  };
  for (std::size_t i = 0; i < lists.size(); ++i) {
    const std::string relative = lists[i].hostDirectory + "FILES.BBS";
    if (!replaceFileAt(directories[i], "FILES.BBS", lists[i].bytes, (dir / relative).string(), error)) {
      return false;
    }
    record[relative] = digestOf(lists[i].bytes);
    if (!saveRecord()) return false;
  }
  // A directory that has no archive tonight loses the FILES.BBS korvo-view
  // wrote there, as long as it is as korvo-view left it; one edited since is
  // the sysop's now and stays. Either way the record forgets it.
  bool forgot = false;
  for (auto at = record.begin(); at != record.end();) {
    if (tonight.contains(at->first)) {
      ++at;
      continue;
    }
    const auto [directory, name] = split(at->first);
    const std::string shown = (dir / at->first).string();
    const OutputDirectory parent = openBelow(root, directory, shown, error, false);
    if (!error.empty()) return false;
    if (parent.isOpen() && readFileAt(parent, name, bytes) && digestOf(bytes) == at->second &&
        !removeFileAt(parent, name, shown, error)) {
      return false;
    }
    at = record.erase(at);
    forgot = true;
  }
  return !forgot || saveRecord();
}

}  // namespace korvo::view
