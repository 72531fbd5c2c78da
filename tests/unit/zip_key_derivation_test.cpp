// The key derivation of WinZip AES entries (PBKDF2 with HMAC-SHA1) inside our
// libzip build, which both backends (OpenSSL natively, the Windows one) hand
// to the crypto module. It must give the keys of RFC 6070 and of an
// independent implementation, including passwords longer than a SHA-1 block,
// which HMAC hashes first.
#include <gtest/gtest.h>
#include <zip.h>

#include <cstdint>
#include <string>
#include <vector>

extern "C" bool _zip_crypto_pbkdf2(const zip_uint8_t* key, zip_uint64_t key_length, const zip_uint8_t* salt,
                                   zip_uint16_t salt_length, zip_uint16_t iterations, zip_uint8_t* output,
                                   zip_uint16_t output_length);

namespace {

struct DerivationCase {
  std::string password;
  std::string salt;
  uint16_t iterations;
  std::string expectedHex;
};

std::string Hex(const std::vector<uint8_t>& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (uint8_t b : bytes) {
    text += digits[b >> 4];
    text += digits[b & 15];
  }
  return text;
}

const DerivationCase kCases[] = {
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

TEST(ZipKeyDerivation, MatchesReferenceKeys) {
  for (const DerivationCase& c : kCases) {
    std::vector<uint8_t> output(c.expectedHex.size() / 2, 0xAA);
    ASSERT_TRUE(_zip_crypto_pbkdf2(reinterpret_cast<const zip_uint8_t*>(c.password.data()), c.password.size(),
                                   reinterpret_cast<const zip_uint8_t*>(c.salt.data()),
                                   static_cast<zip_uint16_t>(c.salt.size()), c.iterations, output.data(),
                                   static_cast<zip_uint16_t>(output.size())))
        << c.password.size() << "-byte password, " << c.iterations << " iterations";
    EXPECT_EQ(Hex(output), c.expectedHex) << c.password.size() << "-byte password, " << c.iterations << " iterations";
  }
}

}  // namespace
