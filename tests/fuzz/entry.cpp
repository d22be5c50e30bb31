// The entry writer with any description: up to 9,998 bytes of it, any path, any
// file line and colours, written to a list file in a scratch directory that is
// rewritten from its start for each input.
#include <cstring>
#include <memory>

#include "app/run.h"
#include "fuzz_input.h"
#include "catalog/list_entry.h"

namespace {

// The run state is some 40 KiB: made once, its fields set afresh for each input.
korvo::RunState& runState() {
  static korvo::RunState* const state = [] {
    auto* made = new korvo::RunState;
    korvo::fuzz::scratchDirectory();
    if (korvo::dos::createFile("FUZZ.LST", made->listFile) != korvo::dos::kOk) std::abort();
    return made;
  }();
  return *state;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  korvo::RunState& state = runState();
  if (korvo::dos::seekFile(state.listFile, 0) != korvo::dos::kOk) std::abort();
  korvo::fuzz::Input input(data, size);
  const std::uint8_t flags = input.byte();
  state.options.subdirs = (flags & 1) != 0;
  state.options.subdirsNoPath = (flags & 2) != 0;
  state.options.ansi = (flags & 4) != 0;
  korvo::buildColorsAndLines(state);
  // No description file to delete: the writer only looks for it.
  state.descriptionPath.clear();

  korvo::dos::DirEntry entry;
  entry.name = input.piece(12);
  std::int64_t size64 = 0;
  for (int i = 0; i < 8; ++i) size64 = size64 << 8 | input.byte();
  entry.size = size64;
  std::uint32_t time = 0;
  for (int i = 0; i < 4; ++i) time = time << 8 | input.byte();
  entry.time = static_cast<korvo::dos::DosDateTime>(time);
  const std::string fullName(input.piece(255));

  const std::string_view description = input.rest(korvo::kMaxDescriptionRead);
  std::memcpy(state.description.bytes.data(), description.data(), description.size());
  state.description.length = static_cast<std::int32_t>(description.size());
  korvo::writeListEntry(state, entry, fullName);
  return 0;
}
