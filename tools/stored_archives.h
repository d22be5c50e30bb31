// Writers of small stored (uncompressed) archives for the formats that no host tool
// can write: LHA (-lh0-), RAR 1.5-4, RAR5 and ZOO, plus self-extracting forms.
//
// Tests and the sample collection need real archives of these formats, members with
// hostile names included ("../FILE_ID.DIZ", "SUB/FILE_ID.DIZ"). Every writer returns
// the archive's bytes; names are stored byte for byte (code page 437 on DOS), with
// "/" as the directory separator of the caller, turned into each format's own.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvo::tools {

struct ArchiveMember {
  std::string name;                  // path inside the archive, "/" separates
  std::string data;                  // the member's bytes
  std::optional<std::time_t> mtime;  // modification time; defaultMemberTime() if unset
};

// 1996-06-15 12:00:00 local time, the time of a member without one of its own.
std::time_t defaultMemberTime();

// LHA header levels: 0 and 1 are the DOS LHarc/LHA 2.x headers, 2 the LHA 2.6x one.
enum class LhaLevel { kLevel0 = 0, kLevel1 = 1, kLevel2 = 2 };

std::string makeLha(const std::vector<ArchiveMember>& members,
                    LhaLevel level = LhaLevel::kLevel1);
// RAR 1.5 to 4.x format ("RAR4"), method 0x30 (store), written as DOS RAR 2.x did.
std::string makeRar(const std::vector<ArchiveMember>& members);
// RAR 5.0 format, stored, with file CRC32 and Unix modification times.
std::string makeRar5(const std::vector<ArchiveMember>& members);
// ZOO 2.10 format: version 2 archive header, type 2 directory entries, stored.
std::string makeZoo(const std::vector<ArchiveMember>& members);
// A ZIP member as written: data as stored, and the header fields a test may bend.
struct ZipMember {
  std::string name;
  std::string data;                  // as stored (deflated data when method is 8)
  std::uint32_t unixMode = 0100644;  // the high half of the external attributes
  std::uint16_t flags = 0;           // bit 0 encrypted, bit 11 UTF-8 name
  std::uint16_t method = 0;
  std::int64_t size = -1;  // the size recorded; -1: data.size()
  std::int64_t crc = -1;   // the CRC-32 recorded; -1: that of data
};

// A ZIP: local headers, central directory, end record, behind `prefix` (an SFX
// stub). Members are written as given: method 0 stores, method 8 expects
// deflated data.
std::string makeZip(const std::vector<ZipMember>& members, const std::string& prefix = "");

// A minimal DOS program (MZ header, code that ends with exit code 0, zero padding),
// exactly `size` bytes long (at least 64).
std::string makeExeStub(std::size_t size);

// Self-extracting forms: the archive behind an EXE stub. The stub sizes are where
// libarchive looks for the archive in an executable: an LHA header surely within
// the first 20 KiB (further only as far as it happens to have read ahead); a RAR
// signature only on a 16-byte boundary from 64 KiB up to 128 KiB, so the small
// stubs of DOS RAR SFX modules hide the archive from libarchive's detection.
inline constexpr std::size_t kLhaSfxStubSize = 2048;
inline constexpr std::size_t kRarSfxStubSize = 0x10000;
std::string makeSfx(std::string_view archive, std::size_t stubSize);

// Checksums the formats use; exposed so tests can check them against known values.
std::uint16_t crc16Arc(std::string_view bytes, std::uint16_t crc = 0);
std::uint32_t crc32(std::string_view bytes, std::uint32_t crc = 0);

}  // namespace korvo::tools
