// The entry writer with any description: up to 9,998 bytes of it, any path, any
// file line and colours, written to a list file in a scratch directory that is
// rewritten from its start for each input.
#include <memory>

#include "catalog/list_entry.h"
#include "host/host_machine.h"
#include "fuzz_input.h"

namespace {

korvo::host::HostMachine machine;

// The list file's handle, made once; each input writes from its start.
korvo::dos::Handle listHandle() {
  static const korvo::dos::Handle handle = [] {
    korvo::fuzz::scratchDirectory();
    korvo::dos::Handle made = -1;
    if (machine.createFile("FUZZ.LST", made) != korvo::kOk) std::abort();
    return made;
  }();
  return handle;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const korvo::dos::Handle handle = listHandle();
  if (machine.seekFile(handle, 0) != korvo::kOk) std::abort();
  korvo::fuzz::Input input(data, size);
  const std::uint8_t flags = input.byte();
  const bool pathLines = (flags & 1) != 0 && (flags & 2) == 0;
  // The list writer holds its 64 KiB buffer and the last path line: made afresh for each input.
  const auto list = std::make_unique<korvo::ListFile>(
      machine, handle, korvo::buildColorsAndLines((flags & 4) != 0), pathLines);

  korvo::dos::DirEntry entry;
  entry.name = input.piece(12);
  std::int64_t size64 = 0;
  for (int i = 0; i < 8; ++i) size64 = size64 << 8 | input.byte();
  entry.size = size64;
  std::uint32_t time = 0;
  for (int i = 0; i < 4; ++i) time = time << 8 | input.byte();
  entry.time = static_cast<korvo::DosDateTime>(time);
  const std::string fullName(input.piece(255));

  const std::string_view description = input.rest(korvo::kMaxDescriptionRead);
  // No description file to delete: the writer only looks for it.
  korvo::writeListEntry(*list, entry, fullName, description, "");
  return 0;
}
