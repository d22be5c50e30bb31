// BSArc 2.0's PPM method (-++, entry flag 4000h), learnt from BSA.EXE: an
// order-5 PPM model whose counts drive a 16-bit arithmetic decoder (the
// low/high/value coder of Witten, Neal and Cleary, bits most significant
// first). A member's packed bytes are a memory level (1 to 4: how many
// contexts and count nodes the model keeps) and the coded bits; the text
// ends with an end code BSA sends through every context. In block mode the
// model (not the coder) carries on from member to member.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace korvo::archives {

class BsarcPpmModel;

class BsarcPpmDecoder {
 public:
  // `carryModel`: block mode, one model for all the archive's PPM members.
  explicit BsarcPpmDecoder(bool carryModel);
  ~BsarcPpmDecoder();

  // Decodes one member: the first min(originalSize, limit) bytes go to
  // `out`. With `toTheEnd` it goes on through the member's end code, so that
  // a carried model is where BSA's was for the next member. False on a
  // damaged stream: an unknown level, an early end code, bits far past the
  // packed bytes, or more work than any genuine member of that size costs.
  bool decodeMember(std::span<const std::uint8_t> packed, std::size_t originalSize,
                    std::size_t limit, bool toTheEnd, std::string& out);

 private:
  bool carryModel_;
  std::unique_ptr<BsarcPpmModel> model_;
};

}  // namespace korvo::archives
