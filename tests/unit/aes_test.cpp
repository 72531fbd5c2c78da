// AES block encryption of the crypto module against FIPS 197 (the example
// vectors of its appendices), on the AES instructions and on the portable
// code, one block and many blocks per call.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "Aes.h"
#include "crypto_paths.h"

namespace {

using cryptotest::Bytes;
using cryptotest::Hex;

using AesPath = cryptotest::PathTest<addon_cpu_aes_ni, cryptotest::AesInstructions>;

struct BlockCase {
  const char* key;
  const char* plain;
  const char* cipher;
  const char* lastRoundKey;  // FIPS 197 appendix A, where it gives one for the key
};

TEST_P(AesPath, EncryptsTheExamplesOfFips197) {
  const BlockCase cases[] = {
      // Appendix B, and appendix A.1 for the key expansion
      {"2b7e151628aed2a6abf7158809cf4f3c", "3243f6a8885a308d313198a2e0370734", "3925841d02dc09fbdc118597196a0b32",
       "d014f9a8c9ee2589e13f0cc8b6630ca6"},
      // Appendix C.1 to C.3
      {"000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff", "69c4e0d86a7b0430d8cdb78070b4c55a", ""},
      {"000102030405060708090a0b0c0d0e0f1011121314151617", "00112233445566778899aabbccddeeff",
       "dda97ca4864cdfe06eaf70a0ec0d7191", ""},
      {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", "00112233445566778899aabbccddeeff",
       "8ea2b7ca516745bfeafc49904b496089", ""},
      // Appendix A.2 and A.3: keys whose expansion differs (192 and 256 bits)
      {"8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b", "", "", "e98ba06f448c773c8ecc720401002202"},
      {"603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4", "", "", "fe4890d1e6188d0b046df344706c631e"},
  };
  for (const BlockCase& c : cases) {
    std::vector<uint8_t> key = Bytes(c.key);
    addon_aes_t aes;
    ASSERT_EQ(addon_aes_set_key(&aes, key.data(), key.size()), 1);
    EXPECT_EQ(aes.use_aes_ni != 0, !GetParam());
    if (*c.lastRoundKey) {
      EXPECT_EQ(Hex(aes.round_keys + 16 * aes.rounds, 16), c.lastRoundKey) << c.key;
    }
    if (*c.plain) {
      std::vector<uint8_t> block = Bytes(c.plain);
      uint8_t out[16];
      addon_aes_encrypt_blocks(&aes, block.data(), out, 1);
      EXPECT_EQ(Hex(out, 16), c.cipher) << c.key;
    }
    addon_aes_clear(&aes);
  }
}

// Many blocks in one call (the eight-at-a-time part and the rest), also in
// place, give what one block per call gives.
TEST_P(AesPath, ManyBlocksPerCallEqualOneBlockPerCall) {
  std::mt19937 random(197);
  std::vector<uint8_t> data(16 * 37);
  for (uint8_t& b : data) b = static_cast<uint8_t>(random());
  for (size_t keyLength : {16u, 24u, 32u}) {
    std::vector<uint8_t> key(keyLength);
    for (uint8_t& b : key) b = static_cast<uint8_t>(random());
    addon_aes_t aes;
    ASSERT_EQ(addon_aes_set_key(&aes, key.data(), key.size()), 1);
    std::vector<uint8_t> single(data.size());
    for (size_t i = 0; i < data.size(); i += 16) addon_aes_encrypt_blocks(&aes, data.data() + i, single.data() + i, 1);
    for (size_t count : {7u, 8u, 9u, 16u, 37u}) {
      std::vector<uint8_t> many(data.begin(), data.begin() + 16 * count);
      addon_aes_encrypt_blocks(&aes, many.data(), many.data(), count);
      EXPECT_EQ(many, std::vector<uint8_t>(single.begin(), single.begin() + 16 * count))
          << keyLength * 8 << "-bit key, " << count << " blocks";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, AesPath, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "Portable" : "AesInstructions";
                         });

TEST(Aes, RefusesKeysOfOtherLengths) {
  uint8_t key[33] = {};
  addon_aes_t aes;
  for (size_t length : {0u, 8u, 15u, 17u, 31u, 33u}) EXPECT_EQ(addon_aes_set_key(&aes, key, length), 0) << length;
}

}  // namespace
