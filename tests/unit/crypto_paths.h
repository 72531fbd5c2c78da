// What the tests of the crypto module share: hex text of bytes, and a
// fixture that runs a test once on the processor's instructions and once on
// the portable code (forced through the module's switch).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "CpuFeatures.h"

namespace cryptotest {

inline std::string Hex(const uint8_t* bytes, size_t length) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (size_t i = 0; i < length; ++i) {
    text += digits[bytes[i] >> 4];
    text += digits[bytes[i] & 15];
  }
  return text;
}

inline std::vector<uint8_t> Bytes(const std::string& hex) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

// The parameter: true runs the portable code. Where the processor lacks the
// instructions (Present), their run is skipped, naming them (What).
template <int (*Present)(), const char* What()>
class PathTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (!GetParam() && !Present()) GTEST_SKIP() << "this processor has no " << What() << " instructions";
    addon_crypto_force_portable(GetParam());
  }
  void TearDown() override { addon_crypto_force_portable(0); }
};

inline const char* ShaInstructions() { return "SHA"; }
inline const char* AesInstructions() { return "AES"; }

}  // namespace cryptotest
