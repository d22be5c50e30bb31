#include "archives/lzh_decoder.h"

#include <algorithm>
#include <array>

namespace korvo::archives {
namespace {

// Bits most significant first, as every method of the family writes them.
// Past the end the stream reads as zeros; overrun() then says the member needed
// more bits than it has, which every loop checks so a short stream fails.
class BitReader {
 public:
  explicit BitReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  // The next `count` bits (1..16) without taking them.
  unsigned peek(unsigned count) {
    while (held_ <= 24) {
      const std::uint32_t byte = next_ < bytes_.size() ? bytes_[next_] : 0;
      ++next_;
      buffer_ |= byte << (24 - held_);
      held_ += 8;
    }
    return buffer_ >> (32 - count);
  }
  void skip(unsigned count) {
    buffer_ <<= count;
    held_ -= count;
    consumed_ += count;
  }
  unsigned bits(unsigned count) {
    if (count == 0) return 0;
    const unsigned value = peek(count);
    skip(count);
    return value;
  }
  bool overrun() const { return consumed_ > std::uint64_t{bytes_.size()} * 8; }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t next_ = 0;
  std::uint32_t buffer_ = 0;
  unsigned held_ = 0;
  std::uint64_t consumed_ = 0;
};

// A canonical Huffman code (shorter codes first, symbols ascending within a
// length), as the static trees of -lh5- and ARJ assign them. Codes up to
// kFastBits long are found in one look-up, longer ones by their length's range.
class HuffmanTable {
 public:
  static constexpr unsigned kMaxLength = 16;

  // False when the lengths ask for more codes than there are (an incomplete
  // code is taken; its missing codes fail when they are read).
  bool build(const std::uint8_t* lengths, unsigned count) {
    single_ = -1;
    counts_.fill(0);
    for (unsigned s = 0; s < count; ++s) ++counts_[lengths[s]];
    counts_[0] = 0;
    std::int32_t left = 1;
    for (unsigned length = 1; length <= kMaxLength; ++length) {
      left = left * 2 - counts_[length];
      if (left < 0) return false;
    }
    std::array<std::uint16_t, kMaxLength + 2> offsets{};
    for (unsigned length = 1; length <= kMaxLength; ++length)
      offsets[length + 1] = static_cast<std::uint16_t>(offsets[length] + counts_[length]);
    firstIndex_ = offsets;
    sorted_.resize(count);
    for (unsigned s = 0; s < count; ++s)
      if (lengths[s] != 0) sorted_[offsets[lengths[s]]++] = static_cast<std::uint16_t>(s);
    std::uint32_t code = 0;
    for (unsigned length = 1; length <= kMaxLength; ++length) {
      firstCode_[length] = code;
      code = (code + counts_[length]) << 1;
    }
    fast_.fill(0);
    for (unsigned length = 1; length <= kFastBits; ++length) {
      for (unsigned k = 0; k < counts_[length]; ++k) {
        const std::uint32_t symbolCode = firstCode_[length] + k;
        const std::uint16_t symbol = sorted_[firstIndex_[length] + k];
        const unsigned shift = kFastBits - length;
        const std::uint32_t entry = static_cast<std::uint32_t>(symbol) << 8 | length;
        for (std::uint32_t f = symbolCode << shift; f < (symbolCode + 1) << shift; ++f)
          fast_[f] = entry;
      }
    }
    return true;
  }
  // Every symbol read is `symbol`, taking no bits (a block header's count of 0).
  void setSingle(unsigned symbol) { single_ = static_cast<std::int32_t>(symbol); }

  // The next symbol, or -1 for a code that has none.
  int decode(BitReader& reader) const {
    if (single_ >= 0) return single_;
    const unsigned top = reader.peek(kMaxLength);
    const std::uint32_t entry = fast_[top >> (kMaxLength - kFastBits)];
    if (entry != 0) {
      reader.skip(entry & 0xFF);
      return static_cast<int>(entry >> 8);
    }
    for (unsigned length = kFastBits + 1; length <= kMaxLength; ++length) {
      const std::uint32_t code = top >> (kMaxLength - length);
      if (code - firstCode_[length] < counts_[length]) {
        reader.skip(length);
        return sorted_[firstIndex_[length] + (code - firstCode_[length])];
      }
    }
    return -1;
  }

 private:
  static constexpr unsigned kFastBits = 10;
  std::int32_t single_ = -1;
  std::array<std::uint16_t, kMaxLength + 1> counts_{};
  std::array<std::uint16_t, kMaxLength + 2> firstIndex_{};
  std::array<std::uint32_t, kMaxLength + 1> firstCode_{};
  std::vector<std::uint16_t> sorted_;
  std::array<std::uint32_t, 1u << kFastBits> fast_{};
};

constexpr unsigned kLiteralLengthCodes = 510;  // 256 bytes + lengths 3..256
constexpr unsigned kLengthTreeCodes = 19;
constexpr unsigned kMinMatch = 3;
constexpr std::uint32_t kWindowSize = 1u << 16;

// The T tree and the P tree's lengths: a count, then 3-bit lengths where 7
// grows by one for each 1 bit after it. After the `zeroRunAfter`th length of the
// T tree, 2 bits say how many zero lengths follow.
bool readShortLengths(BitReader& reader, HuffmanTable& table, unsigned codes, unsigned countBits,
                      int zeroRunAfter) {
  const unsigned count = reader.bits(countBits);
  if (count == 0) {
    const unsigned symbol = reader.bits(countBits);
    if (symbol >= codes) return false;
    table.setSingle(symbol);
    return true;
  }
  if (count > codes) return false;
  std::array<std::uint8_t, 32> lengths{};
  unsigned i = 0;
  while (i < count) {
    unsigned length = reader.bits(3);
    if (length == 7) {
      while (reader.bits(1) == 1) {
        if (++length > HuffmanTable::kMaxLength) return false;
      }
    }
    lengths[i++] = static_cast<std::uint8_t>(length);
    if (static_cast<int>(i) == zeroRunAfter) {
      const unsigned zeros = reader.bits(2);
      if (i + zeros > codes) return false;
      i += zeros;
    }
    if (reader.overrun()) return false;
  }
  return table.build(lengths.data(), codes);
}

// The C tree's lengths, coded with the T tree: 0 one zero, 1 3..18 zeros, 2
// 20..531 zeros, n > 2 a length of n - 2.
bool readLiteralLengths(BitReader& reader, const HuffmanTable& lengthTree, HuffmanTable& table) {
  const unsigned count = reader.bits(9);
  if (count == 0) {
    const unsigned symbol = reader.bits(9);
    if (symbol >= kLiteralLengthCodes) return false;
    table.setSingle(symbol);
    return true;
  }
  if (count > kLiteralLengthCodes) return false;
  std::array<std::uint8_t, kLiteralLengthCodes> lengths{};
  unsigned i = 0;
  while (i < count) {
    const int code = lengthTree.decode(reader);
    if (code < 0 || reader.overrun()) return false;
    if (code <= 2) {
      const unsigned zeros = code == 0 ? 1 : code == 1 ? reader.bits(4) + 3 : reader.bits(9) + 20;
      if (i + zeros > kLiteralLengthCodes) return false;
      i += zeros;
    } else {
      lengths[i++] = static_cast<std::uint8_t>(code - 2);
    }
  }
  return table.build(lengths.data(), kLiteralLengthCodes);
}

// The output side every method shares: a ring window and the first `keep`
// bytes of the member appended to `out`.
class Output {
 public:
  Output(std::vector<std::uint8_t>& window, std::uint32_t& position, std::size_t keep,
         std::string& out)
      : window_(window), mask_(static_cast<std::uint32_t>(window.size() - 1)),
        position_(position), keep_(keep), out_(out) {}

  void put(std::uint8_t byte) {
    window_[position_ & mask_] = byte;
    ++position_;
    if (kept_ < keep_) {
      out_.push_back(static_cast<char>(byte));
      ++kept_;
    }
  }
  // `length` bytes from `distance` back (1 = the byte just written).
  void copy(std::uint32_t distance, std::uint64_t length) {
    for (std::uint64_t k = 0; k < length; ++k) put(window_[(position_ - distance) & mask_]);
  }

 private:
  std::vector<std::uint8_t>& window_;
  std::uint32_t mask_;
  std::uint32_t& position_;
  std::size_t keep_;
  std::size_t kept_ = 0;
  std::string& out_;
};

}  // namespace

LzhDecoder::LzhDecoder(LzhParameters parameters)
    : parameters_(parameters), window_(kWindowSize, ' ') {}

bool LzhDecoder::decodeMember(std::span<const std::uint8_t> packed, std::uint64_t length,
                              std::size_t keep, std::string& out) {
  BitReader reader(packed);
  Output output(window_, position_, keep, out);
  HuffmanTable lengthTree;
  HuffmanTable literals;
  HuffmanTable positions;
  std::uint32_t blockLeft = 0;
  std::uint64_t done = 0;
  while (done < length) {
    if (blockLeft == 0) {
      // A count of 0 is 65,536 symbols, as the 16-bit counter wraps.
      blockLeft = reader.bits(16);
      if (blockLeft == 0) blockLeft = 0x10000;
      if (!readShortLengths(reader, lengthTree, kLengthTreeCodes, 5, 3) ||
          !readLiteralLengths(reader, lengthTree, literals) ||
          !readShortLengths(reader, positions, parameters_.positionCodes,
                            parameters_.positionCountBits, -1) ||
          reader.overrun())
        return false;
    }
    --blockLeft;
    const int symbol = literals.decode(reader);
    if (symbol < 0) return false;
    if (symbol < 256) {
      output.put(static_cast<std::uint8_t>(symbol));
      ++done;
    } else {
      const std::uint64_t matchLength = static_cast<unsigned>(symbol) - 256 + kMinMatch;
      const int code = positions.decode(reader);
      if (code < 0) return false;
      std::uint32_t distance = 0;
      if (code > 0) distance = (1u << (code - 1)) + reader.bits(static_cast<unsigned>(code - 1));
      const std::uint64_t take = std::min(matchLength, length - done);
      output.copy(distance + 1, take);
      done += take;
    }
    if (reader.overrun()) return false;
  }
  return true;
}

void LzhDecoder::addToWindow(std::span<const std::uint8_t> bytes) {
  for (std::uint8_t byte : bytes) window_[position_++ & (kWindowSize - 1)] = byte;
}

bool decodeLzh(std::span<const std::uint8_t> packed, std::size_t originalSize, std::size_t limit,
               std::string& out, LzhParameters parameters) {
  LzhDecoder decoder(parameters);
  const std::size_t length = std::min(originalSize, limit);
  return decoder.decodeMember(packed, length, length, out);
}

namespace {

// LHarc 1.x's adaptive Huffman code (after Okumura and Yoshizaki's LZHUF): a
// tree over 314 symbols whose leaves keep their counts, re-ordered after every
// symbol so the counts stay sorted, halved when the root reaches 8000h.
class AdaptiveHuffman {
 public:
  static constexpr unsigned kSymbols = 314;
  static constexpr unsigned kNodes = kSymbols * 2 - 1;
  static constexpr unsigned kRoot = kNodes - 1;

  AdaptiveHuffman() {
    for (unsigned i = 0; i < kSymbols; ++i) {
      freq_[i] = 1;
      son_[i] = static_cast<std::uint16_t>(i + kNodes);
      parent_[i + kNodes] = static_cast<std::uint16_t>(i);
    }
    for (unsigned i = 0, j = kSymbols; j <= kRoot; i += 2, ++j) {
      freq_[j] = static_cast<std::uint16_t>(freq_[i] + freq_[i + 1]);
      son_[j] = static_cast<std::uint16_t>(i);
      parent_[i] = parent_[i + 1] = static_cast<std::uint16_t>(j);
    }
    freq_[kNodes] = 0xFFFF;
    parent_[kRoot] = 0;
  }

  unsigned decode(BitReader& reader) {
    unsigned node = son_[kRoot];
    while (node < kNodes) node = son_[node + reader.bits(1)];
    const unsigned symbol = node - kNodes;
    update(symbol);
    return symbol;
  }

 private:
  void rebuild() {
    // Keep the leaves, halved, then join them pairwise again in count order.
    unsigned j = 0;
    for (unsigned i = 0; i < kNodes; ++i) {
      if (son_[i] >= kNodes) {
        freq_[j] = static_cast<std::uint16_t>((freq_[i] + 1) / 2);
        son_[j] = son_[i];
        ++j;
      }
    }
    for (unsigned i = 0, node = kSymbols; node < kNodes; i += 2, ++node) {
      const std::uint16_t f = static_cast<std::uint16_t>(freq_[i] + freq_[i + 1]);
      freq_[node] = f;
      unsigned k = node;
      while (k > 0 && f < freq_[k - 1]) --k;
      for (unsigned m = node; m > k; --m) {
        freq_[m] = freq_[m - 1];
        son_[m] = son_[m - 1];
      }
      freq_[k] = f;
      son_[k] = static_cast<std::uint16_t>(i);
    }
    for (unsigned i = 0; i < kNodes; ++i) {
      const unsigned k = son_[i];
      parent_[k] = static_cast<std::uint16_t>(i);
      if (k < kNodes) parent_[k + 1] = static_cast<std::uint16_t>(i);
    }
  }

  void update(unsigned symbol) {
    if (freq_[kRoot] == 0x8000) rebuild();
    unsigned c = parent_[symbol + kNodes];
    do {
      const std::uint16_t k = ++freq_[c];
      if (k > freq_[c + 1]) {
        unsigned l = c + 1;
        while (k > freq_[l + 1]) ++l;
        freq_[c] = freq_[l];
        freq_[l] = k;
        const unsigned i = son_[c];
        parent_[i] = static_cast<std::uint16_t>(l);
        if (i < kNodes) parent_[i + 1] = static_cast<std::uint16_t>(l);
        const unsigned j = son_[l];
        son_[l] = static_cast<std::uint16_t>(i);
        parent_[j] = static_cast<std::uint16_t>(c);
        if (j < kNodes) parent_[j + 1] = static_cast<std::uint16_t>(c);
        son_[c] = static_cast<std::uint16_t>(j);
        c = l;
      }
      c = parent_[c];
    } while (c != 0);
  }

  std::array<std::uint16_t, kNodes + 1> freq_{};
  std::array<std::uint16_t, kNodes + kSymbols> parent_{};
  std::array<std::uint16_t, kNodes> son_{};
};

// -lh1-'s fixed code for the upper 6 bits of a position: 1 code of 3 bits, 3 of
// 4, 8 of 5, 12 of 6, 24 of 7, 16 of 8, assigned canonically. Indexed by the
// next 8 bits: the symbol and its length.
struct PositionCode {
  std::uint8_t symbol;
  std::uint8_t length;
};
constexpr std::array<PositionCode, 256> makeLh1PositionCodes() {
  std::array<PositionCode, 256> table{};
  constexpr std::uint8_t kCounts[] = {0, 0, 0, 1, 3, 8, 12, 24, 16};
  unsigned code = 0;
  unsigned symbol = 0;
  for (unsigned length = 3; length <= 8; ++length) {
    for (unsigned k = 0; k < kCounts[length]; ++k, ++symbol, ++code) {
      const unsigned shift = 8 - length;
      for (unsigned f = code << shift; f < (code + 1) << shift; ++f)
        table[f] = {static_cast<std::uint8_t>(symbol), static_cast<std::uint8_t>(length)};
    }
    code <<= 1;
  }
  return table;
}
constexpr auto kLh1PositionCodes = makeLh1PositionCodes();

}  // namespace

bool decodeLh1(std::span<const std::uint8_t> packed, std::size_t originalSize, std::size_t limit,
               std::string& out) {
  // LHarc starts with a window of blanks that matches may reach into.
  std::vector<std::uint8_t> window(4096, ' ');
  std::uint32_t position = 0;
  const std::size_t length = std::min(originalSize, limit);
  Output output(window, position, length, out);
  BitReader reader(packed);
  AdaptiveHuffman tree;
  std::size_t done = 0;
  while (done < length) {
    const unsigned symbol = tree.decode(reader);
    if (symbol < 256) {
      output.put(static_cast<std::uint8_t>(symbol));
      ++done;
    } else {
      const std::size_t matchLength = symbol - 256 + kMinMatch;
      const PositionCode upper = kLh1PositionCodes[reader.peek(8)];
      reader.skip(upper.length);
      const std::uint32_t distance = (std::uint32_t{upper.symbol} << 6 | reader.bits(6)) + 1;
      const std::size_t take = std::min(matchLength, length - done);
      output.copy(distance, take);
      done += take;
    }
    if (reader.overrun()) return false;
  }
  return true;
}

namespace {

// -lh2- and -lh3- share LHA 2.x's 8 KiB window and its literal/length
// alphabet: 256 bytes, lengths 3 to 31 (symbols 256..284), and symbol 285
// followed by 8 bits for lengths 32 to 287. A position is a code for its upper
// 7 bits and 6 bits as they stand.
constexpr unsigned kLh2Symbols = 286;
constexpr unsigned kLh2Escape = kLh2Symbols - 1;
constexpr unsigned kLh2PositionCodes = 128;
constexpr std::uint32_t kLh2Window = 8192;

// A symbol of the literal/length alphabet with its extra bits taken: a byte
// below 256, else a match length of symbol - 253.
unsigned finishLh2Symbol(BitReader& reader, unsigned symbol) {
  return symbol == kLh2Escape ? symbol + reader.bits(8) : symbol;
}

// LHA 2.x's adaptive Huffman tree (-lh2-). Its nodes stand in order of falling
// count, the root first; an inner node names the first of its two children,
// which stand side by side (a 0 bit takes that one, a 1 bit the one before
// it). Counting a symbol raises each node on its path by one after the node
// trades places with the first node of the same count, so the order holds.
class GrowingHuffman {
 public:
  static constexpr unsigned kMaxNodes = kLh2Symbols * 2 - 1;
  // The root's count once it has children: above any real count, so no node
  // ever trades places with it.
  static constexpr std::uint32_t kAboveAll = 0xFFFF;

  // Every one of `symbols` symbols with a count of 1, symbol 0 last.
  void startComplete(unsigned symbols) {
    end_ = symbols * 2 - 1;
    for (unsigned s = 0; s < symbols; ++s) setLeaf(end_ - 1 - s, s, 1);
    for (int node = static_cast<int>(symbols) - 2, first = static_cast<int>(end_) - 1; node >= 0;
         --node, first -= 2)
      setInner(static_cast<unsigned>(node), static_cast<unsigned>(first),
               count_[first] + count_[first - 1]);
  }
  // Only symbol 0, as the root.
  void startSingle() {
    end_ = 1;
    setLeaf(0, 0, 1);
  }
  // The last node (a leaf, the least count) splits into itself and `symbol`
  // with a count of 0.
  void addSymbol(unsigned symbol) {
    const unsigned last = end_ - 1;
    setLeaf(end_, static_cast<unsigned>(~child_[last]), count_[last]);
    setLeaf(end_ + 1, symbol, 0);
    setInner(last, end_ + 1, last == 0 ? kAboveAll : count_[last]);
    end_ += 2;
  }
  std::uint32_t rootCount() const { return count_[0]; }
  void setRootCount(std::uint32_t count) { count_[0] = count; }

  // The next symbol; -1 only for a tree that is no tree.
  int decode(BitReader& reader) const {
    unsigned node = 0;
    for (unsigned step = 0; child_[node] >= 0; ++step) {
      if (step == end_) return -1;
      node = static_cast<unsigned>(child_[node]) - reader.bits(1);
    }
    return ~child_[node];
  }

  // One more of `symbol` on every node from its leaf up to the root's child.
  void count(unsigned symbol) {
    unsigned node = leafOf_[symbol];
    while (node != 0) {
      unsigned first = node;
      while (first > 1 && count_[first - 1] == count_[node]) --first;
      if (first != node) {
        std::swap(child_[first], child_[node]);
        adopt(first);
        adopt(node);
      }
      ++count_[first];
      node = parent_[first];
    }
  }

  // Halves every leaf's count (rounding up) and joins them again: each pair
  // from the end gets its parent in front of the leaves whose count it
  // reaches, behind those above it. False when the tree was no tree.
  bool rebuild() {
    std::array<std::int16_t, kLh2Symbols> leafChild{};
    std::array<std::uint32_t, kLh2Symbols> leafCount{};
    unsigned leaves = 0;
    for (unsigned node = 0; node < end_; ++node) {
      if (child_[node] >= 0) continue;
      if (leaves == kLh2Symbols) return false;
      leafChild[leaves] = child_[node];
      leafCount[leaves] = (count_[node] + 1) / 2;
      ++leaves;
    }
    if (leaves * 2 - 1 != end_) return false;
    int next = static_cast<int>(end_) - 1;
    int pair = next - 1;
    int leaf = static_cast<int>(leaves) - 1;
    auto placeLeaf = [&] {
      child_[next] = leafChild[leaf];
      count_[next] = leafCount[leaf];
      --next;
      --leaf;
    };
    while (next >= 0) {
      while (next >= pair && next >= 0) {
        if (leaf < 0) return false;
        placeLeaf();
      }
      if (next < 0) break;
      const std::uint32_t joined = count_[pair] + count_[pair + 1];
      while (leaf >= 0 && leafCount[leaf] <= joined) placeLeaf();
      if (next < 0) return false;
      child_[next] = static_cast<std::int16_t>(pair + 1);
      count_[next] = joined;
      --next;
      pair -= 2;
    }
    for (unsigned node = 0; node < end_; ++node) adopt(node);
    return true;
  }

 private:
  void setLeaf(unsigned node, unsigned symbol, std::uint32_t count) {
    child_[node] = static_cast<std::int16_t>(~symbol);
    count_[node] = count;
    leafOf_[symbol] = static_cast<std::uint16_t>(node);
  }
  void setInner(unsigned node, unsigned first, std::uint32_t count) {
    child_[node] = static_cast<std::int16_t>(first);
    count_[node] = count;
    adopt(node);
  }
  // Points what `node` holds back at it.
  void adopt(unsigned node) {
    const int child = child_[node];
    if (child < 0) {
      leafOf_[static_cast<unsigned>(~child)] = static_cast<std::uint16_t>(node);
    } else {
      parent_[child] = parent_[child - 1] = static_cast<std::uint16_t>(node);
    }
  }

  unsigned end_ = 0;
  std::array<std::int16_t, kMaxNodes> child_{};
  std::array<std::uint32_t, kMaxNodes> count_{};
  std::array<std::uint16_t, kMaxNodes> parent_{};
  std::array<std::uint16_t, kLh2Symbols> leafOf_{};
};

// -lh3-'s position code when a block carries none: 2 bits for position code 0,
// then 4, 5, 6, 7, 8 and 9 bits from codes 1, 3, 6, 13, 31 and 78 on.
constexpr std::array<std::uint8_t, kLh2PositionCodes> makeLh3FixedPositionLengths() {
  std::array<std::uint8_t, kLh2PositionCodes> lengths{};
  constexpr unsigned kFirst[] = {0, 1, 3, 6, 13, 31, 78, kLh2PositionCodes};
  constexpr std::uint8_t kLength[] = {2, 4, 5, 6, 7, 8, 9};
  for (unsigned range = 0; range < 7; ++range)
    for (unsigned code = kFirst[range]; code < kFirst[range + 1]; ++code)
      lengths[code] = kLength[range];
  return lengths;
}
constexpr auto kLh3FixedPositionLengths = makeLh3FixedPositionLengths();

// A -lh3- block's code lengths: for each code a flag bit and then (for the
// literal/length code) 4 bits + 1 or (for the position code) 4 bits. Lengths
// of 1, 1, 1 for the first three codes say instead that every symbol read is
// the one in the next `singleBits` bits.
bool readLh3Lengths(BitReader& reader, HuffmanTable& table, unsigned codes, bool flagged,
                    unsigned singleBits) {
  std::array<std::uint8_t, kLh2Symbols> lengths{};
  for (unsigned i = 0; i < codes; ++i) {
    if (flagged) {
      lengths[i] = reader.bits(1) == 1 ? static_cast<std::uint8_t>(reader.bits(4) + 1) : 0;
    } else {
      lengths[i] = static_cast<std::uint8_t>(reader.bits(4));
    }
    if (i == 2 && lengths[0] == 1 && lengths[1] == 1 && lengths[2] == 1) {
      const unsigned symbol = reader.bits(singleBits);
      if (symbol >= codes) return false;
      table.setSingle(symbol);
      return true;
    }
  }
  return table.build(lengths.data(), codes);
}

}  // namespace

bool decodeLh2(std::span<const std::uint8_t> packed, std::size_t originalSize, std::size_t limit,
               std::string& out) {
  std::vector<std::uint8_t> window(kLh2Window, ' ');
  std::uint32_t position = 0;
  const std::size_t length = std::min(originalSize, limit);
  Output output(window, position, length, out);
  BitReader reader(packed);
  GrowingHuffman literals;
  literals.startComplete(kLh2Symbols);
  // The position tree starts with code 0 alone and gains code n once more than
  // 64 * n bytes are out, up to code 127.
  GrowingHuffman positions;
  positions.startSingle();
  std::uint32_t positionMatches = 0;
  std::size_t nextPositionCode = 1;
  auto countPosition = [&](unsigned code) {
    if (positionMatches == 0x8000) {
      if (!positions.rebuild()) return false;
      positionMatches = positions.rootCount();
      positions.setRootCount(GrowingHuffman::kAboveAll);
    }
    positions.count(code);
    ++positionMatches;
    return true;
  };
  std::size_t done = 0;
  while (done < length) {
    const int symbol = literals.decode(reader);
    if (symbol < 0) return false;
    if (literals.rootCount() == 0x8000 && !literals.rebuild()) return false;
    literals.setRootCount(literals.rootCount() + 1);
    literals.count(static_cast<unsigned>(symbol));
    const unsigned value = finishLh2Symbol(reader, static_cast<unsigned>(symbol));
    if (value < 256) {
      output.put(static_cast<std::uint8_t>(value));
      ++done;
    } else {
      while (nextPositionCode < kLh2PositionCodes && done > nextPositionCode * 64) {
        positions.addSymbol(static_cast<unsigned>(nextPositionCode));
        if (!countPosition(static_cast<unsigned>(nextPositionCode))) return false;
        ++nextPositionCode;
      }
      const int code = positions.decode(reader);
      if (code < 0 || !countPosition(static_cast<unsigned>(code))) return false;
      const std::uint32_t distance = (static_cast<std::uint32_t>(code) << 6 | reader.bits(6)) + 1;
      const std::size_t take = std::min<std::size_t>(value - 256 + kMinMatch, length - done);
      output.copy(distance, take);
      done += take;
    }
    if (reader.overrun()) return false;
  }
  return true;
}

bool decodeLh3(std::span<const std::uint8_t> packed, std::size_t originalSize, std::size_t limit,
               std::string& out) {
  std::vector<std::uint8_t> window(kLh2Window, ' ');
  std::uint32_t position = 0;
  const std::size_t length = std::min(originalSize, limit);
  Output output(window, position, length, out);
  BitReader reader(packed);
  HuffmanTable literals;
  HuffmanTable positions;
  std::uint32_t blockLeft = 0;
  std::size_t done = 0;
  while (done < length) {
    if (blockLeft == 0) {
      // A count of 0 is 65,536 symbols, as with -lh5-.
      blockLeft = reader.bits(16);
      if (blockLeft == 0) blockLeft = 0x10000;
      if (!readLh3Lengths(reader, literals, kLh2Symbols, true, 9)) return false;
      if (reader.bits(1) == 1) {
        if (!readLh3Lengths(reader, positions, kLh2PositionCodes, false, 7)) return false;
      } else if (!positions.build(kLh3FixedPositionLengths.data(), kLh2PositionCodes)) {
        return false;
      }
      if (reader.overrun()) return false;
    }
    --blockLeft;
    const int symbol = literals.decode(reader);
    if (symbol < 0) return false;
    const unsigned value = finishLh2Symbol(reader, static_cast<unsigned>(symbol));
    if (value < 256) {
      output.put(static_cast<std::uint8_t>(value));
      ++done;
    } else {
      const int code = positions.decode(reader);
      if (code < 0) return false;
      const std::uint32_t distance = (static_cast<std::uint32_t>(code) << 6 | reader.bits(6)) + 1;
      const std::size_t take = std::min<std::size_t>(value - 256 + kMinMatch, length - done);
      output.copy(distance, take);
      done += take;
    }
    if (reader.overrun()) return false;
  }
  return true;
}

bool decodeLzs(std::span<const std::uint8_t> packed, std::size_t originalSize, std::size_t limit,
               std::string& out) {
  // A 2 KiB ring of blanks written from 2048 - 17 on; a match names its start in
  // the ring, not a distance.
  constexpr std::uint32_t kRing = 2048;
  std::vector<std::uint8_t> ring(kRing, ' ');
  std::uint32_t position = kRing - 17;
  const std::size_t length = std::min(originalSize, limit);
  Output output(ring, position, length, out);
  BitReader reader(packed);
  std::size_t done = 0;
  while (done < length) {
    if (reader.bits(1) == 1) {
      output.put(static_cast<std::uint8_t>(reader.bits(8)));
      ++done;
    } else {
      const std::uint32_t start = reader.bits(11);
      const std::size_t matchLength = reader.bits(4) + 2;
      const std::uint32_t distance = ((position - start - 1) & (kRing - 1)) + 1;
      const std::size_t take = std::min(matchLength, length - done);
      output.copy(distance, take);
      done += take;
    }
    if (reader.overrun()) return false;
  }
  return true;
}

bool decodeLz5(std::span<const std::uint8_t> packed, std::size_t originalSize, std::size_t limit,
               std::string& out) {
  // LArc's initial ring: 13 copies of each byte value, the values up, the
  // values down, 128 zeros, 110 blanks, and zeros where output begins, at
  // 4096 - 18.
  constexpr std::uint32_t kRing = 4096;
  std::vector<std::uint8_t> ring(kRing, 0);
  std::size_t fill = 0;
  for (unsigned value = 0; value < 256; ++value)
    for (int copy = 0; copy < 13; ++copy) ring[fill++] = static_cast<std::uint8_t>(value);
  for (unsigned value = 0; value < 256; ++value) ring[fill++] = static_cast<std::uint8_t>(value);
  for (unsigned value = 0; value < 256; ++value)
    ring[fill++] = static_cast<std::uint8_t>(255 - value);
  fill += 128;
  for (int blank = 0; blank < 128 - 18; ++blank) ring[fill++] = ' ';
  std::uint32_t position = kRing - 18;
  const std::size_t length = std::min(originalSize, limit);
  Output output(ring, position, length, out);
  std::size_t next = 0;
  std::size_t done = 0;
  unsigned flags = 0;
  unsigned flagsLeft = 0;
  while (done < length) {
    if (flagsLeft == 0) {
      if (next >= packed.size()) return false;
      flags = packed[next++];
      flagsLeft = 8;
    }
    const bool literal = (flags & 1) != 0;
    flags >>= 1;
    --flagsLeft;
    if (literal) {
      if (next >= packed.size()) return false;
      output.put(packed[next++]);
      ++done;
    } else {
      if (next + 2 > packed.size()) return false;
      const unsigned low = packed[next];
      const unsigned high = packed[next + 1];
      next += 2;
      const std::uint32_t start = low | (high & 0xF0) << 4;
      const std::size_t matchLength = (high & 0x0F) + 3;
      const std::uint32_t distance = ((position - start - 1) & (kRing - 1)) + 1;
      const std::size_t take = std::min(matchLength, length - done);
      output.copy(distance, take);
      done += take;
    }
  }
  return true;
}

bool decodeArjFastest(std::span<const std::uint8_t> packed, std::size_t originalSize,
                      std::size_t limit, std::string& out) {
  // A length is 1..n ones then a zero (at most 7 ones), then as many bits as
  // ones; 0 is a literal byte. A position the same way from 9 bits up to 13.
  std::vector<std::uint8_t> window(32768, 0);
  std::uint32_t position = 0;
  const std::size_t length = std::min(originalSize, limit);
  Output output(window, position, length, out);
  BitReader reader(packed);
  std::size_t done = 0;
  while (done < length) {
    unsigned width = 0;
    unsigned base = 0;
    for (unsigned step = 1; width < 7 && reader.bits(1) == 1; ++width, step <<= 1) base += step;
    const unsigned lengthCode = base + reader.bits(width);
    if (lengthCode == 0) {
      output.put(static_cast<std::uint8_t>(reader.bits(8)));
      ++done;
    } else {
      const std::size_t matchLength = lengthCode - 1 + kMinMatch;
      unsigned positionWidth = 9;
      unsigned positionBase = 0;
      for (unsigned step = 1u << 9; positionWidth < 13 && reader.bits(1) == 1;
           ++positionWidth, step <<= 1)
        positionBase += step;
      const std::uint32_t distance = positionBase + reader.bits(positionWidth) + 1;
      const std::size_t take = std::min(matchLength, length - done);
      output.copy(distance, take);
      done += take;
    }
    if (reader.overrun()) return false;
  }
  return true;
}

}  // namespace korvo::archives
