#include "view/files_bbs.h"

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <system_error>

#include "dos/codepage.h"

namespace korvo::view {
namespace {

namespace fs = std::filesystem;

// FNV-1a over the file's bytes: tells the FILES.BBS korvo-view wrote from one
// edited since.
std::string digestOf(std::string_view bytes) {
  std::uint64_t hash = 0xCBF29CE484222325u;
  for (const char c : bytes) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001B3u;
  }
  char text[20];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

bool readFile(const fs::path& path, std::string& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream all;
  all << in.rdbuf();
  bytes = all.str();
  return !in.bad();
}

bool writeFile(const fs::path& path, std::string_view bytes, std::string& error) {
  const fs::path temporary = path.string() + ".korvo-new";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
      error = temporary.string() + ": cannot be written";
      std::error_code ignored;
      fs::remove(temporary, ignored);
      return false;
    }
  }
  std::error_code failed;
  fs::rename(temporary, path, failed);
  if (failed) {
    error = path.string() + ": " + failed.message();
    fs::remove(temporary, failed);
    return false;
  }
  return true;
}

// The record: "digest<TAB>relative path" per line.
std::map<std::string, std::string> readRecord(const fs::path& dir) {
  std::map<std::string, std::string> record;
  std::string bytes;
  if (!readFile(dir / kFilesBbsRecord, bytes)) return record;
  std::istringstream lines(bytes);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t tab = line.find('\t');
    if (tab != std::string::npos) record[line.substr(tab + 1)] = line.substr(0, tab);
  }
  return record;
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
      if (name.find_first_of(std::string_view(" \0", 2)) != std::string::npos) name.clear();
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
  std::map<std::string, std::string> record = readRecord(dir);
  // Every FILES.BBS is checked before the first is written.
  for (const FilesBbs& list : lists) {
    const std::string relative = list.hostDirectory + "FILES.BBS";
    const fs::path path = dir / relative;
    std::error_code missing;
    if (!fs::exists(fs::symlink_status(path, missing))) continue;
    std::string bytes;
    const auto known = record.find(relative);
    if (!fs::is_regular_file(fs::symlink_status(path, missing)) || !readFile(path, bytes) ||
        known == record.end() || known->second != digestOf(bytes)) {
      error = path.string() +
              ": a FILES.BBS that korvo-view did not write, or changed since; left as it is";
      return false;
    }
  }
  for (const FilesBbs& list : lists) {
    const std::string relative = list.hostDirectory + "FILES.BBS";
    std::error_code failed;
    fs::create_directories(dir / list.hostDirectory, failed);
    if (failed) {
      error = (dir / list.hostDirectory).string() + ": " + failed.message();
      return false;
    }
    if (!writeFile(dir / relative, list.bytes, error)) return false;
    record[relative] = digestOf(list.bytes);
    std::string recordBytes =
        "# The FILES.BBS korvo-view wrote here; it replaces only these, as they are.\n";
    for (const auto& [path, digest] : record) recordBytes += digest + "\t" + path + "\n";
    if (!writeFile(dir / kFilesBbsRecord, recordBytes, error)) return false;
  }
  return true;
}

}  // namespace korvo::view
