// The crypto module checked against a reviewed library: SHA-1, HMAC-SHA1,
// PBKDF2-HMAC-SHA1 and AES must give what the system's OpenSSL gives, on
// random keys, salts, passwords, lengths and iteration counts, once on the
// processor's instructions and once on the portable code. The random
// numbers come from a fixed seed (a failure names its case) and reach the
// sizes where the module's code changes its way: one SHA-1 block and the
// padding that spills into a second one, passwords longer than a block
// (which HMAC hashes first), several output blocks of PBKDF2, AES batches
// of eight blocks and the blocks left over.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "../unit/crypto_paths.h"
#include "Aes.h"
#include "Pbkdf2.h"
#include "Sha1.h"

namespace {

using Bytes = std::vector<uint8_t>;

class RandomBytes {
 public:
  explicit RandomBytes(uint32_t Seed) : engine_(Seed) {}
  size_t Size(size_t Low, size_t High) { return std::uniform_int_distribution<size_t>(Low, High)(engine_); }
  Bytes Make(size_t Length) {
    Bytes bytes(Length);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(engine_());
    return bytes;
  }

 private:
  std::mt19937 engine_;
};

std::string Hex(const Bytes& bytes) { return cryptotest::Hex(bytes.data(), bytes.size()); }

// The lengths every test meets besides its random ones: around one SHA-1
// block and the 55/56 bytes where the length no longer fits its padding.
const size_t kEdgeLengths[] = {0, 1, 19, 20, 55, 56, 63, 64, 65, 119, 120, 127, 128, 129, 1000};

class ModuleLikeOpenSsl : public cryptotest::PathTest<addon_cpu_sha_ni, cryptotest::ShaInstructions> {};
class AesLikeOpenSsl : public cryptotest::PathTest<addon_cpu_aes_ni, cryptotest::AesInstructions> {};

TEST_P(ModuleLikeOpenSsl, Sha1WholeAndInPieces) {
  RandomBytes random(1);
  std::vector<size_t> lengths(std::begin(kEdgeLengths), std::end(kEdgeLengths));
  for (int i = 0; i < 200; ++i) lengths.push_back(random.Size(0, 5000));
  for (size_t length : lengths) {
    const Bytes data = random.Make(length);
    Bytes expected(SHA_DIGEST_LENGTH);
    SHA1(data.data(), data.size(), expected.data());
    Bytes whole(ADDON_SHA1_DIGEST_LENGTH);
    addon_sha1(data.data(), data.size(), whole.data());
    EXPECT_EQ(Hex(whole), Hex(expected)) << length << " bytes";
    // The same bytes handed over in random pieces.
    addon_sha1_t ctx;
    addon_sha1_init(&ctx);
    for (size_t at = 0; at < length;) {
      const size_t piece = std::min(length - at, random.Size(0, 150));
      addon_sha1_update(&ctx, data.data() + at, piece);
      at += piece;
    }
    Bytes pieces(ADDON_SHA1_DIGEST_LENGTH);
    addon_sha1_final(&ctx, pieces.data());
    EXPECT_EQ(Hex(pieces), Hex(expected)) << length << " bytes in pieces";
  }
}

TEST_P(ModuleLikeOpenSsl, HmacSha1OnRandomKeysAndData) {
  RandomBytes random(2);
  for (int i = 0; i < 300; ++i) {
    // Keys up to three SHA-1 blocks: longer than one block, HMAC hashes them.
    const Bytes key = random.Make(i < 15 ? kEdgeLengths[i] : random.Size(0, 200));
    const Bytes data = random.Make(random.Size(0, 3000));
    Bytes expected(EVP_MAX_MD_SIZE);
    unsigned int expectedLength = 0;
    ASSERT_NE(HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()), data.data(), data.size(), expected.data(),
                   &expectedLength),
              nullptr);
    expected.resize(expectedLength);
    Bytes mac(ADDON_SHA1_DIGEST_LENGTH);
    addon_hmac_sha1(key.data(), key.size(), data.data(), data.size(), mac.data());
    EXPECT_EQ(Hex(mac), Hex(expected)) << key.size() << "-byte key, " << data.size() << " bytes";
  }
}

TEST_P(ModuleLikeOpenSsl, Pbkdf2OnRandomPasswordsSaltsAndCounts) {
  RandomBytes random(3);
  for (int i = 0; i < 60; ++i) {
    const Bytes password = random.Make(i < 15 ? kEdgeLengths[i] : random.Size(0, 150));
    // WinZip AES salts are 8, 12 or 16 bytes; other lengths as well.
    const Bytes salt = random.Make(random.Size(0, 40));
    const uint32_t iterations = static_cast<uint32_t>(i % 10 == 0 ? 1000 : random.Size(1, 300));
    // Up to four SHA-1 outputs: WinZip AES-256 asks for 66 bytes.
    const size_t length = i % 3 == 0 ? 66 : random.Size(1, 80);
    Bytes expected(length);
    ASSERT_EQ(PKCS5_PBKDF2_HMAC(reinterpret_cast<const char*>(password.data()), static_cast<int>(password.size()),
                                salt.data(), static_cast<int>(salt.size()), static_cast<int>(iterations), EVP_sha1(),
                                static_cast<int>(length), expected.data()),
              1);
    Bytes key(length, 0xAA);
    ASSERT_EQ(addon_pbkdf2_hmac_sha1(password.data(), password.size(), salt.data(), salt.size(), iterations, key.data(),
                                     key.size()),
              1);
    EXPECT_EQ(Hex(key), Hex(expected)) << password.size() << "-byte password, " << salt.size() << "-byte salt, "
                                       << iterations << " iterations, " << length << " bytes";
  }
}

TEST_P(AesLikeOpenSsl, EncryptsBlocksLikeOpenSslEcb) {
  RandomBytes random(4);
  const EVP_CIPHER* ciphers[] = {EVP_aes_128_ecb(), EVP_aes_192_ecb(), EVP_aes_256_ecb()};
  const size_t keyLengths[] = {16, 24, 32};
  for (int i = 0; i < 90; ++i) {
    const int which = i % 3;
    const Bytes key = random.Make(keyLengths[which]);
    // Whole batches of eight, batches and a rest, and single blocks.
    const size_t blocks = i < 30 ? static_cast<size_t>(i) : random.Size(0, 300);
    const Bytes plain = random.Make(blocks * ADDON_AES_BLOCK_LENGTH);
    Bytes expected(plain.size() + ADDON_AES_BLOCK_LENGTH);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    ASSERT_NE(ctx, nullptr);
    ASSERT_EQ(EVP_EncryptInit_ex(ctx, ciphers[which], nullptr, key.data(), nullptr), 1);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    int written = 0;
    ASSERT_EQ(EVP_EncryptUpdate(ctx, expected.data(), &written, plain.data(), static_cast<int>(plain.size())), 1);
    EVP_CIPHER_CTX_free(ctx);
    expected.resize(static_cast<size_t>(written));

    addon_aes_t aes;
    ASSERT_EQ(addon_aes_set_key(&aes, key.data(), key.size()), 1);
    Bytes out(plain.size());
    addon_aes_encrypt_blocks(&aes, plain.data(), out.data(), blocks);
    EXPECT_EQ(Hex(out), Hex(expected)) << key.size() << "-byte key, " << blocks << " blocks";
    // In place, as the counter mode of WinZip AES uses it.
    Bytes inPlace = plain;
    addon_aes_encrypt_blocks(&aes, inPlace.data(), inPlace.data(), blocks);
    EXPECT_EQ(Hex(inPlace), Hex(expected)) << key.size() << "-byte key, " << blocks << " blocks in place";
    addon_aes_clear(&aes);
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, ModuleLikeOpenSsl, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "Portable" : "ShaInstructions");
                         });
INSTANTIATE_TEST_SUITE_P(Paths, AesLikeOpenSsl, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "Portable" : "AesInstructions");
                         });

}  // namespace
