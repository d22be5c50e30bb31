// ZIP archives read in process: the end of central directory record found
// from the end of the file, the central directory walked for the member, its
// local header for where the data begins, and every method PKZIP and its
// successors wrote for it (0 stored, 1 Shrink, 2-5 Reduce, 6 Implode,
// 8 Deflate, 9 Deflate64, 12 bzip2, 14 LZMA).
#pragma once

#include <string>
#include <string_view>

#include "archives/source.h"

namespace korvo::archives {

// The archive's first root-level member named FILE_ID.DIZ (any case) that is a
// regular file, decoded: at most kDescriptionCap bytes into `description`.
// kNotThisFormat without an end of central directory record that leads to a
// central directory; data in front of the archive (a self-extractor's stub)
// is allowed for, as unzip does.
ReadResult readZipDescription(ArchiveSource& archive, std::string& description);

// Which member readZipMember takes: true for the stored name wanted.
using ZipMemberTest = bool (*)(std::string_view storedName);

// The same for the first member whose stored name passes `wanted` (the
// description reader with another name rule, for tests and tools).
ReadResult readZipMember(ArchiveSource& archive, ZipMemberTest wanted, std::string& contents);

}  // namespace korvo::archives
