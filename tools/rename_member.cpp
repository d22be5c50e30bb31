// rename_member: writes a copy of an archive in which one member has a new name,
// for the sample collection: genuine members of methods no program of today writes
// become a FILE_ID.DIZ without their packed bytes being touched.
//
//   rename_member FORMAT IN OUT NEW-NAME [MEMBER-NAME]
//
// FORMAT is zip, lzh (header levels 0 and 1), arc (also PAK), rar (RAR 1.5 to 2.x)
// or zoo. Without MEMBER-NAME the first member that is a file is renamed. The
// member's name, its length, the header size and the header's own checksum or CRC
// are set anew (and every offset behind it moves when the header grows or
// shrinks); the packed data and its CRC stay as they are. A ZOO or RAR member's
// directory is dropped, so the member lies at the archive's root.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "tools/stored_archives.h"

namespace {

using Bytes = std::string;

struct Failure {
  std::string what;
};

[[noreturn]] void fail(const std::string& what) { throw Failure{what}; }

std::uint32_t le16(const Bytes& b, std::size_t at) {
  if (at + 2 > b.size()) fail("archive ends inside a header");
  return static_cast<std::uint8_t>(b[at]) |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[at + 1])) << 8;
}

std::uint32_t le32(const Bytes& b, std::size_t at) { return le16(b, at) | le16(b, at + 2) << 16; }

void put16(Bytes& b, std::size_t at, std::uint32_t value) {
  b[at] = static_cast<char>(value & 0xFF);
  b[at + 1] = static_cast<char>((value >> 8) & 0xFF);
}

void put32(Bytes& b, std::size_t at, std::uint32_t value) {
  put16(b, at, value & 0xFFFF);
  put16(b, at + 2, value >> 16);
}

// A ZIP extra field without Info-ZIP's Unicode Path blocks (7075h): they hold
// the old name, which would win over the new one.
Bytes withoutUnicodePath(const Bytes& extra) {
  Bytes kept;
  std::size_t at = 0;
  while (at + 4 <= extra.size()) {
    const std::size_t size = 4 + le16(extra, at + 2);
    if (le16(extra, at) != 0x7075) kept += extra.substr(at, size);
    at += size;
  }
  return kept + extra.substr(std::min(at, extra.size()));
}

Bytes slice(const Bytes& b, std::size_t at, std::size_t size) {
  if (at > b.size() || size > b.size() - at) fail("archive ends inside a member");
  return b.substr(at, size);
}

std::uint8_t byteAt(const Bytes& b, std::size_t at) {
  if (at >= b.size()) fail("archive ends inside a header");
  return static_cast<std::uint8_t>(b[at]);
}

// True when this is the member to rename: the named one, or else the first file.
bool isWanted(const std::string& name, bool isFile, const std::string& wanted, bool& done) {
  if (done || !isFile || (!wanted.empty() && name != wanted)) return false;
  done = true;
  return true;
}

// ---- ZIP: the local and the central header both carry the name; the archive is
// laid out anew so that every offset after a changed header follows it.
Bytes renameZip(const Bytes& in, const std::string& newName, const std::string& wanted) {
  std::size_t end = in.size() < 22 ? std::string::npos : in.size() - 22;
  while (end != std::string::npos && in.compare(end, 4, "PK\x05\x06") != 0) {
    end = end == 0 ? std::string::npos : end - 1;
  }
  if (end == std::string::npos) fail("no ZIP end record");
  const std::size_t count = le16(in, end + 10);
  const std::size_t centralAt = le32(in, end + 16);
  struct Member {
    std::size_t centralAt, centralSize, localAt;
    bool renamed;
  };
  std::vector<Member> members;
  std::size_t at = centralAt;
  bool done = false;
  for (std::size_t i = 0; i < count; ++i) {
    if (in.compare(at, 4, "PK\x01\x02") != 0) fail("broken central directory");
    const std::size_t nameSize = le16(in, at + 28);
    const std::size_t size = 46 + nameSize + le16(in, at + 30) + le16(in, at + 32);
    const std::string name = slice(in, at + 46, nameSize);
    const bool isFile = !name.empty() && name.back() != '/';
    members.push_back({at, size, le32(in, at + 42), isWanted(name, isFile, wanted, done)});
    at += size;
  }
  if (!done) fail("no such member");
  for (std::size_t i = 1; i < members.size(); ++i) {
    if (members[i].localAt <= members[i - 1].localAt) fail("members out of order");
  }
  Bytes out = members.empty() ? in.substr(0, centralAt) : in.substr(0, members[0].localAt);
  std::vector<std::size_t> newOffsets;
  for (std::size_t i = 0; i < members.size(); ++i) {
    const std::size_t local = members[i].localAt;
    const std::size_t next = i + 1 < members.size() ? members[i + 1].localAt : centralAt;
    if (in.compare(local, 4, "PK\x03\x04") != 0) fail("broken local header");
    const std::size_t nameSize = le16(in, local + 26);
    const std::size_t extraSize = le16(in, local + 28);
    Bytes header = slice(in, local, 30);
    Bytes name = slice(in, local + 30, nameSize);
    Bytes extra = slice(in, local + 30 + nameSize, extraSize);
    if (members[i].renamed) {
      name = newName;
      extra = withoutUnicodePath(extra);
      put16(header, 26, static_cast<std::uint32_t>(newName.size()));
      put16(header, 28, static_cast<std::uint32_t>(extra.size()));
    }
    newOffsets.push_back(out.size());
    out += header + name + extra;
    const std::size_t dataAt = local + 30 + nameSize + extraSize;
    out += slice(in, dataAt, next - dataAt);
  }
  const std::size_t newCentralAt = out.size();
  for (std::size_t i = 0; i < members.size(); ++i) {
    const Member& m = members[i];
    Bytes header = slice(in, m.centralAt, 46);
    const std::size_t nameSize = le16(in, m.centralAt + 28);
    const std::size_t extraSize = le16(in, m.centralAt + 30);
    Bytes name = slice(in, m.centralAt + 46, nameSize);
    Bytes extra = slice(in, m.centralAt + 46 + nameSize, extraSize);
    if (m.renamed) {
      name = newName;
      extra = withoutUnicodePath(extra);
      put16(header, 28, static_cast<std::uint32_t>(newName.size()));
      put16(header, 30, static_cast<std::uint32_t>(extra.size()));
    }
    put32(header, 42, static_cast<std::uint32_t>(newOffsets[i]));
    const std::size_t restAt = 46 + nameSize + extraSize;
    out += header + name + extra + slice(in, m.centralAt + restAt, m.centralSize - restAt);
  }
  Bytes record = in.substr(end);
  put32(record, 12, static_cast<std::uint32_t>(out.size() - newCentralAt));
  put32(record, 16, static_cast<std::uint32_t>(newCentralAt));
  return out + record;
}

// ---- LHA, header levels 0 and 1: the name sits in the base header, whose
// checksum is the byte sum of everything after the first two bytes.
Bytes renameLzh(const Bytes& in, const std::string& newName, const std::string& wanted) {
  if (newName.size() > 200) fail("name too long");
  Bytes out;
  std::size_t at = 0;
  bool done = false;
  while (at < in.size() && byteAt(in, at) != 0) {
    const std::size_t size = byteAt(in, at);
    const std::size_t level = byteAt(in, at + 20);
    if (level > 1) fail("header level 2 and 3 are not handled");
    const std::size_t packed = le32(in, at + 7);
    const std::size_t nameSize = byteAt(in, at + 21);
    if (22 + nameSize > size + 2) fail("broken header");
    const std::string name = slice(in, at + 22, nameSize);
    const std::string method = slice(in, at + 2, 5);
    Bytes header = slice(in, at, size + 2);
    if (isWanted(name, method != "-lhd-", wanted, done)) {
      if (level == 1) {
        // An extended name header would override the base header's name.
        std::size_t ext = at + size + 2 - 2;
        std::size_t extSize = le16(in, ext);
        std::size_t extAt = at + size + 2;
        while (extSize != 0) {
          if (byteAt(in, extAt) == 0x01) fail("member has an extended name header");
          ext = extAt + extSize - 2;
          extAt += extSize;
          extSize = le16(in, ext);
        }
      }
      header = header.substr(0, 21) + static_cast<char>(newName.size()) + newName +
               header.substr(22 + nameSize);
      if (header.size() - 2 > 255) fail("header too long");
      header[0] = static_cast<char>(header.size() - 2);
      unsigned sum = 0;
      for (std::size_t i = 2; i < header.size(); ++i) sum += static_cast<std::uint8_t>(header[i]);
      header[1] = static_cast<char>(sum & 0xFF);
    }
    out += header + slice(in, at + size + 2, packed);
    at += size + 2 + packed;
  }
  if (!done) fail("no such member");
  return out + in.substr(at);
}

// ---- ARC and PAK: a fixed 13-byte name field and no header check.
Bytes renameArc(const Bytes& in, const std::string& newName, const std::string& wanted) {
  if (newName.size() > 12) fail("an ARC name has at most 12 characters");
  Bytes out = in;
  std::size_t at = 0;
  bool done = false;
  while (true) {
    if (byteAt(in, at) != 0x1A) fail("broken header");
    const int method = byteAt(in, at + 1);
    if (method == 0) break;
    const std::string field = slice(in, at + 2, 13);
    const std::string name = field.substr(0, field.find('\0'));
    if (isWanted(name, true, wanted, done)) {
      Bytes fresh(13, '\0');
      fresh.replace(0, newName.size(), newName);
      out.replace(at + 2, 13, fresh);
    }
    at += (method == 1 ? 25 : 29) + le32(in, at + 15);
  }
  if (!done) fail("no such member");
  return out;
}

// ---- RAR 1.5 to 2.x: the header CRC is the low half of the CRC-32 of the
// header from its type byte on.
Bytes renameRar(const Bytes& in, const std::string& newName, const std::string& wanted) {
  const std::size_t start = in.find(std::string_view("Rar!\x1a\x07\x00", 7));
  if (start == std::string::npos) fail("no RAR marker");
  Bytes out = in.substr(0, start + 7);
  std::size_t at = start + 7;
  bool done = false;
  while (at + 7 <= in.size()) {
    const int type = byteAt(in, at + 2);
    const std::uint32_t flags = le16(in, at + 3);
    const std::size_t size = le16(in, at + 5);
    const std::size_t added = (flags & 0x8000) != 0 || type == 0x74 ? le32(in, at + 7) : 0;
    Bytes header = slice(in, at, size);
    if (type == 0x74) {
      const std::size_t nameAt = (flags & 0x100) != 0 ? 40 : 32;
      const std::size_t nameSize = le16(in, at + 26);
      std::string name = slice(in, at + nameAt, nameSize);
      name = name.substr(0, name.find('\0'));
      if (isWanted(name, (flags & 0xE0) != 0xE0, wanted, done)) {
        header = header.substr(0, nameAt) + newName + header.substr(nameAt + nameSize);
        put16(header, 3, flags & ~0x200u);  // the new name is plain, not Unicode
        put16(header, 26, static_cast<std::uint32_t>(newName.size()));
        put16(header, 5, static_cast<std::uint32_t>(header.size()));
        const std::uint32_t crc = korvo::tools::crc32(std::string_view(header).substr(2));
        put16(header, 0, crc & 0xFFFF);
      }
    }
    out += header + slice(in, at + size, added);
    at += size + added;
  }
  if (!done) fail("no such member");
  return out + in.substr(at);
}

// ---- ZOO 2.x: the short name field, and for entries of type 2 a variable part
// with long name and directory and a CRC-16 of the whole entry. The variable part
// is written anew without either; offsets behind the entry move with it.
std::uint16_t zooEntryCrc(Bytes entry) {
  put16(entry, 54, 0);
  return korvo::tools::crc16Arc(entry);
}

Bytes renameZoo(const Bytes& in, const std::string& newName, const std::string& wanted) {
  if (newName.size() > 12) fail("a ZOO short name has at most 12 characters");
  constexpr std::uint32_t kTag = 0xFDC4A7DC;
  std::size_t at = le32(in, 24);
  bool done = false;
  std::size_t changedAt = 0;
  std::ptrdiff_t delta = 0;
  Bytes fresh;
  std::size_t oldSize = 0;
  std::vector<std::size_t> entries;
  while (true) {
    if (le32(in, at) != kTag) fail("broken entry chain");
    const std::size_t next = le32(in, at + 6);
    if (next == 0) break;
    entries.push_back(at);
    const int type = byteAt(in, at + 4);
    const std::string field = slice(in, at + 38, 13);
    std::string name = field.substr(0, field.find('\0'));
    std::size_t variableSize = 0;
    if (type == 2) {
      variableSize = le16(in, at + 51);
      if (variableSize >= 2 && byteAt(in, at + 56) > 0) {
        name = slice(in, at + 58, byteAt(in, at + 56));
        name = name.substr(0, name.find('\0'));
      }
    }
    if (isWanted(name, byteAt(in, at + 30) == 0, wanted, done)) {
      oldSize = (type == 2 ? 56 : 51) + variableSize;
      fresh = slice(in, at, oldSize);
      Bytes shortName(13, '\0');
      shortName.replace(0, newName.size(), newName);
      fresh.replace(38, 13, shortName);
      if (type == 2) {
        const std::size_t skip =
            variableSize >= 2 ? 2 + byteAt(in, at + 56) + byteAt(in, at + 57) : variableSize;
        if (skip > variableSize) fail("broken variable part");
        if (zooEntryCrc(slice(in, at, oldSize)) != le16(in, at + 54)) {
          fail("the entry's own CRC does not match before renaming");
        }
        Bytes variable = variableSize >= 2 ? Bytes("\0\0", 2) : Bytes();
        variable += slice(in, at + 56 + skip, variableSize - skip);
        fresh = fresh.substr(0, 56) + variable;
        put16(fresh, 51, static_cast<std::uint32_t>(variable.size()));
        put16(fresh, 54, zooEntryCrc(fresh));
      }
      changedAt = at;
      delta = static_cast<std::ptrdiff_t>(fresh.size()) - static_cast<std::ptrdiff_t>(oldSize);
    }
    at = next;
  }
  if (!done) fail("no such member");
  Bytes out = in.substr(0, changedAt) + fresh + in.substr(changedAt + oldSize);
  const auto moved = [&](std::size_t offset) {
    return offset > changedAt
               ? static_cast<std::size_t>(static_cast<std::ptrdiff_t>(offset) + delta)
               : offset;
  };
  for (const std::size_t entry : entries) {
    const std::size_t now = moved(entry);
    put32(out, now + 6, static_cast<std::uint32_t>(moved(le32(in, entry + 6))));
    put32(out, now + 10, static_cast<std::uint32_t>(moved(le32(in, entry + 10))));
    // An entry's own CRC covers its offsets.
    if (byteAt(out, now + 4) == 2) {
      put16(out, now + 54, zooEntryCrc(slice(out, now, 56 + le16(out, now + 51))));
    }
  }
  return out;
}

struct Format {
  const char* name;
  Bytes (*rename)(const Bytes&, const std::string&, const std::string&);
};

const Format kFormats[] = {
    {"zip", renameZip}, {"lzh", renameLzh}, {"arc", renameArc},
    {"rar", renameRar}, {"zoo", renameZoo},
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5 || argc > 6) {
    std::cerr << "usage: rename_member zip|lzh|arc|rar|zoo IN OUT NEW-NAME [MEMBER-NAME]\n";
    return 2;
  }
  const std::string format = argv[1];
  const Format* chosen = nullptr;
  for (const Format& f : kFormats) {
    if (format == f.name) chosen = &f;
  }
  if (chosen == nullptr) {
    std::cerr << "rename_member: unknown format " << format << "\n";
    return 2;
  }
  std::ifstream in(argv[2], std::ios::binary);
  if (!in) {
    std::cerr << "rename_member: cannot read " << argv[2] << "\n";
    return 1;
  }
  std::ostringstream bytes;
  bytes << in.rdbuf();
  try {
    const Bytes out = chosen->rename(bytes.str(), argv[4], argc == 6 ? argv[5] : "");
    std::ofstream file(argv[3], std::ios::binary | std::ios::trunc);
    file.write(out.data(), static_cast<std::streamsize>(out.size()));
    if (!file.flush()) {
      std::cerr << "rename_member: cannot write " << argv[3] << "\n";
      return 1;
    }
  } catch (const Failure& failure) {
    std::cerr << "rename_member: " << argv[2] << ": " << failure.what << "\n";
    return 1;
  }
  return 0;
}
