// The test data of tests/data/, shared by the archive readers' tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <string_view>

namespace korvo::testing {

// The bytes of tests/data/<path>; a file that cannot be read fails the test.
inline std::string dataFile(std::string_view path) {
  const std::string full = std::string(KORVO_SOURCE_DIR) + "/tests/data/" + std::string(path);
  std::ifstream in(full, std::ios::binary);
  EXPECT_TRUE(in.good()) << full;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Bytes as the decoders take them.
inline std::span<const std::uint8_t> bytesOf(std::string_view bytes) {
  return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
}

}  // namespace korvo::testing
