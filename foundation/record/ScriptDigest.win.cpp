/*
 * Computes SHA-256 through Windows CNG and returns it as lower-case hexadecimal text, for a file
 * or for bytes in memory. Both entry points hand a feeding function to one shared routine, which
 * sets up the hash and gives the feeder a callback that takes the data piece by piece. A failing
 * step yields empty text, so an empty result means that there is no digest.
 */
#include "record/ScriptDigest.h"

#include <windows.h>
#include <bcrypt.h>

#include <vector>

#include "system/File.h"
#include "system/WinHandle.h"
#include "text/Text.win.h"

namespace {

struct AlgorithmHandle {
  BCRYPT_ALG_HANDLE Handle = nullptr;
  ~AlgorithmHandle() {
    if (Handle) BCryptCloseAlgorithmProvider(Handle, 0);
  }
};

struct HashHandle {
  BCRYPT_HASH_HANDLE Handle = nullptr;
  ~HashHandle() {
    if (Handle) BCryptDestroyHash(Handle);
  }
};

bool Ok(NTSTATUS Status) { return Status >= 0; }

}  // namespace

namespace {

// Hashes what Feed hands over (false: the input could not be read).
template <typename FeedFn>
Text Sha256Of(FeedFn Feed) {
  AlgorithmHandle algorithm;
  if (!Ok(BCryptOpenAlgorithmProvider(&algorithm.Handle, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) return Text();
  // Declared after the algorithm and so destroyed before it: the hash goes first, then its
  // provider.
  HashHandle hash;
  if (!Ok(BCryptCreateHash(algorithm.Handle, &hash.Handle, nullptr, 0, nullptr, 0, 0))) return Text();
  const auto add = [&](const unsigned char* Data, size_t Size) {
    while (Size > 0) {
      // BCryptHashData takes a 32-bit length, so larger input goes in pieces of at most 1 GiB.
      const ULONG chunk = static_cast<ULONG>(Size > (1u << 30) ? (1u << 30) : Size);
      if (!Ok(BCryptHashData(hash.Handle, const_cast<PUCHAR>(Data), chunk, 0))) return false;
      Data += chunk;
      Size -= chunk;
    }
    return true;
  };
  if (!Feed(add)) return Text();
  unsigned char digest[32] = {};
  if (!Ok(BCryptFinishHash(hash.Handle, digest, sizeof digest, 0))) return Text();
  static const char16_t digits[] = u"0123456789abcdef";
  Text result;
  for (unsigned char byte : digest) {
    result.push_back(digits[byte >> 4]);
    result.push_back(digits[byte & 15]);
  }
  return result;
}

}  // namespace

Text FileSha256Hex(const Text& Path) {
  File file;
  if (!file.OpenForReading(Path, FileShare::Read, FileReading::Sequential)) return Text();
  return Sha256Of([&](const auto& Add) {
    std::vector<unsigned char> buffer(64 * 1024);
    for (uint64_t offset = 0;;) {
      size_t read = 0;
      if (!file.ReadAt(offset, buffer.data(), buffer.size(), read)) return false;
      // Zero bytes read marks the end; an empty file gets the digest of no bytes, not empty text.
      if (read == 0) return true;
      if (!Add(buffer.data(), read)) return false;
      offset += read;
    }
  });
}

Text Sha256Hex(std::string_view Bytes) {
  return Sha256Of([&](const auto& Add) {
    return Add(reinterpret_cast<const unsigned char*>(Bytes.data()), Bytes.size());
  });
}
