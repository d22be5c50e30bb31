// What a stat told of a file's identity and content: device, inode, size,
// modification and change time. Two equal stamps are the same file, unchanged
// as far as its times tell (a file system with coarse times may let a rewrite
// of the same size within one tick pass).
#pragma once

#include <sys/stat.h>

#include <cstdint>

namespace korvo {

struct FileStamp {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = -1;  // -1: no stat taken
  std::int64_t modifiedSeconds = 0, changedSeconds = 0;
  std::int32_t modifiedNanoseconds = 0, changedNanoseconds = 0;

  static FileStamp of(const struct stat& info) {
    FileStamp stamp;
    stamp.device = static_cast<std::uint64_t>(info.st_dev);
    stamp.inode = static_cast<std::uint64_t>(info.st_ino);
    stamp.size = static_cast<std::int64_t>(info.st_size);
    stamp.modifiedSeconds = info.st_mtim.tv_sec;
    stamp.modifiedNanoseconds = static_cast<std::int32_t>(info.st_mtim.tv_nsec);
    stamp.changedSeconds = info.st_ctim.tv_sec;
    stamp.changedNanoseconds = static_cast<std::int32_t>(info.st_ctim.tv_nsec);
    return stamp;
  }
  bool known() const { return size >= 0; }
  friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

}  // namespace korvo
