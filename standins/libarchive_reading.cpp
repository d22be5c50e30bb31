#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>
#include <cstring>
#include <strings.h>

#include "standins/archive_reading.h"
#include "standins/description.h"

namespace korvo::standins {

namespace {

constexpr std::size_t kBlockSize = 64 * 1024;
// How far into an executable a self-extracting archive is looked for; RAR's own
// tools look as far for the archive behind an SFX module.
constexpr std::size_t kSfxScanSize = 2 * 1024 * 1024;
// Places in an executable that look like an archive start and are tried in turn.
constexpr int kSfxCandidates = 8;

// The archive file seen from `base` on, so that an archive behind an SFX stub
// reads as if it began the file.
struct Source {
  int fd = -1;
  std::int64_t base = 0;
  std::int64_t size = 0;  // from base to the end of the file
  std::int64_t position = 0;
  // How the last read went: a read error's errno, a stop requested, or
  // libarchive out of memory.
  int readError = 0;
  bool stopped = false;
  bool outOfMemory = false;
  char block[kBlockSize];
};

la_ssize_t readBlock(archive*, void* data, const void** buffer) {
  Source& source = *static_cast<Source*>(data);
  *buffer = source.block;
  const std::int64_t left = source.size - source.position;
  if (left <= 0) return 0;
  const std::size_t want = static_cast<std::size_t>(std::min<std::int64_t>(left, kBlockSize));
  // libarchive asks for its input block by block: a stop requested ends the
  // read at the next one.
  if (archives::stopRequest.load(std::memory_order_relaxed)) {
    source.stopped = true;
    return ARCHIVE_FATAL;
  }
  ssize_t got = -1;
  do {
    got = pread(source.fd, source.block, want, source.base + source.position);
  } while (got < 0 && errno == EINTR);
  if (got < 0) {
    source.readError = errno != 0 ? errno : EIO;
    return ARCHIVE_FATAL;
  }
  source.position += got;
  return got;
}

la_int64_t skipBytes(archive*, void* data, la_int64_t request) {
  Source& source = *static_cast<Source*>(data);
  const std::int64_t step = std::max<std::int64_t>(0, std::min(request, source.size - source.position));
  source.position += step;
  return step;
}

la_int64_t seekTo(archive*, void* data, la_int64_t offset, int whence) {
  Source& source = *static_cast<Source*>(data);
  std::int64_t target = offset;
  if (whence == SEEK_CUR) target += source.position;
  if (whence == SEEK_END) target += source.size;
  if (target < 0) return ARCHIVE_FATAL;
  source.position = std::min(target, source.size);
  return source.position;
}

// Only the archive's own root-level FILE_ID.DIZ, a plain regular file that can
// be read without a password; stored paths, links and devices never.
bool isDescriptionEntry(archive_entry* entry) {
  const char* name = archive_entry_pathname(entry);
  return name != nullptr && strcasecmp(name, kDescriptionName) == 0 &&
         archive_entry_filetype(entry) == AE_IFREG && archive_entry_hardlink(entry) == nullptr &&
         archive_entry_symlink(entry) == nullptr && !archive_entry_is_encrypted(entry);
}

enum class Outcome { kNotRecognized, kNoDescription, kFound };

Outcome readFrom(Source& source, std::string& description) {
  archive* a = archive_read_new();
  if (a == nullptr) {
    source.outOfMemory = true;
    return Outcome::kNoDescription;
  }
  archive_read_support_format_rar(a);
  archive_read_support_format_rar5(a);
  archive_read_set_callback_data(a, &source);
  archive_read_set_read_callback(a, readBlock);
  archive_read_set_skip_callback(a, skipBytes);
  archive_read_set_seek_callback(a, seekTo);
  // The open already chooses the format: failing, it found none of them here.
  if (archive_read_open1(a) != ARCHIVE_OK) {
    archive_read_free(a);
    return Outcome::kNotRecognized;
  }
  Outcome outcome = Outcome::kNoDescription;
  archive_entry* entry = nullptr;
  for (;;) {
    const int next = archive_read_next_header(a, &entry);
    if (next != ARCHIVE_OK && next != ARCHIVE_WARN) {
      // Damaged or no archive of these formats: nothing is taken from it.
      if (archive_format(a) == 0) outcome = Outcome::kNotRecognized;
      break;
    }
    if (!isDescriptionEntry(entry)) continue;
    description.resize(kDescriptionCap);
    std::size_t total = 0;
    bool damaged = false;
    // Reading stops at the cap: a member that expands to gigabytes costs no
    // more than its first 64 KiB.
    while (total < kDescriptionCap) {
      const la_ssize_t got = archive_read_data(a, description.data() + total, kDescriptionCap - total);
      if (got < 0) damaged = true;
      if (got <= 0) break;
      total += static_cast<std::size_t>(got);
    }
    description.resize(total);
    if (!damaged) outcome = Outcome::kFound;
    break;
  }
  // libarchive's own allocations that failed: the read's failure, not the archive's.
  if (outcome != Outcome::kFound && archive_errno(a) == ENOMEM) source.outOfMemory = true;
  archive_read_free(a);
  return outcome;
}

// Offsets in the head of an executable where a RAR signature stands, for the
// self-extractors whose stub libarchive does not look behind.
std::vector<std::int64_t> sfxCandidates(int fd) {
  std::vector<std::int64_t> found;
  std::string head(kSfxScanSize, '\0');
  const ssize_t got = pread(fd, head.data(), head.size(), 0);
  if (got < 64 || head[0] != 'M' || head[1] != 'Z') return found;
  head.resize(static_cast<std::size_t>(got));
  for (std::size_t at = 2; at + 22 <= head.size() && found.size() < kSfxCandidates; ++at) {
    if (std::memcmp(head.data() + at, "Rar!\x1a\x07", 6) == 0) found.push_back(at);
  }
  return found;
}

}  // namespace

bool readWithLibarchive(int archiveFd, std::string& description, ReadFailure& failure) {
  struct stat st;
  if (fstat(archiveFd, &st) != 0) return false;
  auto source = std::make_unique<Source>();
  source->fd = archiveFd;
  source->size = st.st_size;
  // A read that failed or was stopped is no answer about the archive.
  const auto failed = [&] {
    if (source->stopped) {
      failure.cause = ReadFailure::Cause::kStopped;
    } else if (source->outOfMemory) {
      failure.cause = ReadFailure::Cause::kOutOfMemory;
    } else if (source->readError != 0) {
      failure.cause = ReadFailure::Cause::kHostError;
      failure.hostError = source->readError;
    }
    return failure.failed();
  };
  const Outcome outcome = readFrom(*source, description);
  if (outcome == Outcome::kFound) return true;
  if (failed() || outcome == Outcome::kNoDescription) return false;
  for (const std::int64_t base : sfxCandidates(archiveFd)) {
    source->base = base;
    source->size = st.st_size - base;
    source->position = 0;
    const Outcome behindStub = readFrom(*source, description);
    if (behindStub == Outcome::kFound) return true;
    if (failed() || behindStub == Outcome::kNoDescription) return false;
  }
  return false;
}

}  // namespace korvo::standins
