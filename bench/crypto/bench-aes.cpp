// Bulk AES of the crypto module beside OpenSSL's batched ECB: AES-256 over
// the same 64 KiB buffer again and again (the size the extraction decrypts
// at a time), each way in turn for a few rounds, the best round of each
// counting. Natively it runs the module on the processor's AES instructions,
// the module's portable code and OpenSSL (EVP aes-256-ecb); the Windows
// build has no OpenSSL and runs the module's two ways only (bench/crypto/run
// puts them beside the native OpenSSL figure).
//
//   bench-aes [SECONDS_PER_ROUND]
//
// Prints one line per way: MiB/s, and name=MiB/s for the scripts.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "Aes.h"
#include "CpuFeatures.h"

#ifdef ADDON_BENCH_OPENSSL
#include <openssl/evp.h>
#endif

namespace {

constexpr size_t kBuffer = 64 * 1024;

// MiB/s of Work (one pass over the buffer) over Seconds.
double Speed(const std::function<void()>& Work, double Seconds) {
  const auto start = std::chrono::steady_clock::now();
  size_t passes = 0;
  double elapsed = 0;
  do {
    for (int i = 0; i < 64; ++i) Work();
    passes += 64;
    elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  } while (elapsed < Seconds);
  return static_cast<double>(passes) * kBuffer / 1048576.0 / elapsed;
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 0.4;
  std::vector<uint8_t> key(32), buffer(kBuffer);
  for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(i * 37 + 11);
  for (size_t i = 0; i < buffer.size(); ++i) buffer[i] = static_cast<uint8_t>(i * 13 + 5);

  struct Way {
    std::string name;
    std::function<void()> work;
    double best = 0;
  };
  std::vector<Way> ways;
  addon_aes_t fast, portable;
  addon_crypto_force_portable(0);
  addon_aes_set_key(&fast, key.data(), key.size());
  addon_crypto_force_portable(1);
  addon_aes_set_key(&portable, key.data(), key.size());
  addon_crypto_force_portable(0);
  if (fast.use_aes_ni) {
    ways.push_back({"module_aes_ni", [&] { addon_aes_encrypt_blocks(&fast, buffer.data(), buffer.data(), kBuffer / 16); }});
  }
  ways.push_back(
      {"module_portable", [&] { addon_aes_encrypt_blocks(&portable, buffer.data(), buffer.data(), kBuffer / 16); }});
#ifdef ADDON_BENCH_OPENSSL
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_EncryptInit_ex(ctx, EVP_aes_256_ecb(), nullptr, key.data(), nullptr);
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  ways.push_back({"openssl_ecb", [&] {
                    int written = 0;
                    EVP_EncryptUpdate(ctx, buffer.data(), &written, buffer.data(), static_cast<int>(kBuffer));
                  }});
#endif
  constexpr int kRounds = 5;
  for (int round = 0; round < kRounds; ++round) {
    for (Way& way : ways) {
      // The portable code is slow: a shorter round is as exact for it.
      const double speed = Speed(way.work, way.name == "module_portable" ? seconds / 4 : seconds);
      if (speed > way.best) way.best = speed;
    }
  }
#ifdef ADDON_BENCH_OPENSSL
  EVP_CIPHER_CTX_free(ctx);
#endif
  for (const Way& way : ways) std::printf("%-16s %9.0f MiB/s\n", way.name.c_str(), way.best);
  for (const Way& way : ways) std::printf("%s=%.0f\n", way.name.c_str(), way.best);
  // Keeps the buffer's contents alive for the compiler.
  return buffer[0] == 0x5a && buffer[1] == 0xa5 ? 3 : 0;
}
