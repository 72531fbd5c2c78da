// SHA-1 of the crypto module on both of its paths: the processor's SHA
// instructions and the portable code (forced through the module's switch).
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <algorithm>

#include "crypto_paths.h"
#include "Sha1.h"

namespace {

using cryptotest::Hex;

// Hashes the data in a single update, which makes it the reference for the test that feeds pieces.
std::string Sha1Hex(const std::string& data) {
  uint8_t digest[ADDON_SHA1_DIGEST_LENGTH];
  addon_sha1(data.data(), data.size(), digest);
  return Hex(digest, sizeof(digest));
}

using Sha1Path = cryptotest::PathTest<addon_cpu_sha_ni, cryptotest::ShaInstructions>;

TEST_P(Sha1Path, GivesThePublishedDigests) {
  EXPECT_EQ(Sha1Hex(""), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
  EXPECT_EQ(Sha1Hex("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
  // These 56 bytes leave no room in a 64-byte block for the 0x80 byte and the eight length bytes,
  // so the padding spills into a second block.
  EXPECT_EQ(Sha1Hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "84983e441c3bd26ebaae4aa1f95129e5e54670f1");
  EXPECT_EQ(Sha1Hex("abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrs"
                    "tnopqrstu"),
            "a49b2446a02c645bf419f995b67091253a04a259");
  EXPECT_EQ(Sha1Hex(std::string(1000000, 'a')), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
}

// Pieces of every size around the block and padding boundaries give the
// digest of the whole.
TEST_P(Sha1Path, HashesDataGivenInPiecesLikeTheWhole) {
  // The fixed seed gives the same bytes on every run, so a failure can be repeated.
  std::mt19937 random(26);
  std::string data(1000, '\0');
  for (char& c : data) c = static_cast<char>(random());
  // 55 bytes plus 1 padding byte and 8 length bytes fill one block exactly; 56 need a second. 119
  // and 120 are the same border one block later.
  for (size_t total : {0u, 1u, 55u, 56u, 63u, 64u, 65u, 119u, 120u, 128u, 1000u}) {
    std::string whole = Sha1Hex(data.substr(0, total));
    // Pieces of 63 and 65 drift against the 64-byte blocks, so the context has to join leftovers
    // with new data.
    for (size_t piece : {1u, 7u, 63u, 64u, 65u}) {
      addon_sha1_t ctx;
      addon_sha1_init(&ctx);
      // With a total of 0 no update is made, and final must cope right after init. The last piece
      // may be short: 65 bytes in pieces of 7 end with 2 bytes at offset 63.
      for (size_t at = 0; at < total; at += piece) {
        addon_sha1_update(&ctx, data.data() + at, std::min(piece, total - at));
      }
      uint8_t digest[ADDON_SHA1_DIGEST_LENGTH];
      addon_sha1_final(&ctx, digest);
      EXPECT_EQ(Hex(digest, sizeof(digest)), whole) << total << " bytes in pieces of " << piece;
    }
  }
}

// Every test runs once per path, and the name generator puts the path into the test's name.
INSTANTIATE_TEST_SUITE_P(Paths, Sha1Path, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "Portable" : "ShaInstructions";
                         });

}  // namespace
