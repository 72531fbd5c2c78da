// The archive file on Windows.
#include <windows.h>
#include <zip.h>

#include <algorithm>

#include "ZipReadOnlyFile.h"

namespace {
// Opens the archive for shared reading, notes its size and last-write time once, and then serves
// reads at explicit offsets. The handle is held as an integer, where -1 equals
// INVALID_HANDLE_VALUE and means closed.
HANDLE AsHandle(intptr_t file) { return reinterpret_cast<HANDLE>(file); }
}  // namespace

bool ReadOnlyFile::Open(const Text& Path, ZipFileSourceError& Error) {
  HANDLE handle = CreateFileW(W(Path), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    Error.SystemError = GetLastError();
    Error.ZipError = Error.SystemError == ERROR_FILE_NOT_FOUND || Error.SystemError == ERROR_PATH_NOT_FOUND
                         ? ZIP_ER_NOENT
                         : ZIP_ER_OPEN;
    return false;
  }
  file_ = reinterpret_cast<intptr_t>(handle);
  LARGE_INTEGER size;
  FILETIME written;
  if (!GetFileSizeEx(handle, &size) || !GetFileTime(handle, nullptr, nullptr, &written)) {
    // Read before Close(), because CloseHandle may overwrite the thread's last error.
    Error.SystemError = GetLastError();
    Error.ZipError = ZIP_ER_OPEN;
    Close();
    return false;
  }
  size_ = static_cast<uint64_t>(size.QuadPart);
  ULARGE_INTEGER ticks;
  ticks.LowPart = written.dwLowDateTime;
  ticks.HighPart = written.dwHighDateTime;
  // 100-ns units since 1601 to seconds since 1970.
  modified_ = ticks.QuadPart >= 116444736000000000ull
                  ? static_cast<time_t>((ticks.QuadPart - 116444736000000000ull) / 10000000ull)
                  : 0;
  return true;
}

int64_t ReadOnlyFile::ReadAt(uint64_t Offset, void* Data, size_t Size, int& SystemError) {
  // ReadFile takes a 32-bit count, so one call delivers at most 1 GiB and a larger Size comes back
  // short.
  DWORD chunk = static_cast<DWORD>(std::min<size_t>(Size, 0x40000000u));
  OVERLAPPED position{};
  // The offset is split into 32-bit halves: 0x100000010 gives Offset 0x10 and OffsetHigh 1.
  position.Offset = static_cast<DWORD>(Offset);
  position.OffsetHigh = static_cast<DWORD>(Offset >> 32);
  DWORD got = 0;
  if (!ReadFile(AsHandle(file_), Data, chunk, &got, &position)) {
    DWORD code = GetLastError();
    // With an OVERLAPPED position, reading at or past the end fails with this code; it counts as 0
    // bytes, not an error.
    if (code == ERROR_HANDLE_EOF) return 0;
    SystemError = static_cast<int>(code);
    return -1;
  }
  return got;
}

void ReadOnlyFile::Close() {
  if (file_ != -1) CloseHandle(AsHandle(file_));
  // Makes a repeated Close() do nothing.
  file_ = -1;
}
