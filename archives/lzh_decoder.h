// The LZ77 + Huffman methods of the LHarc/LHA/LArc family (and ARJ 1-3, BSArc
// method 7, which use the same static-Huffman stream). Each decoder appends at
// most `limit` bytes of a member's `originalSize` to `out` and returns false on
// a damaged stream: a code no table holds, bad code lengths, a stream that ends
// before the member does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace korvo::archives {

// The parameters of a static-Huffman stream: how many position codes the P tree
// has and how many bits give their count in a block header. The window is
// always 64 KiB, the most any of them reaches back.
struct LzhParameters {
  unsigned positionCodes;
  unsigned positionCountBits;
};

inline constexpr LzhParameters kLh4Parameters{13, 4};  // 4 KiB window
inline constexpr LzhParameters kLh5Parameters{14, 4};  // 8 KiB
inline constexpr LzhParameters kLh6Parameters{16, 5};  // 32 KiB
inline constexpr LzhParameters kLh7Parameters{17, 5};  // 64 KiB
// ARJ methods 1 to 3: the -lh7- stream shape, a 26,624-byte window.
inline constexpr LzhParameters kArjParameters{17, 5};

// The static-Huffman decoder of -lh4- to -lh7-. It keeps its window between
// calls, so the members of a solid archive (BSArc block mode) are decoded one
// after the other, each from its own bit stream, each reaching back into the
// members before it.
class LzhDecoder {
 public:
  explicit LzhDecoder(LzhParameters parameters);

  // Decodes the first `length` bytes of one member's stream, appending the first
  // `keep` of them to `out`. False on a damaged stream; the window is then
  // unusable for later members.
  bool decodeMember(std::span<const std::uint8_t> packed, std::uint64_t length,
                    std::size_t keep, std::string& out);
  // Bytes that enter the window as they stand (a stored member of a solid
  // archive).
  void addToWindow(std::span<const std::uint8_t> bytes);

 private:
  LzhParameters parameters_;
  std::vector<std::uint8_t> window_;
  std::uint32_t position_ = 0;
};

// -lh4- to -lh7- (and ARJ 1-3) for one member.
bool decodeLzh(std::span<const std::uint8_t> packed, std::size_t originalSize,
               std::size_t limit, std::string& out, LzhParameters parameters);
// -lh1- (LHarc 1.x): 4 KiB window, adaptive Huffman over 314 symbols, fixed
// position code.
bool decodeLh1(std::span<const std::uint8_t> packed, std::size_t originalSize,
               std::size_t limit, std::string& out);
// -lh2- (LHA 2.x test versions): 8 KiB window, adaptive Huffman over 286
// literal/length symbols and over position codes that grow with the output.
bool decodeLh2(std::span<const std::uint8_t> packed, std::size_t originalSize,
               std::size_t limit, std::string& out);
// -lh3- (LHA 2.x test versions): 8 KiB window, static Huffman blocks with
// 4-bit code lengths and an optional fixed position code.
bool decodeLh3(std::span<const std::uint8_t> packed, std::size_t originalSize,
               std::size_t limit, std::string& out);
// -lzs- (LArc): 2 KiB window, literal flag bit, 11-bit position, 4-bit length.
bool decodeLzs(std::span<const std::uint8_t> packed, std::size_t originalSize,
               std::size_t limit, std::string& out);
// -lz5- (LArc, LHarc): 4 KiB window with LArc's initial fill, flag bytes.
bool decodeLz5(std::span<const std::uint8_t> packed, std::size_t originalSize,
               std::size_t limit, std::string& out);

// ARJ method 4 ("fastest"): LZ77 with unary-prefixed lengths and positions,
// no Huffman coding, 26,624-byte window.
bool decodeArjFastest(std::span<const std::uint8_t> packed, std::size_t originalSize,
                      std::size_t limit, std::string& out);

}  // namespace korvo::archives
