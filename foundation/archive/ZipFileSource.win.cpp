// The archive file on Windows.
#include <zip.h>

#include <algorithm>

#include "system/NtFileCalls.h"
#include "archive/ZipReadOnlyFile.h"

namespace {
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

// A read at an offset on the (synchronous) handle. Not ReadFile with an
// OVERLAPPED for the offset: ReadFile passes the OVERLAPPED on as the value
// for a completion port, and Wine then asks its server to post a
// completion after every read, one round trip per read, although the
// handle has no port. NtReadFile with no completion value reads alone.
int64_t ReadOnlyFile::ReadAt(uint64_t Offset, void* Data, size_t Size, int& SystemError) {
  const ULONG chunk = static_cast<ULONG>(std::min<size_t>(Size, 0x40000000u));
  LARGE_INTEGER position;
  position.QuadPart = static_cast<LONGLONG>(Offset);
  IO_STATUS_BLOCK io{};
  const NTSTATUS status = NtReadFile(AsHandle(file_), nullptr, nullptr, nullptr, &io, Data, chunk, &position, nullptr);
  if (status == STATUS_END_OF_FILE) return 0;
  if (!NT_SUCCESS(status)) {
    SystemError = static_cast<int>(RtlNtStatusToDosError(status));
    return -1;
  }
  return static_cast<int64_t>(io.Information);
}

void ReadOnlyFile::Close() {
  if (file_ != -1) CloseHandle(AsHandle(file_));
  file_ = -1;
}
