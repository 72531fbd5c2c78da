// The archive layer's final rename and error codes on Windows.
#include <windows.h>
#include <zip.h>

#include "archive/ZipArchivePlatform.h"
#include "text/Text.win.h"

namespace zipplatform {

bool RemoveFile(const Text& Path) { return DeleteFileW(W(Path)) != 0; }

bool ReplaceWithFile(const Text& From, const Text& To, uint32_t& Error) {
  // The rename replaces an existing file in one call, so the common case touches no attributes.
  if (MoveFileExW(W(From), W(To), MOVEFILE_REPLACE_EXISTING)) return true;
  Error = GetLastError();
  // Asked only after the error is saved, since this call can overwrite the thread's last error.
  DWORD attributes = GetFileAttributesW(W(To));
  // One more try is worth it only when access was denied and the target is an existing read-only
  // file. Clearing the flag must succeed too, otherwise the first error stands.
  if (Error == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & FILE_ATTRIBUTE_READONLY) && !(attributes & FILE_ATTRIBUTE_DIRECTORY) &&
      SetFileAttributesW(W(To), attributes & ~FILE_ATTRIBUTE_READONLY)) {
    if (MoveFileExW(W(From), W(To), MOVEFILE_REPLACE_EXISTING)) return true;
    Error = GetLastError();
    // The old target is still there after a second failure, so it gets its read-only flag back.
    // Error was taken before, because this call can change the last error.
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
    // CreateZipFileSource sets ZIP_ER_NOENT for a missing file.
    case ZipStatus::OpenFailed: return ZipError == ZIP_ER_NOENT ? ERROR_FILE_NOT_FOUND : ERROR_BAD_FORMAT;
    case ZipStatus::ReadError: return ZipError == ZIP_ER_MEMORY ? ERROR_NOT_ENOUGH_MEMORY : ERROR_READ_FAULT;
    case ZipStatus::WriteError: return ERROR_WRITE_FAULT;
  }
  // Reached only by a value outside the listed cases.
  return ERROR_GEN_FAILURE;
}

uint32_t WriteStoppedCode() { return ERROR_WRITE_FAULT; }

// The last error belongs to the calling thread, so this has to run on the thread that will read
// it.
void PublishError(uint32_t Code) { SetLastError(Code); }

unsigned long ProcessNumber() { return GetCurrentProcessId(); }

unsigned UsableCores() {
  DWORD_PTR process = 0, system = 0;
  if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system)) return 0;
  unsigned count = 0;
  for (; process != 0; process &= process - 1) ++count;
  return count;
}

}  // namespace zipplatform
