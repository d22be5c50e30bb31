// What the fuzz targets share: taking typed pieces off the fuzzer's bytes, and
// a scratch directory of host files with long names and aliases.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace korvo::fuzz {

// The fuzzer's bytes, taken from the front: a byte, a length-prefixed piece,
// the rest. Past the end every piece is empty.
class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size)
      : bytes_(reinterpret_cast<const char*>(data), size) {}

  std::uint8_t byte() {
    if (bytes_.empty()) return 0;
    const auto value = static_cast<std::uint8_t>(bytes_.front());
    bytes_.remove_prefix(1);
    return value;
  }
  // A piece whose length (at most `cap`) is the next byte, or two bytes for a cap above 255.
  std::string_view piece(std::size_t cap) {
    std::size_t length = byte();
    if (cap > 255) length = length << 8 | byte();
    length = std::min({length, cap, bytes_.size()});
    const std::string_view out = bytes_.substr(0, length);
    bytes_.remove_prefix(length);
    return out;
  }
  std::string_view rest(std::size_t cap) {
    const std::string_view out = bytes_.substr(0, cap);
    bytes_.remove_prefix(out.size());
    return out;
  }

 private:
  std::string_view bytes_;
};

// Makes a scratch directory under TMPDIR (else /tmp) once, fills it with host
// names of every kind the DOS names cover (8.3 names, clashing cases, long names,
// names the code page lacks, bytes that are no UTF-8, a link), and makes it the
// working directory. It is removed when the fuzzer ends normally.
inline const std::string& scratchDirectory() {
  // Kept on the heap: the removal at exit runs after static strings are gone.
  static const std::string* const path = [] {
    namespace fs = std::filesystem;
    const char* base = std::getenv("TMPDIR");
    std::string templ = std::string(base != nullptr && *base != '\0' ? base : "/tmp") +
                        "/korvo-fuzz-XXXXXX";
    if (mkdtemp(templ.data()) == nullptr) std::abort();
    const fs::path root(templ);
    for (const char* dir : {"FILES", "FILES/Sub Dir", "files", "Long Directory Name"}) {
      fs::create_directory(root / dir);
    }
    for (const char* file :
         {"GAME.ZIP", "game.zip", "Commander Keen 4.zip", "Commander Keen 5.zip", ".hidden",
          "\xC3\xBC" "ber.zip", "snow\xE2\x98\x83.txt", "a.b.c.d", "NOEXT", "FILE_ID.DIZ",
          "FILES/LIST.TXT", "FILES/Sub Dir/deep file.arj", "files/x", "bad\xFF\xFEname",
          "trailing."}) {
      std::ofstream(root / file) << "x";
    }
    fs::create_directory_symlink("FILES", root / "link");
    fs::current_path(root);
    std::atexit([] { std::filesystem::remove_all(scratchDirectory()); });
    return new std::string(templ);
  }();
  return *path;
}

}  // namespace korvo::fuzz
