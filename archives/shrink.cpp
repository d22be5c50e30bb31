#include "archives/shrink.h"

#include <algorithm>
#include <array>

#include "archives/lsb_bit_reader.h"

namespace korvo::archives {

namespace {

constexpr int kFirstWidth = 9;
constexpr int kLastWidth = 13;
constexpr std::uint32_t kControl = 256;
constexpr std::uint32_t kFirstFree = 257;
constexpr std::uint32_t kCodes = 1u << kLastWidth;
constexpr std::uint16_t kNone = 0xFFFF;

// Every string of the table is a prefix of some earlier output plus one byte,
// so an entry is kept as where one copy of it was written and how long it is.
// `parent` only serves the partial clearing: an entry no other entry extends
// is a leaf, and leaves are what a clear frees.
struct Table {
  std::array<std::uint32_t, kCodes> start;
  std::array<std::uint16_t, kCodes> length;  // 0: free
  std::array<std::uint16_t, kCodes> parent;
};

void clearLeaves(Table& table) {
  std::array<bool, kCodes> extended{};
  for (std::uint32_t code = kFirstFree; code < kCodes; ++code)
    if (table.length[code] != 0 && table.parent[code] != kNone) extended[table.parent[code]] = true;
  for (std::uint32_t code = kFirstFree; code < kCodes; ++code)
    if (!extended[code]) table.length[code] = 0;
}

}  // namespace

bool decodeShrink(std::span<const std::uint8_t> packed, std::size_t originalSize, std::size_t limit,
                  std::string& out) {
  const std::size_t want = std::min(originalSize, limit);
  if (want == 0) return true;
  const std::size_t base = out.size();
  out.resize(base + want);
  char* const dst = out.data() + base;

  Table table;
  for (std::uint32_t code = 0; code < 256; ++code) {
    table.length[code] = 1;
    table.parent[code] = kNone;
  }
  std::fill(table.length.begin() + kControl, table.length.end(), std::uint16_t{0});

  LsbBitReader in(packed);
  int width = kFirstWidth;
  std::uint32_t nextFree = kFirstFree;
  std::size_t done = 0;
  // The code before the current one, where its string was written and how long.
  std::uint32_t previous = kNone;
  std::size_t previousStart = 0;
  std::size_t previousLength = 0;

  // Each code after the first defines the lowest free entry: the previous
  // string and the first byte of this one, which follows it in the output.
  auto addEntry = [&] {
    while (nextFree < kCodes && table.length[nextFree] != 0) ++nextFree;
    if (nextFree == kCodes || previousLength >= 0xFFFF) return;
    table.start[nextFree] = static_cast<std::uint32_t>(previousStart);
    table.length[nextFree] = static_cast<std::uint16_t>(previousLength + 1);
    table.parent[nextFree] = static_cast<std::uint16_t>(previous);
  };

  while (done < want) {
    const std::uint32_t code = in.bits(width);
    if (in.overrun()) break;
    if (code == kControl) {
      const std::uint32_t command = in.bits(width);
      if (command == 1 && width < kLastWidth) {
        ++width;
      } else if (command == 2) {
        clearLeaves(table);
        nextFree = kFirstFree;
      } else {
        break;
      }
      continue;
    }
    if (code < 256) {
      if (previous != kNone) addEntry();
      dst[done] = static_cast<char>(code);
      previous = code;
      previousStart = done;
      previousLength = 1;
      ++done;
      continue;
    }
    if (previous == kNone) break;  // the first code is always a literal
    while (nextFree < kCodes && table.length[nextFree] != 0) ++nextFree;
    std::size_t start;
    std::size_t length;
    if (table.length[code] != 0) {
      start = table.start[code];
      length = table.length[code];
    } else if (code == nextFree) {
      // The code being defined right now: the previous string and its own
      // first byte, which the forward copy below produces.
      start = previousStart;
      length = previousLength + 1;
    } else {
      break;
    }
    addEntry();
    const std::size_t count = std::min(length, want - done);
    for (std::size_t i = 0; i < count; ++i) dst[done + i] = dst[start + i];
    previous = code;
    previousStart = done;
    previousLength = length;
    done += count;
  }
  if (done < want) {
    out.resize(base);
    return false;
  }
  return true;
}

}  // namespace korvo::archives
