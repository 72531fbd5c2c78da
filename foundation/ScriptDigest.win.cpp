/*
 * Computes a file's SHA-256 with the Windows CNG functions. The file is read in 64 KB pieces, and
 * a failure at any step returns empty text, not the digest of a part.
 */
#include "ScriptDigest.h"

#include <windows.h>
#include <bcrypt.h>

#include <vector>

#include "WinHandle.h"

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

// Negative NTSTATUS values are warnings and errors.
bool Ok(NTSTATUS Status) { return Status >= 0; }

}  // namespace

Text FileSha256Hex(const Text& Path) {
  // Sharing for reading only keeps others from opening the file for writing while it is hashed.
  UniqueHandle file(CreateFileW(W(Path), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!file) return Text();
  AlgorithmHandle algorithm;
  if (!Ok(BCryptOpenAlgorithmProvider(&algorithm.Handle, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) return Text();
  // Declared after algorithm, so it is destroyed before its provider is closed.
  HashHandle hash;
  if (!Ok(BCryptCreateHash(algorithm.Handle, &hash.Handle, nullptr, 0, nullptr, 0, 0))) return Text();
  std::vector<unsigned char> buffer(64 * 1024);
  for (;;) {
    DWORD read = 0;
    if (!ReadFile(file.Get(), buffer.data(), static_cast<DWORD>(buffer.size()), &read, nullptr)) return Text();
    // Zero bytes read means the end of the file.
    if (read == 0) break;
    if (!Ok(BCryptHashData(hash.Handle, buffer.data(), read, 0))) return Text();
  }
  unsigned char digest[32] = {};
  if (!Ok(BCryptFinishHash(hash.Handle, digest, sizeof digest, 0))) return Text();
  static const char16_t digits[] = u"0123456789abcdef";
  Text result;
  for (unsigned char byte : digest) {
    // High half first: 0xA5 becomes "a5".
    result.push_back(digits[byte >> 4]);
    result.push_back(digits[byte & 15]);
  }
  return result;
}
