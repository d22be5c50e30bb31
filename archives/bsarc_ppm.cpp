#include "archives/bsarc_ppm.h"

#include <algorithm>
#include <array>
#include <vector>

namespace korvo::archives {
namespace {

constexpr std::uint16_t kNone = 0xFFFF;
constexpr std::uint8_t kUnused = 0xFF;  // a context node's order while it is free
constexpr int kLongestOrder = 5;
constexpr int kEndCode = 256;

// BSA's memory levels: context nodes, and all nodes (contexts and the
// further symbols of their lists). Level 1 is the one BSA takes when there
// is memory for it; it writes the level first in the member.
struct Level {
  std::uint16_t contexts;
  std::uint16_t nodes;
};
constexpr std::array<Level, 4> kLevels = {{{11264, 22528}, {10240, 20000}, {7168, 10000},
                                           {4096, 5000}}};

// A context's counts are halved once they pass this, after the symbol.
constexpr std::uint32_t kRescaleAbove = 0x1000;

// Work, in list nodes visited, that a member of n bytes may cost: four times
// the most genuine members cost (some 260 per byte for binary data, tens for
// text), so a hostile stream that builds long lists stops early.
constexpr std::uint64_t kStepsPerByte = 1024;
constexpr std::uint64_t kStepsPerMember = 1 << 20;

// The packed bits, most significant first. Past the end BSA's reader gets
// EOF (all ones); a genuine stream reads at most the coder's 16 bits beyond.
class BitReader {
 public:
  explicit BitReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  std::uint32_t bit() {
    const std::size_t at = position_ >> 3;
    const std::uint32_t value =
        at < bytes_.size() ? (bytes_[at] >> (7 - (position_ & 7))) & 1u : 1u;
    ++position_;
    return value;
  }
  bool farPastTheEnd() const { return position_ > bytes_.size() * 8 + 32; }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t position_ = 0;
};

// The 16-bit low/high/value arithmetic decoder as BSA runs it.
class ArithmeticDecoder {
 public:
  explicit ArithmeticDecoder(BitReader& bits) : bits_(bits) {
    for (int i = 0; i < 16; ++i) value_ = (value_ << 1 | bits_.bit()) & 0xFFFF;
  }
  // Where the value falls in a total of `total` (at least 1).
  std::uint32_t count(std::uint32_t total) const {
    const std::uint32_t range = high_ - low_ + 1;
    return ((value_ - low_ + 1) * total - 1) / range;
  }
  void take(std::uint32_t from, std::uint32_t to, std::uint32_t total) {
    const std::uint32_t range = high_ - low_ + 1;
    high_ = (low_ + range * to / total - 1) & 0xFFFF;
    low_ = (low_ + range * from / total) & 0xFFFF;
    for (;;) {
      if (((high_ ^ low_) & 0x8000) == 0) {
      } else if ((low_ & 0x4000) != 0 && (high_ & 0x4000) == 0) {
        value_ ^= 0x4000;
        low_ &= 0x3FFF;
        high_ |= 0x4000;
      } else {
        break;
      }
      low_ = (low_ << 1) & 0xFFFF;
      high_ = ((high_ << 1) | 1) & 0xFFFF;
      value_ = ((value_ << 1) | bits_.bit()) & 0xFFFF;
    }
  }

 private:
  BitReader& bits_;
  std::uint32_t low_ = 0;
  std::uint32_t high_ = 0xFFFF;
  std::uint32_t value_ = 0;
};

// The live contexts by key (order and bytes), linear probing in a table of
// twice as many slots as there can be contexts; removal shifts the probe run
// back, so a lookup never passes tombstones.
class ContextIndex {
 public:
  explicit ContextIndex(std::size_t contexts) {
    std::size_t size = 1;
    while (size < 2 * contexts) size <<= 1;
    slots_.assign(size, Slot{0, kNone});
    mask_ = size - 1;
  }
  std::uint16_t find(std::uint64_t key) const {
    for (std::size_t at = home(key);; at = (at + 1) & mask_) {
      if (slots_[at].node == kNone) return kNone;
      if (slots_[at].key == key) return slots_[at].node;
    }
  }
  void insert(std::uint64_t key, std::uint16_t node) {
    std::size_t at = home(key);
    while (slots_[at].node != kNone && slots_[at].key != key) at = (at + 1) & mask_;
    slots_[at] = Slot{key, node};
  }
  void erase(std::uint64_t key, std::uint16_t node) {
    std::size_t at = home(key);
    for (;; at = (at + 1) & mask_) {
      if (slots_[at].node == kNone) return;
      if (slots_[at].key == key) break;
    }
    if (slots_[at].node != node) return;
    for (std::size_t next = (at + 1) & mask_; slots_[next].node != kNone;
         next = (next + 1) & mask_) {
      const std::size_t wanted = home(slots_[next].key);
      // The entry at `next` may fill the hole unless its home lies after the
      // hole, up to `next` (cyclically).
      const bool stays = at <= next ? (at < wanted && wanted <= next)
                                    : (at < wanted || wanted <= next);
      if (stays) continue;
      slots_[at] = slots_[next];
      at = next;
    }
    slots_[at] = Slot{0, kNone};
  }

 private:
  struct Slot {
    std::uint64_t key;
    std::uint16_t node;
  };
  std::size_t home(std::uint64_t key) const {
    return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> 40) & mask_;
  }
  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
};

}  // namespace

// BSA's model. Nodes hold a symbol, its count and the next node of its
// list; nodes below `contexts` also head a context: its order, the five
// bytes before it (only `order` of them count), and its place in a list of
// contexts by last use. A new context takes the least recently used one
// (dropping its lists); a symbol new to a context takes a free node, and
// when none is left BSA prunes one context's rarest symbols.
class BsarcPpmModel {
 public:
  explicit BsarcPpmModel(const Level& level)
      : contexts_(level.contexts),
        nodes_(level.nodes, Node{kNone, 0, 0}),
        order_(level.contexts, kUnused),
        bytes_(static_cast<std::size_t>(level.contexts) * kLongestOrder, 0),
        newer_(level.contexts),
        older_(level.contexts),
        highestOrder5Drops_(level.contexts >> 2),
        index_(level.contexts) {
    for (std::uint16_t i = 0; i < contexts_; ++i) {
      older_[i] = static_cast<std::uint16_t>(i + 1);
      newer_[i] = static_cast<std::uint16_t>(i - 1);
    }
    lru_ = static_cast<std::uint16_t>(contexts_ - 1);
    for (std::size_t i = contexts_; i + 1 < level.nodes; ++i)
      nodes_[i].next = static_cast<std::uint16_t>(i + 1);
    free_ = contexts_;
  }

  // One member's text: its first `limit` bytes to `out`, or when `whole`
  // all `originalSize` of them and its end code.
  bool decode(ArithmeticDecoder& coder, const BitReader& bits, std::size_t originalSize,
              std::size_t limit, bool whole, std::string& out) {
    const std::size_t needed = whole ? originalSize : limit;
    steps_ = 0;
    stepBudget_ = kStepsPerMember + kStepsPerByte * needed;
    for (std::size_t i = 0; i < needed; ++i) {
      int context = findContext();
      const int lowest = context < 0 ? 0 : order_[static_cast<std::size_t>(context)] + 1;
      int symbol = 0;
      for (;;) {
        if (context < 0) {
          symbol = decodeWithoutContext(coder);
          break;
        }
        symbol = decodeInContext(coder, static_cast<std::uint16_t>(context));
        if (symbol < 0) return false;
        if (symbol != kEndCode) {
          touch(static_cast<std::uint16_t>(context));
          break;
        }
        context = nextContext();
      }
      if (symbol == kEndCode || bits.farPastTheEnd() || steps_ > stepBudget_) return false;
      const auto byte = static_cast<std::uint8_t>(symbol);
      if (!countSymbol(byte)) return false;
      for (int order = maxOrder_; order >= lowest; --order) addContext(byte, order);
      if (i < limit) out.push_back(static_cast<char>(byte));
      for (int j = kLongestOrder - 1; j > 0; --j) history_[j] = history_[j - 1];
      history_[0] = byte;
    }
    if (!whole) return true;
    // The end code as BSA's coder sends it: sought in each context as the
    // byte 256 & 0FFh, so a context holding a 0 codes that 0 instead of an
    // escape (BSA's own decoder then goes wrong). The model must follow it
    // exactly for the next member.
    for (int context = findContext(); context >= 0; context = nextContext())
      if (decodeInContext(coder, static_cast<std::uint16_t>(context), true) < 0) return false;
    return decodeWithoutContext(coder) == kEndCode && !bits.farPastTheEnd();
  }

 private:
  struct Listed {
    std::uint16_t node;
    std::uint16_t count;
    std::uint8_t symbol;
    bool excluded;
  };
  struct Visit {
    std::uint16_t node;     // the symbol's node, or the list's last on an escape
    std::uint16_t context;
    bool escaped;
  };

  // A context's key: its order and the bytes that count.
  static std::uint64_t keyOf(int order, const std::uint8_t* bytes) {
    std::uint64_t key = static_cast<std::uint64_t>(order);
    for (int j = 0; j < order; ++j) key |= static_cast<std::uint64_t>(bytes[j]) << (8 + 8 * j);
    return key;
  }

  // BSA looks contexts up in hash chains (the byte before, the two before,
  // 13-bit hashes above) and takes the first whose order and bytes match;
  // no two contexts match alike (one is made only where none was found), so
  // an exact index finds the same node without walking the chains.
  int findContext() {
    for (const std::uint8_t symbol : excludedList_) excluded_[symbol] = false;
    excludedList_.clear();
    visits_.clear();
    searchFrom_ = kLongestOrder + 1;
    return nextContext();
  }
  int nextContext() {
    for (int order = searchFrom_ - 1; order >= 0; --order) {
      const std::uint16_t found = index_.find(keyOf(order, history_.data()));
      if (found != kNone) {
        searchFrom_ = order;
        return found;
      }
    }
    searchFrom_ = 0;
    return -1;
  }

  bool visit() { return ++steps_ <= stepBudget_; }

  // One symbol in a context's counts, the escape counted as BSA counts it:
  // from how many symbols the context has, how many of them are rare (count
  // under 4) and its total. After four finds in a row the counts weigh 2 (or
  // 4 in a context of little total) against the escape. 256: the escape.
  int decodeInContext(ArithmeticDecoder& coder, std::uint16_t context, bool endCode = false) {
    // The list is walked once; the passes after it go over this copy.
    list_.clear();
    std::uint32_t open = 0;
    std::uint32_t shut = 0;
    std::uint32_t rare = 0;
    for (std::uint16_t node = context; node != kNone; node = nodes_[node].next) {
      if (!visit()) return -1;
      const bool excluded = excluded_[nodes_[node].symbol];
      list_.push_back({node, nodes_[node].count, nodes_[node].symbol, excluded});
      if (excluded) {
        shut += nodes_[node].count;
      } else {
        open += nodes_[node].count;
        if (nodes_[node].count < 4) ++rare;
      }
    }
    const auto listed = static_cast<std::uint32_t>(list_.size());
    const bool rescale = open > kRescaleAbove;
    const std::uint32_t total = (open + shut) & 0xFFFF;
    // Counts that sum to 10000h wrap to 0 in BSA's 16 bits: its division
    // would trap. No member BSA wrote gets there; a hostile one is damaged.
    if (total == 0) return -1;
    std::uint32_t escape = rare;
    if (total == 1) {
      escape = 1;
    } else if (listed > 1) {
      if (listed >= 256) {
        escape = 1;
      } else if (2 * listed >= total) {
        // BSA's 16-bit arithmetic, overflow and all.
        escape = ((((listed * rare) & 0xFFFF) << 1) & 0xFFFF) / total;
        if (total == listed) escape += listed >> 2;
      }
    }
    if (escape == 0) escape = 1;
    const int shift = run_ >= 4 ? (open > 6 ? 1 : 2) : 0;
    const std::uint32_t all = (open << shift) + escape;
    if (all > 0xFFFF) return -1;
    // The end code is sought as the byte 0: BSA's coder compares the low
    // byte of 256. Its interval is the one BSA chose, whatever the value says.
    const std::uint32_t target = endCode ? 0 : coder.count(all);
    std::uint32_t below = 0;
    const Listed* found = nullptr;
    for (const Listed& entry : list_) {
      if (entry.excluded) continue;
      if (endCode ? entry.symbol == 0 && entry.count != 0
                  : ((entry.count + below) << shift) > target) {
        found = &entry;
        break;
      }
      below += entry.count;
    }
    int result = kEndCode;
    if (found != nullptr && found->count != 0) {
      coder.take(below << shift, (below + found->count) << shift, all);
      visits_.push_back({found->node, context, false});
      ++run_;  // a 16-bit count in BSA: after 65535 finds it starts again
      result = found->symbol;
    } else {
      coder.take(all - escape, all, all);
      visits_.push_back({list_.back().node, context, true});
      run_ = 0;
    }
    // BSA's coder shuts the context's symbols out either way (after a find
    // it only matters for the end code, which goes on to lower contexts).
    for (const Listed& entry : list_) {
      if (!excluded_[entry.symbol]) {
        excluded_[entry.symbol] = true;
        excludedList_.push_back(entry.symbol);
      }
    }
    if (rescale)
      for (const Listed& entry : list_)
        if (entry.count > 1) nodes_[entry.node].count = static_cast<std::uint16_t>(entry.count >> 1);
    return result;
  }

  // Below every context: each byte not yet excluded, and the end code, alike.
  int decodeWithoutContext(ArithmeticDecoder& coder) {
    const std::uint32_t total = 257 - static_cast<std::uint32_t>(excludedList_.size());
    const std::uint32_t target = coder.count(total);
    std::uint32_t rank = 0;
    int symbol = 0;
    for (; symbol < 256; ++symbol) {
      if (excluded_[static_cast<std::size_t>(symbol)]) continue;
      if (rank >= target) break;
      ++rank;
    }
    coder.take(rank, rank + 1, total);
    return symbol;
  }

  // The symbol found counts one more; a context it escaped from gets it, at
  // the end of its list, with a count of one.
  bool countSymbol(std::uint8_t symbol) {
    while (!visits_.empty()) {
      // Still listed while it is served: pruning passes its context over.
      const Visit visit = visits_.back();
      std::uint16_t node = visit.node;
      if (visit.escaped) {
        if (free_ == kNone && !prune()) return false;
        nodes_[node].next = free_;
        node = free_;
        free_ = nodes_[node].next;
        nodes_[node].next = kNone;
        nodes_[node].count = 0;
        nodes_[node].symbol = symbol;
      }
      nodes_[node].count = static_cast<std::uint16_t>(nodes_[node].count + 1);
      visits_.pop_back();
    }
    return true;
  }

  // With no free node left, BSA walks round the contexts from where it last
  // stopped to one of several symbols that this step does not use, drops
  // the symbols of its lowest count and divides the others' counts by that
  // count plus one.
  bool prune() {
    std::uint16_t context = 0;
    for (std::size_t tried = 0;; ++tried) {
      if (tried > contexts_ || !visit()) return false;
      if (++cursor_ == contexts_) cursor_ = 0;
      context = cursor_;
      if (nodes_[context].next == kNone) continue;
      bool inUse = false;
      for (const Visit& v : visits_) inUse = inUse || v.context == context;
      if (!inUse) break;
    }
    std::uint32_t lowest = nodes_[context].count;
    for (std::uint16_t node = nodes_[context].next; node != kNone; node = nodes_[node].next) {
      if (!visit()) return false;
      if (nodes_[node].count < lowest) lowest = nodes_[node].count;
    }
    const std::uint32_t divisor = lowest + 1;
    std::uint16_t node = context;
    while (node != kNone && nodes_[context].next != kNone) {
      if (!visit()) return false;
      if (nodes_[node].count >= divisor) {
        nodes_[node].count = static_cast<std::uint16_t>(nodes_[node].count / divisor);
        node = nodes_[node].next;
      } else if (node == context) {
        // The head stays the context's node: it takes the next one's symbol.
        const std::uint16_t second = nodes_[node].next;
        nodes_[node].count = nodes_[second].count;
        nodes_[node].symbol = nodes_[second].symbol;
        nodes_[node].next = nodes_[second].next;
        nodes_[second].next = free_;
        free_ = second;
      } else {
        std::uint16_t before = context;
        while (nodes_[before].next != node) before = nodes_[before].next;
        const std::uint16_t after = nodes_[node].next;
        nodes_[before].next = after;
        nodes_[node].next = free_;
        free_ = node;
        node = after;
      }
    }
    return true;
  }

  // The context the symbol was found in becomes the most recently used.
  void touch(std::uint16_t context) {
    if (context == mru_) return;
    if (context == lru_) {
      lru_ = newer_[context];
    } else {
      newer_[older_[context]] = newer_[context];
      older_[newer_[context]] = older_[context];
    }
    newer_[mru_] = context;
    older_[context] = mru_;
    mru_ = context;
  }

  // A new context of `order` after the current bytes, holding `symbol`.
  void addContext(std::uint8_t symbol, int order) {
    const std::uint16_t context = lru_;
    lru_ = newer_[context];
    newer_[mru_] = context;
    older_[context] = mru_;
    mru_ = context;
    if (order_[context] != kUnused) dropContext(context);
    nodes_[context].next = kNone;
    nodes_[context].count = 1;
    nodes_[context].symbol = symbol;
    order_[context] = static_cast<std::uint8_t>(order);
    std::uint8_t* bytes = &bytes_[static_cast<std::size_t>(context) * kLongestOrder];
    for (int j = 0; j < kLongestOrder; ++j) bytes[j] = history_[static_cast<std::size_t>(j)];
    index_.insert(keyOf(order, bytes), context);
  }

  // A context given up for a new one: out of the index, its further nodes
  // free. After a quarter of the contexts' worth of order-5 ones is given
  // up, BSA makes none above order 4.
  void dropContext(std::uint16_t context) {
    const int order = order_[context];
    if (order == kLongestOrder && --highestOrder5Drops_ == 0) maxOrder_ = kLongestOrder - 1;
    index_.erase(keyOf(order, &bytes_[static_cast<std::size_t>(context) * kLongestOrder]),
                 context);
    for (std::uint16_t node = nodes_[context].next; node != kNone;) {
      const std::uint16_t after = nodes_[node].next;
      nodes_[node].next = free_;
      free_ = node;
      node = after;
    }
  }

  std::uint16_t contexts_;
  // A node's fields together: a list walk touches one place per node.
  struct Node {
    std::uint16_t next;
    std::uint16_t count;
    std::uint8_t symbol;
  };
  std::vector<Node> nodes_;
  std::vector<std::uint8_t> order_;
  std::vector<std::uint8_t> bytes_;
  // The contexts by last use: newer_ toward the most recent (mru_), older_
  // toward the least (lru_).
  std::vector<std::uint16_t> newer_;
  std::vector<std::uint16_t> older_;
  std::uint16_t mru_ = 0;
  std::uint16_t lru_ = 0;
  std::uint16_t free_ = kNone;
  std::uint16_t cursor_ = 0;  // where pruning last stopped
  int highestOrder5Drops_;
  int maxOrder_ = kLongestOrder;
  std::uint16_t run_ = 0;  // symbols found in a row
  ContextIndex index_;
  std::array<std::uint8_t, kLongestOrder> history_{};  // the last byte first
  std::array<bool, 256> excluded_{};
  std::vector<std::uint8_t> excludedList_;
  std::vector<Visit> visits_;
  std::vector<Listed> list_;  // the list decodeInContext works on
  int searchFrom_ = kLongestOrder + 1;
  std::uint64_t steps_ = 0;
  std::uint64_t stepBudget_ = 0;
};

BsarcPpmDecoder::BsarcPpmDecoder(bool carryModel) : carryModel_(carryModel) {}
BsarcPpmDecoder::~BsarcPpmDecoder() = default;

bool BsarcPpmDecoder::decodeMember(std::span<const std::uint8_t> packed, std::size_t originalSize,
                                   std::size_t limit, bool toTheEnd, std::string& out) {
  if (packed.empty() || packed[0] < 1 || packed[0] > kLevels.size()) return false;
  // In block mode BSA sets its model up once, at the first PPM member, and
  // keeps it (its level too) for the others.
  if (!carryModel_ || model_ == nullptr)
    model_ = std::make_unique<BsarcPpmModel>(kLevels[packed[0] - 1u]);
  BitReader bits(packed.subspan(1));
  ArithmeticDecoder coder(bits);
  return model_->decode(coder, bits, originalSize, std::min(limit, originalSize), toTheEnd, out);
}

}  // namespace korvo::archives
