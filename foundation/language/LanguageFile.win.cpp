/*
 * Holds one file handle for size queries and exact reads. If the open fails, handle_ stays null
 * and the methods return false.
 */
#include <windows.h>

#include "language/LanguageFile.h"

LanguageFile::LanguageFile(const Text& Path) {
  HANDLE h = CreateFileW(W(Path), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  // CreateFileW reports failure with a value other than null, so it is mapped to null for the
  // tests below.
  handle_ = (h == INVALID_HANDLE_VALUE) ? nullptr : h;
}

LanguageFile::~LanguageFile() {
  if (handle_) CloseHandle(static_cast<HANDLE>(handle_));
}

bool LanguageFile::IsOpen() const { return handle_ != nullptr; }

bool LanguageFile::Size(uint64_t& Bytes) const {
  LARGE_INTEGER size;
  if (!handle_ || !GetFileSizeEx(static_cast<HANDLE>(handle_), &size) || size.QuadPart < 0) return false;
  Bytes = static_cast<uint64_t>(size.QuadPart);
  return true;
}

bool LanguageFile::ReadAt(uint64_t Offset, void* Buffer, size_t Count) const {
  if (!handle_) return false;
  LARGE_INTEGER at;
  at.QuadPart = static_cast<LONGLONG>(Offset);
  // This moves the handle's file position, so reads on one object must not overlap.
  if (!SetFilePointerEx(static_cast<HANDLE>(handle_), at, nullptr, FILE_BEGIN)) return false;
  auto* out = static_cast<uint8_t*>(Buffer);
  while (Count > 0) {
    // ReadFile takes a 32-bit count, so larger requests are read in pieces of at most 1 GiB.
    const DWORD chunk = Count > 0x40000000u ? 0x40000000u : static_cast<DWORD>(Count);
    DWORD got = 0;
    if (!ReadFile(static_cast<HANDLE>(handle_), out, chunk, &got, nullptr) || got == 0) return false;
    out += got;
    Count -= got;
  }
  return true;
}
