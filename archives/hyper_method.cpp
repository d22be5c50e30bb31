#include "archives/hyper_method.h"

#include <algorithm>
#include <array>
#include <vector>

namespace korvo::archives {
namespace {

// The tables are addressed by even byte offsets, as HYPER.EXE's 16-bit code
// kept them: a table entry at offset n is word n/2. A tree node's child field
// holds either the offset of its first child (even) or a leaf's symbol plus
// one (odd).

// Entries of the string table. Entries below kFirstEntry stand for themselves;
// a value of kFirstJoin or more names the join of the entries at value-2 and
// value (the second replaced by the first when it names itself).
constexpr std::uint32_t kStringEntries = 8191;
constexpr std::uint32_t kFirstEntry = 2 * 255;
constexpr std::uint32_t kFirstJoin = 2 * 256;
constexpr std::uint32_t kPositionSlots = kStringEntries + 200;
constexpr std::uint32_t kTreeWords = 2 * 3200 + 2;
constexpr std::uint32_t kWeightCap = 2 * 4096;
// A full table keeps its last entries (and what they join) for the next block,
// until at least this many are kept.
constexpr std::uint32_t kKeptEntries = 1350;
// Use counts step 0, 2, 4; an entry used again at 4 gets a leaf of its own.
constexpr std::uint16_t kCountForLeaf = 4;
// The encoder's last byte may leave a few bits unread; more than this is a
// stream that ended early.
constexpr std::size_t kSlackBits = 64;
// Joins nest no deeper than the table has entries.
constexpr std::size_t kNestingCap = 2 * kStringEntries;

// Bits LSB first; past the end they read as zero up to kSlackBits.
class BitStream {
 public:
  explicit BitStream(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  unsigned bit() {
    unsigned value = 0;
    if (position_ < bytes_.size() * 8) {
      value = (bytes_[position_ >> 3] >> (position_ & 7)) & 1u;
    } else {
      ++past_;
    }
    ++position_;
    return value;
  }
  std::uint32_t bits(int count) {
    std::uint32_t value = 0;
    for (int i = 0; i < count; ++i) value |= static_cast<std::uint32_t>(bit()) << i;
    return value;
  }
  bool overrun() const { return past_ > kSlackBits; }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t position_ = 0;
  std::size_t past_ = 0;
};

class HyperDecoder {
 public:
  explicit HyperDecoder(std::span<const std::uint8_t> packed) : bits_(packed) {}
  bool run(std::size_t target, std::string& out);

 private:
  std::uint16_t get(const std::vector<std::uint16_t>& table, std::uint32_t offset) {
    if ((offset >> 1) >= table.size()) {
      broken_ = true;
      return 0;
    }
    return table[offset >> 1];
  }
  void put(std::vector<std::uint16_t>& table, std::uint32_t offset, std::uint32_t value) {
    if ((offset >> 1) >= table.size() || value > 0xFFFF) {
      broken_ = true;
      return;
    }
    table[offset >> 1] = static_cast<std::uint16_t>(value);
  }

  void setParameters(std::uint32_t entries);
  void buildTree();
  void addLeaf();
  void raise(std::uint32_t node, bool innerNode);
  std::uint32_t decodeSymbol();
  std::uint16_t takeFromGroups(std::uint32_t symbol);
  void promote(std::uint32_t slot);
  void readBlock(std::uint32_t end);
  void setJoin(std::uint32_t at, std::uint32_t value);
  bool emitBlock(std::uint32_t end, std::size_t target, std::string& out);
  void compact();

  BitStream bits_;
  bool broken_ = false;

  // The adaptive tree: per node its parent, its child field, its weight.
  std::vector<std::uint16_t> parent_ = std::vector<std::uint16_t>(kTreeWords);
  std::vector<std::uint16_t> child_ = std::vector<std::uint16_t>(kTreeWords);
  std::vector<std::uint16_t> weight_ = std::vector<std::uint16_t>(kTreeWords);
  std::uint32_t nodeEnd_ = 2;
  // Per weight, the first node (in order of falling weight) whose weight is at
  // most that: where a node of that weight moves when its weight grows.
  std::vector<std::uint16_t> weightStart_ = std::vector<std::uint16_t>(kWeightCap / 2 + 1);

  // The entries that are reached through the position code, in slots sorted
  // by use count; the slots from kFirstSymbol on are symbols of the tree.
  std::vector<std::uint16_t> slotOf_ = std::vector<std::uint16_t>(kStringEntries + 2);
  std::vector<std::uint16_t> valueAt_ = std::vector<std::uint16_t>(kPositionSlots + 2);
  // Per symbol its leaf node; per slot that has no leaf, its use count.
  std::vector<std::uint16_t> tally_ = std::vector<std::uint16_t>(kPositionSlots + 2);
  // Slot groups: group g (use count 2g) runs from groupEnd_[g+1] to groupEnd_[g];
  // groupEnd_[3] is the first slot without a leaf.
  std::array<std::uint16_t, 4> groupEnd_{};

  std::vector<std::uint16_t> strings_ = std::vector<std::uint16_t>(kStringEntries + 1);
  std::vector<std::uint16_t> marks_ = std::vector<std::uint16_t>(kStringEntries + 1);
  std::vector<std::uint16_t> pending_;
  std::uint32_t lowEntry_ = kFirstEntry;
  std::uint32_t lastJoin_ = kFirstJoin;
  std::size_t produced_ = 0;

  // The symbol ranges of the block: 0 a run of joins, then steps from the
  // last join, then entries a short way back, then the three slot groups,
  // then the slots with leaves of their own.
  std::uint32_t maxLocal_ = 0;
  std::uint32_t localOffset_ = 0;
  std::uint32_t posOffset_ = 0;
  std::uint32_t charOffset_ = 0;
};

// HYPER 2.x: steps of -4..+8 entries from the last join; how far back an entry
// is coded locally grows with the block's size.
constexpr std::uint32_t kStepBase = 2 * 1 + 4;

void HyperDecoder::setParameters(std::uint32_t entries) {
  maxLocal_ = ((0x9C * (entries - 255) / 0x1F00) & ~1u) + 4;
  localOffset_ = 4 + 8 + 4;
  posOffset_ = localOffset_ + maxLocal_ + 2;
  charOffset_ = posOffset_ + 6;
}

void HyperDecoder::buildTree() {
  std::fill(weightStart_.begin(), weightStart_.end(), 0);
  for (std::uint32_t entry = 0; entry < 2 * kStringEntries; entry += 2) {
    put(slotOf_, entry, charOffset_ + entry);
    put(valueAt_, charOffset_ + entry, entry);
    put(tally_, charOffset_ + entry, 0);
  }
  groupEnd_ = {static_cast<std::uint16_t>(charOffset_), static_cast<std::uint16_t>(charOffset_),
               static_cast<std::uint16_t>(charOffset_), 2};
  child_[0] = 1;
  weight_[0] = 2;
  parent_[0] = 0;
  nodeEnd_ = 2;
  tally_[0] = 0;
  for (std::uint32_t n = charOffset_ / 2 - 1; n > 0 && !broken_; --n) addLeaf();
}

// Splits the last node into itself and a new leaf for symbol groupEnd_[3].
void HyperDecoder::addLeaf() {
  const std::uint32_t node = nodeEnd_;
  const std::uint32_t last = node - 2;
  put(parent_, node, last);
  put(parent_, node + 2, last);
  put(weight_, node + 2, 2);
  put(child_, node + 2, groupEnd_[3] + 1u);
  const std::uint16_t moved = get(child_, last);
  put(child_, last, node);
  put(child_, node, moved);
  if (moved != 0) put(tally_, moved - 1u, node);
  put(weight_, node, get(weight_, last));
  put(tally_, groupEnd_[3], node + 2);
  groupEnd_[3] = static_cast<std::uint16_t>(groupEnd_[3] + 2);
  nodeEnd_ = node + 4;
  raise(last, true);
}

// Adds one to the weight of `node` and its ancestors, swapping each with the
// first node of its weight so that weights keep falling in node order.
void HyperDecoder::raise(std::uint32_t node, bool innerNode) {
  for (std::uint32_t steps = 0; !broken_; ++steps) {
    const std::uint16_t weight = get(weight_, node);
    if (weight >= kWeightCap) return;
    if (weight < 2 || steps > kTreeWords) {
      broken_ = true;
      return;
    }
    const std::uint32_t first = weightStart_[weight / 2 - 1];
    weightStart_[weight / 2 - 1] = static_cast<std::uint16_t>(first + 2);
    if (node != first) {
      const std::uint16_t mine = get(child_, node);
      if (!innerNode && (mine & 1)) {
        put(tally_, mine - 1u, first);
      } else {
        put(parent_, mine, first);
        put(parent_, mine + 2u, first);
      }
      const std::uint16_t theirs = get(child_, first);
      put(child_, first, mine);
      if (theirs & 1) {
        put(tally_, theirs - 1u, node);
      } else {
        put(parent_, theirs, node);
        put(parent_, theirs + 2u, node);
      }
      put(child_, node, theirs);
    }
    put(weight_, first, get(weight_, first) + 2u);
    if (first == 0) return;
    node = get(parent_, first);
  }
}

std::uint32_t HyperDecoder::decodeSymbol() {
  std::uint32_t node = 0;
  for (std::uint32_t depth = 0; depth <= kTreeWords && !broken_; ++depth) {
    const std::uint16_t child = get(child_, node);
    if (child & 1) {
      const std::uint32_t symbol = child - 1u;
      raise(get(tally_, symbol), false);
      return symbol;
    }
    node = child + 2u * bits_.bit();
  }
  broken_ = true;
  return 0;
}

// The slot within a group: a leading-one code that is as long as the group's
// size needs.
std::uint16_t HyperDecoder::takeFromGroups(std::uint32_t symbol) {
  const std::uint32_t group = (symbol - posOffset_) / 2;
  const std::uint32_t top = groupEnd_[group];
  const std::uint32_t bottom = groupEnd_[group + 1];
  if (bottom > top) {
    broken_ = true;
    return 0;
  }
  const std::uint32_t size = (top - bottom) >> 1;
  std::uint32_t bit = 1;
  std::uint32_t index = 1;
  for (;;) {
    if (bits_.bit() == 0) index ^= bit;
    bit <<= 1;
    index |= bit;
    if (index > size) break;
  }
  index ^= bit;
  const std::uint32_t slot = bottom + 2 * index;
  const std::uint16_t value = get(valueAt_, slot);
  promote(slot);
  return value;
}

// Counts one more use of the entry in `slot`: it moves to the head of its
// group and into the next group, or, used often enough, gets a leaf.
void HyperDecoder::promote(std::uint32_t slot) {
  const std::uint16_t count = get(tally_, slot);
  if (count > kCountForLeaf || (count & 1)) {
    broken_ = true;
    return;
  }
  const std::uint32_t head = groupEnd_[count / 2 + 1];
  const std::uint16_t item = get(valueAt_, slot);
  put(slotOf_, item, head);
  const std::uint16_t displaced = get(valueAt_, head);
  put(valueAt_, head, item);
  put(slotOf_, displaced, slot);
  put(valueAt_, slot, displaced);
  const std::uint16_t headCount = get(tally_, head);
  if (headCount == kCountForLeaf) {
    addLeaf();
    raise(nodeEnd_ - 2, false);
    return;
  }
  if (headCount > kCountForLeaf || (headCount & 1)) {
    broken_ = true;
    return;
  }
  put(tally_, head, headCount + 2u);
  groupEnd_[(headCount + 2) / 2] = static_cast<std::uint16_t>(head + 2);
}

// A join names two entries that exist by now: the encoder never refers
// forward, and holding to that keeps every expansion finite.
void HyperDecoder::setJoin(std::uint32_t at, std::uint32_t value) {
  if (value < kFirstJoin || value > at) {
    broken_ = true;
    return;
  }
  put(strings_, at, value);
  lastJoin_ = value;
}

void HyperDecoder::readBlock(std::uint32_t end) {
  lastJoin_ = kFirstJoin;
  groupEnd_[0] = static_cast<std::uint16_t>(charOffset_ + kFirstEntry);
  for (std::uint32_t at = lowEntry_; at < end && !broken_; at += 2) {
    // Entries further back than the local range become reachable by slot.
    if (at > maxLocal_ + kFirstEntry) {
      groupEnd_[0] = static_cast<std::uint16_t>(at + charOffset_ - maxLocal_);
    }
    const std::uint32_t symbol = decodeSymbol();
    if (broken_) return;
    if (symbol == 0) {
      // A run of joins, each the one after the last.
      std::uint32_t join = lastJoin_ + 4;
      setJoin(at, join);
      do {
        at += 2;
        join += 4;
        setJoin(at, join);
      } while (!broken_ && bits_.bit() != 0);
    } else if (symbol < localOffset_) {
      setJoin(at, lastJoin_ + symbol - kStepBase);
    } else if (symbol < posOffset_) {
      setJoin(at, at - (symbol - localOffset_));
    } else {
      const std::uint16_t value =
          symbol < charOffset_ ? takeFromGroups(symbol) : get(valueAt_, symbol);
      if (value >= kFirstJoin) {
        setJoin(at, value);
      } else {
        put(strings_, at, value >> 1);
      }
    }
  }
}

bool HyperDecoder::emitBlock(std::uint32_t end, std::size_t target, std::string& out) {
  for (std::uint32_t at = lowEntry_; at < end && produced_ < target; at += 2) {
    pending_.clear();
    std::uint16_t value = get(strings_, at);
    for (;;) {
      if (value < 256) {
        out.push_back(static_cast<char>(value));
        if (++produced_ == target) return true;
        if (pending_.empty()) break;
        value = pending_.back();
        pending_.pop_back();
        continue;
      }
      std::uint16_t second = get(strings_, value);
      if (second == value) second = get(strings_, value - 2u);
      if (pending_.size() >= kNestingCap || broken_) return false;
      pending_.push_back(second);
      value = get(strings_, value - 2u);
    }
  }
  return !broken_;
}

// A full table keeps only the entries the last ones need, renumbered from the
// start, and the next block adds to them.
void HyperDecoder::compact() {
  std::fill(marks_.begin(), marks_.end(), 0);
  std::uint32_t count = 0;
  for (std::uint32_t at = 2 * kStringEntries; at > 0;) {
    at -= 2;
    if (marks_[at >> 1] == 0) {
      marks_[at >> 1] = 1;
      ++count;
      pending_.assign(1, static_cast<std::uint16_t>(at));
      while (!pending_.empty()) {
        const std::uint32_t entry = pending_.back();
        pending_.pop_back();
        const std::uint32_t value = strings_[entry >> 1];
        if (value < kFirstJoin) continue;
        for (const std::uint32_t needed : {value - 2, value}) {
          if (needed == entry || (needed >> 1) >= marks_.size() || marks_[needed >> 1] != 0)
            continue;
          marks_[needed >> 1] = 1;
          ++count;
          pending_.push_back(static_cast<std::uint16_t>(needed));
        }
      }
    }
    if (count >= kKeptEntries) break;
  }
  lowEntry_ = std::min<std::uint32_t>((count + 255) * 2, 0xFFFF);
  std::uint32_t next = kFirstEntry;
  for (std::uint32_t at = kFirstEntry; next < lowEntry_ && (at >> 1) < marks_.size(); at += 2) {
    if (marks_[at >> 1] == 0) continue;
    marks_[at >> 1] = static_cast<std::uint16_t>(next);
    std::uint16_t value = strings_[at >> 1];
    if (value >= kFirstJoin) value = (value >> 1) < marks_.size() ? marks_[value >> 1] : 0;
    strings_[next >> 1] = value;
    next += 2;
  }
}

bool HyperDecoder::run(std::size_t target, std::string& out) {
  std::uint32_t entries = 255;
  while (produced_ < target) {
    lowEntry_ = kFirstEntry;
    if (entries == kStringEntries) compact();
    entries = bits_.bits(13);
    // 255 ends the stream; fewer entries than that are no block.
    if (entries <= 255) return false;
    setParameters(entries);
    buildTree();
    readBlock(2 * entries);
    if (broken_ || bits_.overrun()) return false;
    if (!emitBlock(2 * entries, target, out)) return false;
  }
  return true;
}

}  // namespace

bool decodeHyper(std::span<const std::uint8_t> packed, std::size_t originalSize,
                 std::size_t limit, std::string& out, std::uint8_t version) {
  if ((version >> 4) != 2) return false;
  const std::size_t target = std::min(originalSize, limit);
  if (target == 0) return true;
  HyperDecoder decoder(packed);
  return decoder.run(target, out);
}

std::uint32_t hyperChecksumOf(std::span<const std::uint8_t> packed) {
  std::uint32_t sum = 0;
  for (const std::uint8_t byte : packed) {
    sum += byte;
    sum = sum << 1 | sum >> 31;
  }
  return sum;
}

}  // namespace korvo::archives
