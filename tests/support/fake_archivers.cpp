/*
 * Writes one shell script per archiver-table row and reads back the log that those scripts share.
 * The log, description and output paths are baked into each script as single-quoted text, so they
 * must contain no single quote.
 */
#include "support/fake_archivers.h"

#include <sys/stat.h>

#include <filesystem>
#include <sstream>

#include "dos/archivers.h"
#include "support/temp_dir.h"

namespace korvo::testing {

FakeArchivers makeFakeArchivers(const std::string& root, const std::string& workDir) {
  FakeArchivers fakes{root + "/fakebin", root + "/fake.log", root + "/descriptions"};
  std::filesystem::create_directories(fakes.binDir);
  std::filesystem::create_directories(fakes.descriptions);
  // One fake per row of the archiver table, where its program extracts.
  for (const dos::ArchiverRow& row : dos::kArchivers) {
    const std::string name = std::string(row.stem) + "." + std::string(row.suffix);
    const std::string dest = row.extractsHere ? "." : workDir;
    // The script sets its own PATH because it needs cat, which the caller's PATH may not reach.
    std::string script = "#!/bin/sh\nPATH=/usr/bin:/bin\n";
    script += "log='" + fakes.log + "'\n";
    script += "printf '%s' '" + std::string(name) + "' >> \"$log\"\n";
    script += "for a in \"$@\"; do printf '|%s' \"$a\" >> \"$log\"; done\n";
    script += "echo >> \"$log\"\n";
    // Cuts through the last backslash, so C:\IN\A.ZIP looks up A.ZIP; an argument without a
    // description file, such as a switch, writes nothing.
    script += "for a in \"$@\"; do b=${a##*\\\\}\n";
    script += "  if [ -f '" + fakes.descriptions + "'/\"$b\" ]; then cat '" + fakes.descriptions +
              "'/\"$b\" > '" + dest + "/FILE_ID.DIZ'; fi\n";
    script += "done\n";
    const std::string path = fakes.binDir + "/" + name;
    writeHostFile(path, script);
    chmod(path.c_str(), 0755);
  }
  return fakes;
}

std::vector<std::string> readLogLines(const FakeArchivers& fakes) {
  std::istringstream in(readHostFile(fakes.log));
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace korvo::testing
