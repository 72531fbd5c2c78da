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

// PBKDF2-HMAC-SHA1 keys: the vectors of RFC 6070 and, at the sizes WinZip
// AES asks for, keys from an independent implementation.
struct DerivationCase {
  std::string password;
  std::string salt;
  uint32_t iterations;
  const char* key;  // hex
};

inline const DerivationCase kPbkdf2Cases[] = {
    // RFC 6070
    {"password", "salt", 1, "0c60c80f961f0e71f3a9b524af6012062fe037a6"},
    {"password", "salt", 2, "ea6c014dc72d6f8ccd1ed92ace1d41f0d8de8957"},
    {"password", "salt", 4096, "4b007901b765489abead49d926f721d065a429c1"},
    {"passwordPASSWORDpassword", "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096,
     "3d2eec4fe41c849b80c8d83662c0e44a8b291a964cf2f07038"},
    {std::string("pass\0word", 9), std::string("sa\0lt", 5), 4096, "56fa6aa75548099dcc37d7f03425e0c3"},
    // The sizes WinZip AES asks for (2 keys + 2 check bytes, salt of half the
    // key size), with passwords at, just over and far over one SHA-1 block.
    {std::string(100, 'k'), "saltsalt", 1000,
     "c19f95c3919b01a1a4c7afe5489423831b302c4c131df28d82223a44cef4c7e15b8b36e24ad8da9cdc8daa3705a4ded2c8177644016517eec0"
     "8f167e2ca81c9f339a"},
    {std::string(64, 'x'), "0123456789ab", 1000,
     "dade03cc510511e9e6eae1eb5ac2b235916d9be410cc5e11c1a31f6e8268a3b0e50b31ccec93df6082c944323cff969991c0"},
    {std::string(65, 'x'), "0123456789abcdef", 1000,
     "4e7615a5cf92c0160de5a459eeb5aa53988177ac1294c0a5eb8ba3ffc4331541ac3b"},
};

}  // namespace cryptotest
