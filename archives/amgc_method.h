// AMGC 2.2's compressed blocks. AMGC codes a block as Deflate codes a block:
// literals and match lengths share one canonical Huffman code of 288
// symbols, distances have a code of 32, the bits are taken least significant
// first. It differs in its length and distance tables, in how a block sends
// its code lengths, in having no end code (the block header says how long the
// block is) and in its window, which is AMGC's own 64 KiB buffer: each block
// is decoded after a copy of the previous one. "Super Fast" members (flag
// 08h) use fixed codes; every other mode sends its codes in each block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace korvo::archives {

class AmgcBlockDecoder {
 public:
  // A member's blocks, in order, through one decoder: the window of a block
  // is what the member's blocks before it left.
  explicit AmgcBlockDecoder(bool fixedCodes);

  // One block of `length` bytes (at most 32000) with method byte `method`
  // (0 stored, 1 compressed, 3 compressed with each CR LF pair sent as CR),
  // from `payload`, the bytes after the block's header. Appends the block's
  // bytes to `out` and gives how many bytes of `payload` the block took;
  // nothing if the block is damaged (a code no table holds, a distance before
  // the window, a match past the block's end, too few bytes).
  std::optional<std::size_t> decodeBlock(std::uint8_t method, std::size_t length,
                          std::span<const std::uint8_t> payload, std::string& out);

 private:
  bool inflate(std::span<const std::uint8_t> payload, std::size_t length, std::size_t& taken);

  bool fixedCodes_;
  // AMGC decodes each block at offset kWindow of its buffer after moving the
  // buffer's upper kWindow bytes down, so positions below kWindow are the
  // previous block's (and past a short block's end, the one before it). A
  // member starts on zeros, and AMGC's own matches reach into them (50 zero
  // bytes begin with a match one byte back).
  // Between blocks the two halves differ only in the bytes the last block
  // wrote, so only those are moved.
  std::vector<std::uint8_t> window_;
  std::size_t lastLength_ = 0;
};

}  // namespace korvo::archives
