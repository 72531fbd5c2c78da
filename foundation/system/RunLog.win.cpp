#include <windows.h>

#include "system/RunLog.h"
#include "system/SystemErrors.h"

bool WriteLogFileBytes(const Text& Path, const std::string& Bytes, bool Truncate, Text& Reason) {
  HANDLE file = CreateFileW(W(Path), Truncate ? GENERIC_WRITE : FILE_APPEND_DATA, FILE_SHARE_READ, nullptr,
                            Truncate ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    Reason = LastErrorText(true);
    return false;
  }
  DWORD written = 0;
  const BOOL ok = WriteFile(file, Bytes.data(), static_cast<DWORD>(Bytes.size()), &written, nullptr);
  if (!ok || written != Bytes.size()) Reason = ok ? ErrorCodeText(ERROR_DISK_FULL, true) : LastErrorText(true);
  CloseHandle(file);
  return Reason.empty();
}
