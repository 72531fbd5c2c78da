// The archive layer's file writing and error codes on Windows.
#include <windows.h>
#include <zip.h>

#include "system/SystemErrors.h"
#include "archive/ZipArchivePlatform.h"

namespace zipplatform {

namespace {
HANDLE AsHandle(intptr_t file) { return reinterpret_cast<HANDLE>(file); }
}  // namespace

Text SystemErrorText(uint32_t Code) {
  Text message = SystemMessageText(Code);
  return message.empty() ? UIntToText(Code) : message;
}

bool RemoveFile(const Text& Path) { return DeleteFileW(W(Path)) != 0; }

bool ReplaceWithFile(const Text& From, const Text& To, uint32_t& Error) {
  if (MoveFileExW(W(From), W(To), MOVEFILE_REPLACE_EXISTING)) return true;
  Error = GetLastError();
  DWORD attributes = GetFileAttributesW(W(To));
  if (Error == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & FILE_ATTRIBUTE_READONLY) && !(attributes & FILE_ATTRIBUTE_DIRECTORY) &&
      SetFileAttributesW(W(To), attributes & ~FILE_ATTRIBUTE_READONLY)) {
    if (MoveFileExW(W(From), W(To), MOVEFILE_REPLACE_EXISTING)) return true;
    Error = GetLastError();
    SetFileAttributesW(W(To), attributes);
  }
  return false;
}

// The system's time zone is read once per process; nothing to ready.
void SettleLocalTimeZone() {}

bool IsNameTaken(uint32_t Code) { return Code == ERROR_FILE_EXISTS || Code == ERROR_ALREADY_EXISTS; }

bool IsFolderMissing(uint32_t Code) { return Code == ERROR_PATH_NOT_FOUND; }

uint32_t SystemCodeFor(ZipStatus Status, int ZipError) {
  switch (Status) {
    case ZipStatus::Ok: return ERROR_SUCCESS;
    case ZipStatus::NotOpen: return ERROR_INVALID_PARAMETER;
    case ZipStatus::UnsafeName: return ERROR_INVALID_NAME;
    case ZipStatus::WrongPassword: return ERROR_INVALID_PASSWORD;
    case ZipStatus::DataError: return ZipError == ZIP_ER_CRC ? ERROR_CRC : ERROR_FILE_CORRUPT;
    case ZipStatus::Unsupported: return ERROR_NOT_SUPPORTED;
    case ZipStatus::OpenFailed: return ZipError == ZIP_ER_NOENT ? ERROR_FILE_NOT_FOUND : ERROR_BAD_FORMAT;
    case ZipStatus::ReadError: return ZipError == ZIP_ER_MEMORY ? ERROR_NOT_ENOUGH_MEMORY : ERROR_READ_FAULT;
    case ZipStatus::WriteError: return ERROR_WRITE_FAULT;
  }
  return ERROR_GEN_FAILURE;
}

void PublishError(uint32_t Code) { SetLastError(Code); }

unsigned long ProcessNumber() { return GetCurrentProcessId(); }

bool OutputFile::Create(const Text& Path, uint32_t& Error) {
  HANDLE handle = CreateFileW(W(Path), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    Error = GetLastError();
    return false;
  }
  file_ = reinterpret_cast<intptr_t>(handle);
  return true;
}

bool OutputFile::Write(const uint8_t* Data, size_t Size, uint32_t& Error) {
  while (Size > 0) {
    DWORD chunk = Size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(Size);
    DWORD written = 0;
    if (!WriteFile(AsHandle(file_), Data, chunk, &written, nullptr) || written == 0) {
      Error = written == 0 && GetLastError() == 0 ? ERROR_WRITE_FAULT : GetLastError();
      return false;
    }
    Data += written;
    Size -= written;
  }
  return true;
}

void OutputFile::SetModified(time_t When) {
  // Seconds since 1970 to 100-ns units since 1601.
  if (When <= 0) return;
  ULARGE_INTEGER value;
  value.QuadPart = (static_cast<unsigned long long>(When) + 11644473600ull) * 10000000ull;
  FILETIME time{value.LowPart, value.HighPart};
  SetFileTime(AsHandle(file_), nullptr, nullptr, &time);
}

bool OutputFile::Close(uint32_t* Error) {
  if (file_ == -1) return true;
  bool ok = CloseHandle(AsHandle(file_)) != 0;
  if (!ok && Error) *Error = GetLastError();
  file_ = -1;
  return ok;
}

}  // namespace zipplatform
