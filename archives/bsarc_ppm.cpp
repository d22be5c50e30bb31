#include "archives/bsarc_ppm.h"

#include <algorithm>
#include <array>
#include <unordered_map>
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

// Work, in list nodes visited, that a member of n bytes may cost: far more
// than genuine members cost (a few hundred per byte for random bytes, tens
// for text), so a hostile stream that builds long lists stops early.
constexpr std::uint64_t kStepsPerByte = 4096;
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
        next_(level.nodes, kNone),
        count_(level.nodes, 0),
        symbol_(level.nodes, 0),
        order_(level.contexts, kUnused),
        bytes_(static_cast<std::size_t>(level.contexts) * kLongestOrder, 0),
        newer_(level.contexts),
        older_(level.contexts),
        highestOrder5Drops_(level.contexts >> 2) {
    for (std::uint16_t i = 0; i < contexts_; ++i) {
      older_[i] = static_cast<std::uint16_t>(i + 1);
      newer_[i] = static_cast<std::uint16_t>(i - 1);
    }
    lru_ = static_cast<std::uint16_t>(contexts_ - 1);
    for (std::size_t i = contexts_; i + 1 < level.nodes; ++i)
      next_[i] = static_cast<std::uint16_t>(i + 1);
    free_ = contexts_;
    index_.reserve(contexts_);
  }

  // One member's text, `originalSize` bytes, of which the first `limit` go
  // to `out`; then its end code.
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
    // escape. The model must follow it exactly for the next member.
    for (int context = findContext(); context >= 0; context = nextContext())
      if (decodeInContext(coder, static_cast<std::uint16_t>(context)) < 0) return false;
    return decodeWithoutContext(coder) == kEndCode && !bits.farPastTheEnd();
  }

 private:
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
      const auto found = index_.find(keyOf(order, history_.data()));
      if (found != index_.end()) {
        searchFrom_ = order;
        return found->second;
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
  int decodeInContext(ArithmeticDecoder& coder, std::uint16_t context) {
    std::uint32_t open = 0;
    std::uint32_t shut = 0;
    std::uint32_t rare = 0;
    std::uint32_t listed = 0;
    std::uint16_t last = context;
    for (std::uint16_t node = context; node != kNone; node = next_[node]) {
      if (!visit()) return -1;
      ++listed;
      last = node;
      if (excluded_[symbol_[node]]) {
        shut += count_[node];
      } else {
        open += count_[node];
        if (count_[node] < 4) ++rare;
      }
    }
    const bool rescale = open > kRescaleAbove;
    const std::uint32_t total = (open + shut) & 0xFFFF;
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
    const std::uint32_t target = coder.count(all);
    std::uint32_t below = 0;
    std::uint16_t found = kNone;
    for (std::uint16_t node = context; node != kNone; node = next_[node]) {
      if (!visit()) return -1;
      if (excluded_[symbol_[node]]) continue;
      if (((count_[node] + below) << shift) > target) {
        found = node;
        break;
      }
      below += count_[node];
    }
    int result = kEndCode;
    if (found != kNone && count_[found] != 0) {
      coder.take(below << shift, (below + count_[found]) << shift, all);
      visits_.push_back({found, context, false});
      ++run_;
      result = symbol_[found];
    } else {
      coder.take(all - escape, all, all);
      visits_.push_back({last, context, true});
      run_ = 0;
    }
    // BSA's coder shuts the context's symbols out either way (after a find
    // it only matters for the end code, which goes on to lower contexts).
    for (std::uint16_t node = context; node != kNone; node = next_[node]) {
      if (!excluded_[symbol_[node]]) {
        excluded_[symbol_[node]] = true;
        excludedList_.push_back(symbol_[node]);
      }
    }
    if (rescale)
      for (std::uint16_t node = context; node != kNone; node = next_[node])
        if (count_[node] > 1) count_[node] >>= 1;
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
        next_[node] = free_;
        node = free_;
        free_ = next_[node];
        next_[node] = kNone;
        count_[node] = 0;
        symbol_[node] = symbol;
      }
      count_[node] = static_cast<std::uint16_t>(count_[node] + 1);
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
      if (next_[context] == kNone) continue;
      bool inUse = false;
      for (const Visit& v : visits_) inUse = inUse || v.context == context;
      if (!inUse) break;
    }
    std::uint32_t lowest = count_[context];
    for (std::uint16_t node = next_[context]; node != kNone; node = next_[node]) {
      if (!visit()) return false;
      if (count_[node] < lowest) lowest = count_[node];
    }
    const std::uint32_t divisor = lowest + 1;
    std::uint16_t node = context;
    while (node != kNone && next_[context] != kNone) {
      if (!visit()) return false;
      if (count_[node] >= divisor) {
        count_[node] = static_cast<std::uint16_t>(count_[node] / divisor);
        node = next_[node];
      } else if (node == context) {
        // The head stays the context's node: it takes the next one's symbol.
        const std::uint16_t second = next_[node];
        count_[node] = count_[second];
        symbol_[node] = symbol_[second];
        next_[node] = next_[second];
        next_[second] = free_;
        free_ = second;
      } else {
        std::uint16_t before = context;
        while (next_[before] != node) before = next_[before];
        const std::uint16_t after = next_[node];
        next_[before] = after;
        next_[node] = free_;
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
    next_[context] = kNone;
    count_[context] = 1;
    symbol_[context] = symbol;
    order_[context] = static_cast<std::uint8_t>(order);
    std::uint8_t* bytes = &bytes_[static_cast<std::size_t>(context) * kLongestOrder];
    for (int j = 0; j < kLongestOrder; ++j) bytes[j] = history_[static_cast<std::size_t>(j)];
    index_[keyOf(order, bytes)] = context;
  }

  // A context given up for a new one: out of the index, its further nodes
  // free. After a quarter of the contexts' worth of order-5 ones is given
  // up, BSA makes none above order 4.
  void dropContext(std::uint16_t context) {
    const int order = order_[context];
    if (order == kLongestOrder && --highestOrder5Drops_ == 0) maxOrder_ = kLongestOrder - 1;
    const auto indexed =
        index_.find(keyOf(order, &bytes_[static_cast<std::size_t>(context) * kLongestOrder]));
    if (indexed != index_.end() && indexed->second == context) index_.erase(indexed);
    for (std::uint16_t node = next_[context]; node != kNone;) {
      const std::uint16_t after = next_[node];
      next_[node] = free_;
      free_ = node;
      node = after;
    }
  }

  std::uint16_t contexts_;
  std::vector<std::uint16_t> next_;
  std::vector<std::uint16_t> count_;
  std::vector<std::uint8_t> symbol_;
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
  int run_ = 0;  // symbols found in a row
  std::unordered_map<std::uint64_t, std::uint16_t> index_;
  std::array<std::uint8_t, kLongestOrder> history_{};  // the last byte first
  std::array<bool, 256> excluded_{};
  std::vector<std::uint8_t> excludedList_;
  std::vector<Visit> visits_;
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
