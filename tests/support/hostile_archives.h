// Hostile archives made byte by byte for the tests of the readers' bounds:
// small generators rather than large files kept in the tree.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "archives/source.h"

namespace korvo::testing::hostile {

using archives::crc32Of;

inline void put16(std::string& to, std::size_t at, std::uint32_t v) {
  to[at] = static_cast<char>(v & 0xFF);
  to[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}
inline void put32(std::string& to, std::size_t at, std::uint32_t v) {
  put16(to, at, v & 0xFFFF);
  put16(to, at + 2, v >> 16);
}

// LHA: level-1 headers whose extended headers run through all the
// headers after them into one long chain, each header refused only at the
// chain's end (its packed size cannot hold the chain).
inline std::string lhaSharedChain(int headers, std::size_t chainBytes) {
  std::string file = "MZ";
  file.resize(64, '\0');
  constexpr std::size_t kHeader = 28;  // a one-letter name
  for (int i = 0; i < headers; ++i) {
    std::string h(kHeader, '\0');
    h[0] = static_cast<char>(kHeader - 2);
    h.replace(2, 5, "-lh0-");
    h[19] = 0x20;
    h[20] = 1;  // level
    h[21] = 1;
    h[22] = 'A';
    h[25] = 'M';
    // The first extended header spans the next basic header whole, whose last
    // two bytes are the next size again; the last one leads into the chain.
    put16(h, kHeader - 2, i + 1 < headers ? kHeader : 3);
    std::uint8_t sum = 0;
    for (std::size_t j = 2; j < kHeader; ++j) sum = static_cast<std::uint8_t>(sum + h[j]);
    h[1] = static_cast<char>(sum);
    file += h;
  }
  // Records of three bytes: an unknown type and the next record's size.
  for (std::size_t at = 0; at + 3 <= chainBytes; at += 3) {
    const bool last = at + 6 > chainBytes;
    file += std::string{'\x3F', last ? '\0' : '\x03', '\0'};
  }
  return file;
}

// RAR 2.0 streams that decode to a great deal from a few bytes: one
// literal, one match of 258 bytes at distance 1, and then "the last match
// again" (two bits) as often as wanted.
class BitWriter {
 public:
  void put(std::uint32_t value, int count) {
    for (int i = count - 1; i >= 0; --i) {
      if (used_ == 0) bytes.push_back('\0');
      if ((value >> i) & 1) bytes.back() = static_cast<char>(bytes.back() | (0x80 >> used_));
      used_ = (used_ + 1) & 7;
    }
  }
  std::string bytes;

 private:
  int used_ = 0;
};

inline void writeRar20Codes(BitWriter& out) {
  out.put(0, 1);  // no audio block
  out.put(0, 1);  // lengths anew
  // The code of the code lengths: symbols 0, 1, 2, 17 and 18 of three bits.
  for (int symbol = 0; symbol < 19; ++symbol)
    out.put(symbol <= 2 || symbol == 17 || symbol == 18 ? 3 : 0, 4);
  const auto zeros = [&](int n) {
    while (n >= 11) {
      const int run = std::min(n, 138);
      out.put(4, 3);  // symbol 18
      out.put(static_cast<std::uint32_t>(run - 11), 7);
      n -= run;
    }
    if (n >= 3) {
      out.put(3, 3);  // symbol 17
      out.put(static_cast<std::uint32_t>(n - 3), 3);
      n = 0;
    }
    for (; n > 0; --n) out.put(0, 3);
  };
  // Main code: 'A' (1 bit "0"), 256 the last match again ("10"), 297 the
  // longest match ("11"); distance code: slot 0 (distance 1), "0".
  zeros(65);
  out.put(1, 3);
  zeros(190);
  out.put(2, 3);
  zeros(40);
  out.put(2, 3);
  out.put(1, 3);
  zeros(48 - 1 + 28);
}

// A member's packed bytes yielding at least `produce` bytes; `first` sends
// the codes and the first match, a solid member goes on with them.
inline std::string rar20Stream(std::uint64_t produce, bool first) {
  BitWriter out;
  std::uint64_t made = 0;
  if (first) {
    writeRar20Codes(out);
    out.put(0, 1);   // 'A'
    out.put(3, 2);   // match, length slot 27 ...
    out.put(31, 5);  // ... 224 + 3 + 31 = 258 bytes
    out.put(0, 1);   // distance 1
    made = 259;
  }
  for (; made < produce; made += 258) out.put(2, 2);
  out.bytes.append(2, '\0');
  return out.bytes;
}

inline std::string rarFile(const std::string& name, const std::string& packed,
                           std::uint32_t originalSize, bool solid, std::uint8_t version = 20,
                           std::uint32_t crc = 0) {
  std::string h(32, '\0');
  h[2] = 0x74;
  put16(h, 3, 0x8000 | (solid ? 0x0010 : 0));
  put16(h, 5, static_cast<std::uint32_t>(32 + name.size()));
  put32(h, 7, static_cast<std::uint32_t>(packed.size()));
  put32(h, 11, originalSize);
  put32(h, 16, crc);
  h[24] = static_cast<char>(version);
  h[25] = 0x33;
  put16(h, 26, static_cast<std::uint32_t>(name.size()));
  put32(h, 28, 0x20);
  h += name;
  put16(h, 0, crc32Of(h.data() + 2, h.size() - 2) & 0xFFFF);
  return h + packed;
}

inline const std::string kRarMain = std::string("Rar!\x1A\x07\x00", 7) +
                                    std::string("\0\0\x73\0\0\x0D\0", 7) + std::string(6, '\0');

// Solid members of `memberSize` each before the description; with `later`,
// a member of RAR 2.9 stands before it, which the old reader leaves to
// libarchive only when it comes to it.
inline std::string rarSolidChain(int members, std::uint32_t memberSize, bool later,
                                 const std::string& text) {
  std::string chain;
  for (int i = 0; i < members; ++i)
    chain +=
        rarFile("PART" + std::to_string(i), rar20Stream(memberSize, i == 0), memberSize, i > 0);
  if (later) chain += rarFile("LATER.TXT", rar20Stream(1024, false), 1024, true, 29);
  chain +=
      rarFile("FILE_ID.DIZ", rar20Stream(text.size(), false),
              static_cast<std::uint32_t>(text.size()), true, 20, crc32Of(text.data(), text.size()));
  return chain;
}

// The RAR whose eight signatures behind a stub each lead, through a block
// that jumps there, to one chain of seven solid members of `memberSize`, a
// member of RAR 2.9 and the description `text`.
inline std::string rarSignaturesSharingOneChain(std::uint32_t memberSize, const std::string& text) {
  std::string file = "MZ";
  file.resize(64, '\0');
  constexpr std::size_t kStart = 7 + 13 + 11;
  const std::size_t chainAt = file.size() + 8 * kStart;
  for (int i = 0; i < 8; ++i) {
    const std::size_t at = file.size();
    std::string jump(11, '\0');
    jump[2] = 0x7A;
    put16(jump, 3, 0x8000);
    put16(jump, 5, 11);
    put32(jump, 7, static_cast<std::uint32_t>(chainAt - (at + kStart)));
    file += kRarMain + jump;
  }
  file += rarSolidChain(7, memberSize, true, text);
  return file;
}

}  // namespace korvo::testing::hostile
