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

#include "crypto_paths.h"

extern "C" bool _zip_crypto_pbkdf2(const zip_uint8_t* key, zip_uint64_t key_length, const zip_uint8_t* salt,
                                   zip_uint16_t salt_length, zip_uint16_t iterations, zip_uint8_t* output,
                                   zip_uint16_t output_length);

namespace {

TEST(ZipKeyDerivation, MatchesReferenceKeys) {
  for (const cryptotest::DerivationCase& c : cryptotest::kPbkdf2Cases) {
    std::vector<uint8_t> output(std::string(c.key).size() / 2, 0xAA);
    ASSERT_TRUE(_zip_crypto_pbkdf2(reinterpret_cast<const zip_uint8_t*>(c.password.data()), c.password.size(),
                                   reinterpret_cast<const zip_uint8_t*>(c.salt.data()),
                                   static_cast<zip_uint16_t>(c.salt.size()), static_cast<zip_uint16_t>(c.iterations),
                                   output.data(), static_cast<zip_uint16_t>(output.size())))
        << c.password.size() << "-byte password, " << c.iterations << " iterations";
    EXPECT_EQ(cryptotest::Hex(output.data(), output.size()), c.key)
        << c.password.size() << "-byte password, " << c.iterations << " iterations";
  }
}

}  // namespace
