#include "tools/stored_archives.h"

#include <array>
#include <stdexcept>

namespace korvo::tools {
namespace {

void put8(std::string& out, unsigned value) { out.push_back(static_cast<char>(value & 0xFF)); }
void put16(std::string& out, unsigned value) {
  put8(out, value);
  put8(out, value >> 8);
}
void put32(std::string& out, std::uint32_t value) {
  put16(out, value & 0xFFFF);
  put16(out, value >> 16);
}
void patch16(std::string& out, std::size_t at, unsigned value) {
  out[at] = static_cast<char>(value & 0xFF);
  out[at + 1] = static_cast<char>((value >> 8) & 0xFF);
}
// RAR5's variable-length integer: seven bits a byte, lowest first.
void putVint(std::string& out, std::uint64_t value) {
  do {
    unsigned byte = value & 0x7F;
    value >>= 7;
    if (value != 0) byte |= 0x80;
    put8(out, byte);
  } while (value != 0);
}

std::uint32_t checkedSize(std::size_t size) {
  if (size > 0xFFFFFFFFu) throw std::length_error("member too large for a 32-bit size field");
  return static_cast<std::uint32_t>(size);
}

std::time_t memberTime(const ArchiveMember& member) {
  return member.mtime ? *member.mtime : defaultMemberTime();
}

// The packed DOS date (high word) and time (low word) of a local time; DOS cannot
// hold a date before 1980, so earlier times become 1980-01-01 00:00:00.
std::uint32_t dosDateTime(std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  if (local.tm_year < 80) return (1u << 5 | 1u) << 16;
  const unsigned date = static_cast<unsigned>((local.tm_year - 80) << 9 | (local.tm_mon + 1) << 5 |
                                              local.tm_mday);
  const unsigned time =
      static_cast<unsigned>(local.tm_hour << 11 | local.tm_min << 5 | local.tm_sec / 2);
  return date << 16 | time;
}

struct SplitName {
  std::string dir;   // without a trailing separator; empty at the root
  std::string file;
};

SplitName splitName(const std::string& name) {
  const auto slash = name.rfind('/');
  if (slash == std::string::npos) return {"", name};
  return {name.substr(0, slash), name.substr(slash + 1)};
}

std::string replaced(std::string text, char from, char to) {
  for (char& c : text) {
    if (c == from) c = to;
  }
  return text;
}

// ---- LHA -------------------------------------------------------------------

void appendLhaLevel0(std::string& out, const ArchiveMember& member) {
  // Level 0 keeps the whole path in the name field, with DOS separators.
  const std::string name = replaced(member.name, '/', '\\');
  if (name.size() > 221) throw std::length_error("LHA level 0 name too long");
  std::string header;
  put8(header, 0);  // header size, patched below
  put8(header, 0);  // header checksum, patched below
  header += "-lh0-";
  put32(header, checkedSize(member.data.size()));
  put32(header, checkedSize(member.data.size()));
  put32(header, dosDateTime(memberTime(member)));
  put8(header, 0x20);  // DOS attribute: archive
  put8(header, 0);     // header level
  put8(header, static_cast<unsigned>(name.size()));
  header += name;
  put16(header, crc16Arc(member.data));
  header[0] = static_cast<char>(header.size() - 2);
  unsigned sum = 0;
  for (std::size_t i = 2; i < header.size(); ++i) sum += static_cast<unsigned char>(header[i]);
  header[1] = static_cast<char>(sum & 0xFF);
  out += header;
  out += member.data;
}

// An extended header of levels 1 and 2 as it follows the size field that announces
// it: type, data, and the size field of the next one (patched by the caller).
struct LhaExtension {
  unsigned type;
  std::string data;
};

std::string lhaDirectoryField(const std::string& dir) {
  // Directory names use 0xFF as separator and end in one.
  return replaced(dir, '/', '\xFF') + '\xFF';
}

void appendLhaExtensions(std::string& header, const std::vector<LhaExtension>& extensions) {
  // The caller's header ends in the size field of the first extension.
  for (const auto& extension : extensions) {
    patch16(header, header.size() - 2, static_cast<unsigned>(3 + extension.data.size()));
    put8(header, extension.type);
    header += extension.data;
    put16(header, 0);
  }
}

void appendLhaLevel1(std::string& out, const ArchiveMember& member) {
  const SplitName split = splitName(member.name);
  if (split.file.size() > 230) throw std::length_error("LHA level 1 name too long");
  std::vector<LhaExtension> extensions;
  if (!split.dir.empty()) extensions.push_back({0x02, lhaDirectoryField(split.dir)});
  std::size_t extensionBytes = 0;
  for (const auto& extension : extensions) extensionBytes += 3 + extension.data.size();

  std::string header;
  put8(header, 0);
  put8(header, 0);
  header += "-lh0-";
  // In level 1 the "compressed size" counts the extended headers too.
  put32(header, checkedSize(member.data.size() + extensionBytes));
  put32(header, checkedSize(member.data.size()));
  put32(header, dosDateTime(memberTime(member)));
  put8(header, 0x20);
  put8(header, 1);
  put8(header, static_cast<unsigned>(split.file.size()));
  header += split.file;
  put16(header, crc16Arc(member.data));
  put8(header, 'M');  // made on MS-DOS
  put16(header, 0);   // size of the first extended header
  const std::size_t baseSize = header.size();
  appendLhaExtensions(header, extensions);
  // The base header's size and checksum cover it up to and including the size field
  // of the first extended header, not the extended headers themselves.
  header[0] = static_cast<char>(baseSize - 2);
  unsigned sum = 0;
  for (std::size_t i = 2; i < baseSize; ++i) sum += static_cast<unsigned char>(header[i]);
  header[1] = static_cast<char>(sum & 0xFF);
  out += header;
  out += member.data;
}

void appendLhaLevel2(std::string& out, const ArchiveMember& member) {
  const SplitName split = splitName(member.name);
  std::vector<LhaExtension> extensions;
  extensions.push_back({0x00, std::string(2, '\0')});  // header CRC, patched below
  extensions.push_back({0x01, split.file});
  if (!split.dir.empty()) extensions.push_back({0x02, lhaDirectoryField(split.dir)});

  std::string header;
  put16(header, 0);  // total header size, patched below
  header += "-lh0-";
  put32(header, checkedSize(member.data.size()));
  put32(header, checkedSize(member.data.size()));
  put32(header, static_cast<std::uint32_t>(memberTime(member)));  // Unix time
  put8(header, 0x20);
  put8(header, 2);
  put16(header, crc16Arc(member.data));
  put8(header, 'M');
  put16(header, 0);
  const std::size_t crcAt = header.size() + 1;  // behind the first extension's type
  appendLhaExtensions(header, extensions);
  // A header whose size has a low byte of 0 would read as the end-of-archive mark.
  if ((header.size() & 0xFF) == 0) put8(header, 0);
  if (header.size() > 0xFFFF) throw std::length_error("LHA level 2 header too long");
  patch16(header, 0, static_cast<unsigned>(header.size()));
  patch16(header, crcAt, crc16Arc(header));
  out += header;
  out += member.data;
}

// ---- ZOO -------------------------------------------------------------------

constexpr std::uint32_t kZooTag = 0xFDC4A7DC;
constexpr std::size_t kZooHeaderSize = 42;
constexpr std::string_view kZooFileLeader{"@)#(\0", 5};

// The 8.3 name field: the name itself when it fits, else its first eight characters
// and the first three of its extension.
std::string zooShortName(const std::string& file) {
  if (file.size() <= 12) return file;
  const auto dot = file.rfind('.');
  std::string stem = file.substr(0, dot == std::string::npos ? file.size() : dot);
  std::string extension = dot == std::string::npos ? "" : file.substr(dot + 1);
  stem = stem.substr(0, 8);
  extension = extension.substr(0, 3);
  return extension.empty() ? stem : stem + "." + extension;
}

std::string zooEntry(const ArchiveMember* member, std::uint32_t next, std::uint32_t offset) {
  std::string variable;
  std::string shortName;
  std::uint32_t dateTime = 0;
  std::uint16_t crc = 0;
  std::uint32_t size = 0;
  if (member != nullptr) {
    const SplitName split = splitName(member->name);
    shortName = zooShortName(split.file);
    // Both names are stored with their terminating NUL, as Zoo 2.10 writes them.
    const std::string longName = split.file + '\0';
    const std::string dirName = split.dir.empty() ? "" : split.dir + '\0';
    if (longName.size() > 255 || dirName.size() > 255) {
      throw std::length_error("ZOO name too long");
    }
    put8(variable, static_cast<unsigned>(longName.size()));
    put8(variable, static_cast<unsigned>(dirName.size()));
    variable += longName;
    variable += dirName;
    put16(variable, 1);  // system: MS-DOS
    put16(variable, 0);  // file attributes (24 bits): none recorded
    put8(variable, 0);
    put8(variable, 0);   // version flags: no generations
    put16(variable, 0);  // version number
    dateTime = dosDateTime(memberTime(*member));
    crc = crc16Arc(member->data);
    size = checkedSize(member->data.size());
  }
  std::string entry;
  put32(entry, kZooTag);
  put8(entry, 2);  // entry type with the variable part
  put8(entry, 0);  // method: stored
  put32(entry, next);
  put32(entry, offset);
  put16(entry, dateTime >> 16);
  put16(entry, dateTime & 0xFFFF);
  put16(entry, crc);
  put32(entry, size);
  put32(entry, size);
  put8(entry, 1);  // version needed to extract: 1.0
  put8(entry, 0);
  put8(entry, 0);  // not deleted
  put8(entry, 0);  // file structure
  put32(entry, 0);  // no comment
  put16(entry, 0);
  std::string nameField = shortName.substr(0, 12);
  nameField.resize(13, '\0');
  entry += nameField;
  put16(entry, static_cast<unsigned>(variable.size()));
  put8(entry, 127);  // time zone unknown
  put16(entry, 0);   // entry CRC, patched below over the entry with this field zero
  entry += variable;
  patch16(entry, 54, crc16Arc(entry));
  return entry;
}

}  // namespace

std::time_t defaultMemberTime() {
  std::tm local{};
  local.tm_year = 96;
  local.tm_mon = 5;
  local.tm_mday = 15;
  local.tm_hour = 12;
  local.tm_isdst = -1;
  return std::mktime(&local);
}

std::uint16_t crc16Arc(std::string_view bytes, std::uint16_t crc) {
  static const auto table = [] {
    std::array<std::uint16_t, 256> t{};
    for (unsigned n = 0; n < 256; ++n) {
      unsigned c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xA001 : c >> 1;
      t[n] = static_cast<std::uint16_t>(c);
    }
    return t;
  }();
  for (unsigned char byte : bytes) {
    crc = static_cast<std::uint16_t>((crc >> 8) ^ table[(crc ^ byte) & 0xFF]);
  }
  return crc;
}

std::uint32_t crc32(std::string_view bytes, std::uint32_t crc) {
  static const auto table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  crc = ~crc;
  for (unsigned char byte : bytes) crc = (crc >> 8) ^ table[(crc ^ byte) & 0xFF];
  return ~crc;
}

std::string makeLha(const std::vector<ArchiveMember>& members, LhaLevel level) {
  std::string out;
  for (const auto& member : members) {
    switch (level) {
      case LhaLevel::kLevel0: appendLhaLevel0(out, member); break;
      case LhaLevel::kLevel1: appendLhaLevel1(out, member); break;
      case LhaLevel::kLevel2: appendLhaLevel2(out, member); break;
    }
  }
  put8(out, 0);  // end of archive
  return out;
}

std::string makeRar(const std::vector<ArchiveMember>& members) {
  std::string out("Rar!\x1A\x07\x00", 7);
  // Each block: CRC (low 16 bits of the CRC32 of the rest), type, flags, size.
  auto appendBlock = [&out](std::string block) {
    patch16(block, 5, static_cast<unsigned>(block.size()));
    patch16(block, 0, crc32(std::string_view(block).substr(2)) & 0xFFFF);
    out += block;
  };
  std::string mainHeader;
  put16(mainHeader, 0);
  put8(mainHeader, 0x73);
  put16(mainHeader, 0);  // no volume, no comment, not solid, not locked
  put16(mainHeader, 0);
  put16(mainHeader, 0);  // reserved
  put32(mainHeader, 0);
  appendBlock(mainHeader);
  for (const auto& member : members) {
    const std::string name = replaced(member.name, '/', '\\');
    if (name.size() > 0xFFFF - 32) throw std::length_error("RAR name too long");
    std::string header;
    put16(header, 0);
    put8(header, 0x74);
    put16(header, 0x8000);  // a data area follows the header
    put16(header, 0);
    put32(header, checkedSize(member.data.size()));  // packed size
    put32(header, checkedSize(member.data.size()));  // unpacked size
    put8(header, 0);                                  // host OS: MS-DOS
    put32(header, crc32(member.data));
    put32(header, dosDateTime(memberTime(member)));
    put8(header, 20);    // version needed to extract: 2.0
    put8(header, 0x30);  // method: store
    put16(header, static_cast<unsigned>(name.size()));
    put32(header, 0x20);  // DOS attribute: archive
    header += name;
    appendBlock(header);
    out += member.data;
  }
  std::string endHeader;
  put16(endHeader, 0);
  put8(endHeader, 0x7B);
  put16(endHeader, 0x4000);
  put16(endHeader, 0);
  appendBlock(endHeader);
  return out;
}

std::string makeRar5(const std::vector<ArchiveMember>& members) {
  std::string out("Rar!\x1A\x07\x01\x00", 8);
  // Each block: CRC32 of what follows it, the size of the rest as a vint, the rest.
  auto appendBlock = [&out](const std::string& body) {
    std::string sized;
    putVint(sized, body.size());
    sized += body;
    put32(out, crc32(sized));
    out += sized;
  };
  std::string mainHeader;
  putVint(mainHeader, 1);  // main archive header
  putVint(mainHeader, 0);  // header flags
  putVint(mainHeader, 0);  // archive flags: no volume, not solid
  appendBlock(mainHeader);
  for (const auto& member : members) {
    std::string header;
    putVint(header, 2);                    // file header
    putVint(header, 0x0002);               // a data area follows
    putVint(header, member.data.size());   // data size
    putVint(header, 0x0002 | 0x0004);      // file flags: Unix time and CRC32 present
    putVint(header, member.data.size());   // unpacked size
    putVint(header, 0x20);                 // Windows attribute: archive
    put32(header, static_cast<std::uint32_t>(memberTime(member)));
    put32(header, crc32(member.data));
    putVint(header, 0);  // compression: version 0, method 0 (store)
    putVint(header, 0);  // host OS: Windows
    putVint(header, member.name.size());
    header += member.name;  // RAR5 always separates with "/"
    appendBlock(header);
    out += member.data;
  }
  std::string endHeader;
  putVint(endHeader, 5);  // end of archive
  putVint(endHeader, 0);
  putVint(endHeader, 0);  // not the last volume of a set: none
  appendBlock(endHeader);
  return out;
}

std::string makeZoo(const std::vector<ArchiveMember>& members) {
  std::string out("ZOO 2.10 Archive.\x1A", 18);
  out.resize(20, '\0');
  put32(out, kZooTag);
  put32(out, kZooHeaderSize);                                  // first entry
  put32(out, static_cast<std::uint32_t>(-static_cast<std::int64_t>(kZooHeaderSize)));
  put8(out, 2);  // version needed to manipulate the archive: 2.0
  put8(out, 0);
  put8(out, 1);   // archive header type
  put32(out, 0);  // no archive comment
  put16(out, 0);
  put8(out, 0);  // no generations
  // Each entry points at its data (behind the file leader) and at the next entry;
  // the chain ends with an entry whose next pointer is 0.
  for (const auto& member : members) {
    const std::size_t entryAt = out.size();
    const std::size_t entrySize = zooEntry(&member, 0, 0).size();
    const std::size_t dataAt = entryAt + entrySize + kZooFileLeader.size();
    const std::size_t nextAt = dataAt + member.data.size();
    out += zooEntry(&member, checkedSize(nextAt), checkedSize(dataAt));
    out += kZooFileLeader;
    out += member.data;
  }
  out += zooEntry(nullptr, 0, 0);
  return out;
}

std::string makeExeStub(std::size_t size) {
  if (size < 64) throw std::invalid_argument("an EXE stub needs at least 64 bytes");
  std::string stub;
  stub += "MZ";
  put16(stub, static_cast<unsigned>(size % 512));        // bytes on the last page
  put16(stub, static_cast<unsigned>((size + 511) / 512));  // pages
  put16(stub, 0);       // relocations
  put16(stub, 2);       // header paragraphs: 32 bytes
  put16(stub, 0x0010);  // minimum extra paragraphs (the stack)
  put16(stub, 0xFFFF);  // maximum extra paragraphs
  put16(stub, 0);       // SS
  put16(stub, 0x0100);  // SP
  put16(stub, 0);       // checksum
  put16(stub, 0);       // IP
  put16(stub, 0);       // CS
  put16(stub, 0x1C);    // relocation table offset
  put16(stub, 0);       // overlay number
  stub.resize(32, '\0');
  // mov ax,4C00h; int 21h: exit with code 0. The bytes hold a NUL: a string
  // literal alone would end at it.
  constexpr char kExit[] = {'\xB8', '\x00', '\x4C', '\xCD', '\x21'};
  stub.append(kExit, sizeof kExit);
  stub += "Korvo test SFX stub";
  stub.resize(size, '\0');
  return stub;
}

std::string makeSfx(std::string_view archive, std::size_t stubSize) {
  std::string out = makeExeStub(stubSize);
  out += archive;
  return out;
}

std::string makeZip(const std::vector<ZipMember>& members, const std::string& prefix) {
  std::string out = prefix, central;
  for (const ZipMember& m : members) {
    const std::uint32_t crc = m.crc >= 0 ? static_cast<std::uint32_t>(m.crc) : crc32(m.data);
    const auto packed = static_cast<std::uint32_t>(m.data.size());
    const auto size = m.size >= 0 ? static_cast<std::uint32_t>(m.size) : packed;
    const auto offset = static_cast<std::uint32_t>(out.size());
    auto common = [&](std::string& to) {
      put16(to, m.flags);
      put16(to, m.method);
      put32(to, 0x21000000);  // DOS time and date
      put32(to, crc);
      put32(to, packed);
      put32(to, size);
      put16(to, static_cast<unsigned>(m.name.size()));
      put16(to, 0);
    };
    put32(out, 0x04034b50);
    put16(out, 20);
    common(out);
    out += m.name + m.data;
    put32(central, 0x02014b50);
    put16(central, 0x0314);  // made on Unix: the mode counts
    put16(central, 20);
    common(central);
    put16(central, 0);
    put16(central, 0);
    put16(central, 0);
    put32(central, m.unixMode << 16);
    put32(central, offset);
    central += m.name;
  }
  const auto centralAt = static_cast<std::uint32_t>(out.size());
  out += central;
  put32(out, 0x06054b50);
  put32(out, 0);
  put16(out, static_cast<unsigned>(members.size()));
  put16(out, static_cast<unsigned>(members.size()));
  put32(out, static_cast<std::uint32_t>(central.size()));
  put32(out, centralAt);
  put16(out, 0);
  return out;
}

}  // namespace korvo::tools
