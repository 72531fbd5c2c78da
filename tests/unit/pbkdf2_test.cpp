// HMAC-SHA1 and PBKDF2-HMAC-SHA1 of the crypto module against the published
// test vectors (RFC 2202, RFC 6070), on the SHA instructions and on the
// portable code.
#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <string>
#include <vector>

#include "crypto_paths.h"
#include "Pbkdf2.h"

namespace {

using cryptotest::Hex;

using KeyedHashPath = cryptotest::PathTest<addon_cpu_sha_ni, cryptotest::ShaInstructions>;

// Key and data are strings with a length of their own, so any byte value can occur in them; the
// code is given in hex.
struct HmacCase {
  std::string key;
  std::string data;
  const char* mac;
};

// The bytes 1 to 25, which are 0x01 to 0x19 in hex.
std::string Key0102To19() {
  std::string key;
  for (int i = 1; i <= 25; ++i) key += static_cast<char>(i);
  return key;
}

TEST_P(KeyedHashPath, HmacGivesTheCodesOfRfc2202) {
  // HMAC hashes a key longer than the 64-byte SHA-1 block first and pads a shorter one with zeros.
  // The 80-byte keys take the first way, the others the second.
  const HmacCase cases[] = {
      {std::string(20, '\x0b'), "Hi There", "b617318655057264e28bc0b6fb378c8ef146be00"},
      {"Jefe", "what do ya want for nothing?", "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
      {std::string(20, '\xaa'), std::string(50, '\xdd'), "125d7342b9ac11cd91a39af48aa17b4f63f175d3"},
      {Key0102To19(), std::string(50, '\xcd'), "4c9007f4026250c6bc8414f9bf50c86c2d7235da"},
      {std::string(20, '\x0c'), "Test With Truncation", "4c1a03424b55e07fe7f27be1d58bb9324a9a5a04"},
      {std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
       "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
      {std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data",
       "e8e99d0f45237d786d6bbaa7965c7808bbff1a91"},
  };
  for (const HmacCase& c : cases) {
    uint8_t mac[ADDON_SHA1_DIGEST_LENGTH];
    addon_hmac_sha1(reinterpret_cast<const uint8_t*>(c.key.data()), c.key.size(), c.data.data(), c.data.size(), mac);
    EXPECT_EQ(Hex(mac, sizeof(mac)), c.mac) << c.key.size() << "-byte key, " << c.data.size() << " bytes";

    // The same in pieces, as the data of an entry arrives.
    addon_hmac_sha1_t ctx;
    addon_hmac_sha1_init(&ctx, reinterpret_cast<const uint8_t*>(c.key.data()), c.key.size());
    // Since 64 is no multiple of 3, longer data crosses a block boundary in the middle of a piece.
    // The minimum keeps the last piece inside the data: "Hi There" goes in as 3, 3 and 2 bytes.
    for (size_t at = 0; at < c.data.size(); at += 3) {
      addon_hmac_sha1_update(&ctx, c.data.data() + at, std::min<size_t>(3, c.data.size() - at));
    }
    addon_hmac_sha1_final(&ctx, mac);
    EXPECT_EQ(Hex(mac, sizeof(mac)), c.mac) << c.key.size() << "-byte key, in pieces";
  }
}

TEST_P(KeyedHashPath, Pbkdf2GivesTheKeysOfRfc6070) {
  for (const cryptotest::DerivationCase& c : cryptotest::kPbkdf2Cases) {
    // Two hex digits make one byte, so half the text's length is the key length to ask for. The
    // 0xAA filling makes bytes that were never written show up in the comparison.
    std::vector<uint8_t> key(std::string(c.key).size() / 2, 0xAA);
    ASSERT_EQ(addon_pbkdf2_hmac_sha1(reinterpret_cast<const uint8_t*>(c.password.data()), c.password.size(),
                                     reinterpret_cast<const uint8_t*>(c.salt.data()), c.salt.size(), c.iterations,
                                     key.data(), key.size()),
              1);
    EXPECT_EQ(Hex(key.data(), key.size()), c.key) << c.password << ", " << c.iterations << " iterations";
  }
}

// The parameter is true for the portable code and false for the SHA instructions; the lambda turns
// it into a readable test name.
INSTANTIATE_TEST_SUITE_P(Paths, KeyedHashPath, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "Portable" : "ShaInstructions";
                         });

// PBKDF2 combines the results of its iterations, so a count of zero defines no key. The call
// reports this with 0, where success gives 1.
TEST(Pbkdf2, RefusesZeroIterations) {
  uint8_t key[20] = {};
  EXPECT_EQ(addon_pbkdf2_hmac_sha1(reinterpret_cast<const uint8_t*>("pw"), 2, reinterpret_cast<const uint8_t*>("s"), 1,
                                   0, key, sizeof(key)),
            0);
}

}  // namespace
