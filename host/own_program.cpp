/*
 * Opens the host file once and follows the ELF header to the section table, the name table and
 * then the marked section, giving up with false at the first part that does not fit.
 */
#include "host/own_program.h"

#include <elf.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <vector>

namespace korvo::host {
namespace {

bool readAt(int fd, std::uint64_t offset, void* buffer, std::size_t length) {
  std::size_t done = 0;
  while (done < length) {
    const ssize_t got = pread(fd, static_cast<char*>(buffer) + done, length - done,
                              static_cast<off_t>(offset + done));
    // Zero is the end of the file, so a truncated file fails here instead of looping.
    if (got <= 0) return false;
    done += static_cast<std::size_t>(got);
  }
  return true;
}

bool hasMark(int fd) {
  Elf64_Ehdr header;
  if (!readAt(fd, 0, &header, sizeof header)) return false;
  // The index check keeps the sections[] lookup below in range.
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64 ||
      header.e_shentsize != sizeof(Elf64_Shdr) || header.e_shnum == 0 ||
      header.e_shnum > 4096 || header.e_shstrndx >= header.e_shnum)
    return false;
  std::vector<Elf64_Shdr> sections(header.e_shnum);
  if (!readAt(fd, header.e_shoff, sections.data(), sections.size() * sizeof(Elf64_Shdr)))
    return false;
  const Elf64_Shdr& names = sections[header.e_shstrndx];
  if (names.sh_size == 0 || names.sh_size > 1 << 20) return false;
  // The extra zero byte ends the last name even when the file's table does not, so strcmp stays
  // inside the buffer.
  std::vector<char> nameTable(names.sh_size + 1, '\0');
  if (!readAt(fd, names.sh_offset, nameTable.data(), names.sh_size)) return false;
  for (const Elf64_Shdr& section : sections) {
    if (section.sh_name >= names.sh_size) continue;
    if (std::strcmp(nameTable.data() + section.sh_name, kStandInSection) != 0) continue;
    // The first section of this name decides; one longer than the 32-byte mark passes if it begins
    // with it.
    if (section.sh_size < kStandInMark.size() || section.sh_type != SHT_PROGBITS) return false;
    std::string text(kStandInMark.size(), '\0');
    return readAt(fd, section.sh_offset, text.data(), text.size()) && text == kStandInMark;
  }
  return false;
}

}  // namespace

bool isKorvoStandIn(const std::string& hostPath) {
  // O_NONBLOCK keeps a FIFO without a writer from blocking the open.
  const int fd = open(hostPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return false;
  const bool own = hasMark(fd);
  close(fd);
  return own;
}

}  // namespace korvo::host
