// The file over a Win32 handle.
#include "system/File.h"

#include "system/NtFileCalls.h"
#include "system/WinHandle.h"
#include "text/Text.win.h"

#include <algorithm>
#include <utility>

struct File::Owner {
  win::UniqueHandle Handle;
};

namespace {

// The most that one system call reads or writes.
constexpr size_t kChunk = 0x40000000u;

DWORD ShareMode(FileShare Share) {
  switch (Share) {
    case FileShare::None: return 0;
    case FileShare::Read: return FILE_SHARE_READ;
    case FileShare::ReadWrite: return FILE_SHARE_READ | FILE_SHARE_WRITE;
    case FileShare::All: return FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  }
  return 0;
}

// 100-ns units since 1601 and seconds since 1970.
constexpr unsigned long long kEpochTicks = 116444736000000000ull;
constexpr unsigned long long kTicksPerSecond = 10000000ull;

}  // namespace

File::File() noexcept = default;
File::~File() = default;
File::File(File&& Other) noexcept = default;
File& File::operator=(File&& Other) noexcept = default;

File::Owner& File::Held() {
  if (!owner_) owner_ = std::make_unique<Owner>();
  return *owner_;
}

bool File::IsOpen() const noexcept { return owner_ && owner_->Handle.Valid(); }

bool File::OpenForReading(const Text& Path, FileShare Share, FileReading How) {
  Close();
  const DWORD flags = FILE_ATTRIBUTE_NORMAL | (How == FileReading::Sequential ? FILE_FLAG_SEQUENTIAL_SCAN : 0);
  Held().Handle.Reset(CreateFileW(W(Path), GENERIC_READ, ShareMode(Share), nullptr, OPEN_EXISTING, flags, nullptr));
  if (!owner_->Handle) return Fail(GetLastError());
  error_ = 0;
  return true;
}

bool File::CreateForWriting(const Text& Path, FileCreation How, FileShare Share) {
  Close();
  DWORD access = GENERIC_WRITE;
  DWORD disposition = CREATE_NEW;
  if (How == FileCreation::Replace) disposition = CREATE_ALWAYS;
  if (How == FileCreation::AppendExisting) {
    // Every write of a handle with append access alone goes to the end.
    access = FILE_APPEND_DATA;
    disposition = OPEN_EXISTING;
  }
  Held().Handle.Reset(
      CreateFileW(W(Path), access, ShareMode(Share), nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!owner_->Handle) return Fail(GetLastError());
  error_ = 0;
  return true;
}

// A read at an offset on the (synchronous) handle. Not ReadFile with an
// OVERLAPPED for the offset: ReadFile passes the OVERLAPPED on as the value
// for a completion port, and Wine then asks its server to post a
// completion after every read, one round trip per read, although the
// handle has no port. NtReadFile with no completion value reads alone.
bool File::ReadAt(uint64_t Offset, void* Buffer, size_t Count, size_t& Got) {
  Got = 0;
  if (!IsOpen()) return Fail(ERROR_INVALID_HANDLE);
  LARGE_INTEGER position;
  position.QuadPart = static_cast<LONGLONG>(Offset);
  IO_STATUS_BLOCK io{};
  const NTSTATUS status = NtReadFile(owner_->Handle.Get(), nullptr, nullptr, nullptr, &io, Buffer,
                                     static_cast<ULONG>(std::min(Count, kChunk)), &position, nullptr);
  if (status == STATUS_END_OF_FILE) return true;
  if (!NT_SUCCESS(status)) return Fail(RtlNtStatusToDosError(status));
  Got = static_cast<size_t>(io.Information);
  return true;
}

bool File::Write(const void* Data, size_t Count) {
  if (!IsOpen()) return Fail(ERROR_INVALID_HANDLE);
  const auto* bytes = static_cast<const uint8_t*>(Data);
  while (Count > 0) {
    DWORD written = 0;
    if (!WriteFile(owner_->Handle.Get(), bytes, static_cast<DWORD>(std::min(Count, kChunk)), &written, nullptr))
      return Fail(GetLastError());
    if (written == 0) return Fail(0);
    bytes += written;
    Count -= written;
  }
  return true;
}

bool File::Size(uint64_t& Bytes) {
  if (!IsOpen()) return Fail(ERROR_INVALID_HANDLE);
  LARGE_INTEGER size;
  if (!GetFileSizeEx(owner_->Handle.Get(), &size)) return Fail(GetLastError());
  if (size.QuadPart < 0) return Fail(ERROR_FILE_CORRUPT);
  Bytes = static_cast<uint64_t>(size.QuadPart);
  return true;
}

bool File::Modified(time_t& When) {
  if (!IsOpen()) return Fail(ERROR_INVALID_HANDLE);
  FILETIME written;
  if (!GetFileTime(owner_->Handle.Get(), nullptr, nullptr, &written)) return Fail(GetLastError());
  ULARGE_INTEGER ticks;
  ticks.LowPart = written.dwLowDateTime;
  ticks.HighPart = written.dwHighDateTime;
  When = ticks.QuadPart >= kEpochTicks ? static_cast<time_t>((ticks.QuadPart - kEpochTicks) / kTicksPerSecond) : 0;
  return true;
}

bool File::SetModified(time_t When) {
  if (!IsOpen()) return Fail(ERROR_INVALID_HANDLE);
  if (When < 0) return Fail(ERROR_INVALID_PARAMETER);
  ULARGE_INTEGER ticks;
  ticks.QuadPart = static_cast<unsigned long long>(When) * kTicksPerSecond + kEpochTicks;
  const FILETIME time{ticks.LowPart, ticks.HighPart};
  if (!SetFileTime(owner_->Handle.Get(), nullptr, nullptr, &time)) return Fail(GetLastError());
  return true;
}

bool File::Flush() {
  if (!IsOpen()) return Fail(ERROR_INVALID_HANDLE);
  if (!FlushFileBuffers(owner_->Handle.Get())) return Fail(GetLastError());
  return true;
}

bool File::Close() {
  if (!IsOpen()) return true;
  if (!owner_->Handle.Close()) return Fail(GetLastError());
  return true;
}

bool IsMissingFileError(uint32_t Code) { return Code == ERROR_FILE_NOT_FOUND || Code == ERROR_PATH_NOT_FOUND; }
