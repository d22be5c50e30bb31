#include "archives/arc_lzw.h"

#include <algorithm>
#include <array>
#include <climits>
#include <memory>
#include <optional>
#include <vector>

#include "archives/arc_stages.h"

namespace korvo::archives {
namespace {

// What handing a string to the sinks came to.
enum class Emitted { kMore, kStop, kDamaged };

// The string table of the dynamic LZW variants: codes below 256 are the bytes,
// codes up to `firstFree` are the variant's own, then one string per code read.
class LzwDictionary {
 public:
  LzwDictionary(int maxCodes, int firstFree)
      : parent_(static_cast<std::size_t>(maxCodes), -1),
        byte_(static_cast<std::size_t>(maxCodes), 0),
        scratch_(static_cast<std::size_t>(maxCodes)),
        maxCodes_(maxCodes),
        firstFree_(firstFree) {
    for (int i = 0; i < 256; ++i) byte_[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
    clear();
  }

  void clear() {
    count_ = firstFree_;
    previous_ = -1;
  }
  int count() const { return count_; }
  bool full() const { return count_ == maxCodes_; }
  int previous() const { return previous_; }
  int parentOf(int code) const { return parent_[static_cast<std::size_t>(code)]; }

  // Takes the next code read: the previous string and the first byte of this
  // one become a new string (while there is room). `added` tells whether one
  // was. False for a code that is not (yet) a string.
  bool take(int code, bool& added) {
    added = false;
    if (previous_ < 0) {
      if (!defined(code)) return false;
      previous_ = code;
      return true;
    }
    std::optional<std::uint8_t> first;
    if (defined(code)) {
      first = firstByte(code);
    } else if (code == count_ && !full()) {
      first = firstByte(previous_);
    }
    if (!first) return false;
    if (!full()) {
      parent_[static_cast<std::size_t>(count_)] = static_cast<std::int16_t>(previous_);
      byte_[static_cast<std::size_t>(count_)] = *first;
      ++count_;
      added = true;
    }
    previous_ = code;
    return true;
  }

  // PAK's crushing with a full table: the string at `slot` is made anew from
  // the previous string and the first byte of `code`'s.
  bool replace(int slot, int code) {
    if (!defined(code) || slot < firstFree_ || slot >= maxCodes_) return false;
    parent_[static_cast<std::size_t>(slot)] = static_cast<std::int16_t>(previous_);
    const std::optional<std::uint8_t> first = firstByte(code);
    if (!first) return false;
    byte_[static_cast<std::size_t>(slot)] = *first;
    previous_ = code;
    return true;
  }

  // The string of the code taken last, into `sink`.
  Emitted emitPrevious(ByteSink& sink) {
    std::size_t length = 0;
    for (int code = previous_; code >= 0; code = parent_[static_cast<std::size_t>(code)]) {
      // A chain longer than the table walks a loop.
      if (length == scratch_.size()) return Emitted::kDamaged;
      scratch_[length++] = byte_[static_cast<std::size_t>(code)];
    }
    while (length > 0) {
      if (!sink.put(scratch_[--length])) return Emitted::kStop;
    }
    return Emitted::kMore;
  }

 private:
  bool defined(int code) const {
    return code >= 0 && code < count_ && (code < 256 || code >= firstFree_);
  }
  std::optional<std::uint8_t> firstByte(int code) const {
    for (int steps = 0; steps < maxCodes_; ++steps) {
      const int up = parent_[static_cast<std::size_t>(code)];
      if (up < 0) return byte_[static_cast<std::size_t>(code)];
      code = up;
    }
    return std::nullopt;
  }

  std::vector<std::int16_t> parent_;
  std::vector<std::uint8_t> byte_;
  std::vector<std::uint8_t> scratch_;
  int maxCodes_;
  int firstFree_;
  int count_ = 0;
  int previous_ = -1;
};

bool isPowerOfTwo(int value) { return value > 0 && (value & (value - 1)) == 0; }

// The verdict every decoder gives: the wanted bytes are all out, and the
// run-length stage (when there is one) saw nothing wrong.
bool finished(const OutputSink& output, const Rle90Sink* rle) {
  return output.full() && (rle == nullptr || !rle->damaged());
}

// ARC 4's hashed table: each new string goes to a slot its parent and byte
// hash to; on a collision, to the first free slot 101 on from the end of
// that slot's chain of collisions.
class CrunchTable {
 public:
  explicit CrunchTable(CrunchHash hash) : hash_(hash) {
    for (int i = 0; i < 256; ++i) insert(-1, static_cast<std::uint8_t>(i));
  }

  bool insert(int parent, std::uint8_t byte) {
    const std::uint32_t key = static_cast<std::uint32_t>(parent + byte) & 0xFFFF;
    std::uint32_t slot;
    if (hash_ == CrunchHash::kFast) {
      slot = (key * 15073u) & 0xFFF;
    } else {
      const std::uint64_t mixed = key | 0x800;
      slot = static_cast<std::uint32_t>((mixed * mixed) >> 6) & 0xFFF;
    }
    if (entries_[slot].used) {
      for (int steps = 0; entries_[slot].next != 0; ++steps) {
        if (steps == kSize) return false;
        slot = entries_[slot].next;
      }
      std::uint32_t free = (slot + 101) & 0xFFF;
      for (int steps = 0; entries_[free].used; ++steps) {
        if (steps == kSize) return false;
        free = (free + 1) & 0xFFF;
      }
      entries_[slot].next = static_cast<std::uint16_t>(free);
      slot = free;
    }
    entries_[slot] = Entry{true, 0, static_cast<std::int16_t>(parent), byte};
    return true;
  }

  static constexpr int kSize = 4096;
  struct Entry {
    bool used = false;
    std::uint16_t next = 0;
    std::int16_t parent = -1;
    std::uint8_t byte = 0;
  };
  const Entry& operator[](std::uint32_t code) const { return entries_[code]; }

 private:
  CrunchHash hash_;
  std::array<Entry, kSize> entries_{};
};

}  // namespace

bool decodeCrunched(std::span<const std::uint8_t> packed, std::size_t originalSize,
                    std::size_t limit, std::string& out, CrunchHash hash, bool runLength) {
  const std::size_t wanted = std::min(originalSize, limit);
  if (wanted == 0) return true;
  OutputSink output(out, wanted);
  Rle90Sink rle(output);
  ByteSink& sink = runLength ? static_cast<ByteSink&>(rle) : output;
  const Rle90Sink* rleStage = runLength ? &rle : nullptr;

  auto table = std::make_unique<CrunchTable>(hash);
  ArcMsbReader bits(packed);
  std::uint32_t code;
  if (!bits.read(12, code) || !(*table)[code].used) return false;
  std::uint32_t lastCode = code;
  std::uint8_t lastByte = (*table)[code].byte;
  if (!sink.put(lastByte)) return finished(output, rleStage);
  int freeCodes = CrunchTable::kSize - 256;
  std::array<std::uint8_t, CrunchTable::kSize + 1> stack;
  while (bits.read(12, code)) {
    std::size_t depth = 0;
    std::uint32_t at = code;
    if (!(*table)[code].used) {
      // The string being defined by this very code: the last one and its first byte.
      at = lastCode;
      stack[depth++] = lastByte;
    }
    while ((*table)[at].parent >= 0) {
      if (depth == CrunchTable::kSize) return false;
      stack[depth++] = (*table)[at].byte;
      at = static_cast<std::uint32_t>((*table)[at].parent);
    }
    const std::uint8_t first = (*table)[at].byte;
    stack[depth++] = first;
    if (freeCodes > 0) {
      if (!table->insert(static_cast<int>(lastCode), first)) return false;
      --freeCodes;
    }
    lastCode = code;
    lastByte = first;
    while (depth > 0) {
      if (!sink.put(stack[--depth])) return finished(output, rleStage);
    }
  }
  return finished(output, rleStage);
}

bool decodeCompressed(std::span<const std::uint8_t> packed, std::size_t originalSize,
                      std::size_t limit, std::string& out, int maxBits, bool runLength) {
  const std::size_t wanted = std::min(originalSize, limit);
  if (wanted == 0) return true;
  if (maxBits < 9 || maxBits > 16) return false;
  OutputSink output(out, wanted);
  Rle90Sink rle(output);
  ByteSink& sink = runLength ? static_cast<ByteSink&>(rle) : output;
  const Rle90Sink* rleStage = runLength ? &rle : nullptr;

  constexpr int kClear = 256;
  LzwDictionary table(1 << maxBits, 257);
  ArcLsbReader bits(packed);
  int width = 9;
  // compress reads its codes in groups of eight of one width; after a clear
  // the rest of the group is padding.
  int inGroup = 0;
  std::uint32_t code;
  while (bits.read(width, code)) {
    inGroup = (inGroup + 1) % 8;
    if (code == kClear) {
      if (inGroup != 0 && !bits.skip(static_cast<std::uint64_t>(width) * (8 - inGroup))) break;
      table.clear();
      width = 9;
      inGroup = 0;
      continue;
    }
    bool added;
    if (!table.take(static_cast<int>(code), added)) return false;
    if (added && !table.full() && isPowerOfTwo(table.count())) ++width;
    const Emitted emitted = table.emitPrevious(sink);
    if (emitted == Emitted::kDamaged) return false;
    if (emitted == Emitted::kStop) break;
  }
  return finished(output, rleStage);
}

bool decodeZooLzw(std::span<const std::uint8_t> packed, std::size_t originalSize, std::size_t limit,
                  std::string& out) {
  const std::size_t wanted = std::min(originalSize, limit);
  if (wanted == 0) return true;
  OutputSink output(out, wanted);
  constexpr int kClear = 256;
  constexpr int kEnd = 257;
  LzwDictionary table(8192, 258);
  ArcLsbReader bits(packed);
  int width = 9;
  std::uint32_t code;
  while (bits.read(width, code)) {
    if (code == kClear) {
      table.clear();
      width = 9;
      continue;
    }
    if (code == kEnd) break;
    bool added;
    if (!table.take(static_cast<int>(code), added)) return false;
    if (added && !table.full() && isPowerOfTwo(table.count())) ++width;
    const Emitted emitted = table.emitPrevious(output);
    if (emitted == Emitted::kDamaged) return false;
    if (emitted == Emitted::kStop) break;
  }
  return output.full();
}

bool decodeCrushed(std::span<const std::uint8_t> packed, std::size_t originalSize,
                   std::size_t limit, std::string& out) {
  const std::size_t wanted = std::min(originalSize, limit);
  if (wanted == 0) return true;
  OutputSink output(out, wanted);
  Rle90Sink rle(output);

  constexpr int kEnd = 256;
  constexpr int kFirstString = 257;
  constexpr int kCodes = 8192;
  // The window over the last 500 codes that decides between the two code forms.
  constexpr int kWindow = 500;
  constexpr int kManyStrings = 375;
  LzwDictionary table(kCodes, kFirstString);
  std::vector<int> usage(kCodes, 0);
  std::array<bool, kWindow> wasString{};
  int recentStrings = 0;
  int windowAt = 0;
  int usageAt = kFirstString;
  int codeBits = 1;
  int nextWider = 2;
  bool literalFlag = true;
  ArcLsbReader bits(packed);

  for (;;) {
    std::uint32_t code;
    if (literalFlag) {
      // A flag bit before each code: literals are 8 bits, strings codeBits.
      std::uint32_t isString;
      if (!bits.read(1, isString)) return false;
      if (isString != 0) {
        if (!bits.read(codeBits, code)) return false;
        code += 256;
      } else if (!bits.read(8, code)) {
        return false;
      }
    } else {
      // One width for both, the literals stored inverted.
      if (!bits.read(codeBits, code)) return false;
      if (code < 256) code ^= 0xFF;
    }
    if (code == kEnd) break;
    const int symbol = static_cast<int>(code);
    if (symbol > table.count() ||
        (symbol == table.count() && (table.full() || table.previous() < 0))) {
      return false;
    }

    // The string read and every string it extends are marked as just used.
    int marked = symbol;
    if (marked == table.count()) {
      usage[static_cast<std::size_t>(marked)] = 4;
      marked = table.previous();
    }
    for (int steps = 0; marked >= 0; ++steps) {
      if (steps == kCodes) return false;
      usage[static_cast<std::size_t>(marked)] = 4;
      marked = table.parentOf(marked);
    }

    if (wasString[static_cast<std::size_t>(windowAt)]) --recentStrings;
    wasString[static_cast<std::size_t>(windowAt)] = symbol >= 256;
    if (symbol >= 256) ++recentStrings;
    windowAt = (windowAt + 1) % kWindow;
    const bool manyLiterals = recentStrings < kManyStrings;
    if (manyLiterals != literalFlag) {
      literalFlag = manyLiterals;
      nextWider = (1 << codeBits) - (literalFlag ? 0 : 256);
    }

    if (!table.full()) {
      bool added;
      if (!table.take(symbol, added)) return false;
      usage[static_cast<std::size_t>(table.count() - 1)] = 2;
    } else {
      // The table is full: the least used string met on a round from where
      // the last search stopped makes room, each string met counting down.
      int least = 0;
      int leastUsage = INT_MAX;
      int index = usageAt;
      do {
        if (++index == kCodes) index = kFirstString;
        int& count = usage[static_cast<std::size_t>(index)];
        if (count < leastUsage) {
          least = index;
          leastUsage = count;
        }
        if (--count == 0) break;
      } while (index != usageAt);
      usageAt = index;
      if (!table.replace(least, symbol)) return false;
      usage[static_cast<std::size_t>(least)] = 2;
    }

    const Emitted emitted = table.emitPrevious(rle);
    if (emitted == Emitted::kDamaged) return false;
    if (emitted == Emitted::kStop) break;

    if (table.count() - kFirstString >= nextWider && codeBits < 13) {
      ++codeBits;
      nextWider = (1 << codeBits) - (literalFlag ? 0 : 256);
    }
  }
  return finished(output, &rle);
}

}  // namespace korvo::archives
