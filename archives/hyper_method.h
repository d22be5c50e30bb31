// The "HP" method of Hyper (HYPER.EXE 2.5/2.6): a table of up to 8191 strings
// per block, each new string the join of two earlier ones, coded with an
// adaptive Huffman tree whose leaves are the table's most used entries. The
// method is described in mkrueger/unarc-rs doc/hyper.md.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace korvo::archives {

// Appends the first min(originalSize, limit) bytes the packed stream yields
// to `out`. `version` is the member's BCD version byte: 2.x streams only.
// False on a damaged stream (or one that ends before those bytes).
bool decodeHyper(std::span<const std::uint8_t> packed, std::size_t originalSize,
                 std::size_t limit, std::string& out, std::uint8_t version);

// The checksum Hyper keeps of a member's packed bytes: add each byte to the
// 32-bit sum, then rotate the sum left by one.
std::uint32_t hyperChecksumOf(std::span<const std::uint8_t> packed);

}  // namespace korvo::archives
