// make_stored_archive: writes a stored LHA, RAR, RAR5 or ZOO archive, or a
// self-extracting LHA or RAR, from host files, for tests and the sample collection.
//
//   make_stored_archive FORMAT OUT FILE...
//
// FORMAT is lha (header level 1), lha0, lha2, rar, rar5, zoo, sfx-lha or sfx-rar.
// A FILE is stored under its base name; NAME=PATH stores PATH under NAME, which may
// hold directories or climb out ("../FILE_ID.DIZ"). Members keep the files' times.
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "tools/stored_archives.h"

namespace {

using korvo::tools::ArchiveMember;
using korvo::tools::LhaLevel;

int usage() {
  std::cerr << "usage: make_stored_archive lha|lha0|lha2|rar|rar5|zoo|sfx-lha|sfx-rar OUT "
               "[NAME=]FILE...\n";
  return 2;
}

bool readMember(const std::string& argument, ArchiveMember& member) {
  const auto equals = argument.find('=');
  std::string path = argument;
  if (equals != std::string::npos) {
    member.name = argument.substr(0, equals);
    path = argument.substr(equals + 1);
  } else {
    const auto slash = path.rfind('/');
    member.name = slash == std::string::npos ? path : path.substr(slash + 1);
  }
  std::ifstream in(path, std::ios::binary);
  struct stat info {};
  if (!in || stat(path.c_str(), &info) != 0) {
    std::cerr << "make_stored_archive: cannot read " << path << "\n";
    return false;
  }
  std::ostringstream bytes;
  bytes << in.rdbuf();
  member.data = bytes.str();
  member.mtime = info.st_mtime;
  return true;
}

struct Format {
  const char* name;
  std::string (*make)(const std::vector<ArchiveMember>&);
};

const Format kFormats[] = {
    {"lha", [](const auto& m) { return korvo::tools::makeLha(m, LhaLevel::kLevel1); }},
    {"lha0", [](const auto& m) { return korvo::tools::makeLha(m, LhaLevel::kLevel0); }},
    {"lha2", [](const auto& m) { return korvo::tools::makeLha(m, LhaLevel::kLevel2); }},
    {"rar", [](const auto& m) { return korvo::tools::makeRar(m); }},
    {"rar5", [](const auto& m) { return korvo::tools::makeRar5(m); }},
    {"zoo", [](const auto& m) { return korvo::tools::makeZoo(m); }},
    {"sfx-lha",
     [](const auto& m) {
       return korvo::tools::makeSfx(korvo::tools::makeLha(m), korvo::tools::kLhaSfxStubSize);
     }},
    {"sfx-rar",
     [](const auto& m) {
       return korvo::tools::makeSfx(korvo::tools::makeRar(m), korvo::tools::kRarSfxStubSize);
     }},
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return usage();
  const Format* format = nullptr;
  for (const auto& candidate : kFormats) {
    if (std::string(argv[1]) == candidate.name) format = &candidate;
  }
  if (format == nullptr) return usage();
  const std::string out = argv[2];
  std::vector<ArchiveMember> members;
  for (int i = 3; i < argc; ++i) {
    ArchiveMember member;
    if (!readMember(argv[i], member)) return 1;
    members.push_back(member);
  }
  std::string archive;
  try {
    archive = format->make(members);
  } catch (const std::exception& error) {
    std::cerr << "make_stored_archive: " << error.what() << "\n";
    return 1;
  }
  std::ofstream file(out, std::ios::binary | std::ios::trunc);
  file.write(archive.data(), static_cast<std::streamsize>(archive.size()));
  file.close();
  if (!file) {
    std::cerr << "make_stored_archive: cannot write " << out << "\n";
    (void)std::remove(out.c_str());
    return 1;
  }
  return 0;
}
