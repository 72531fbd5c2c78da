/*
 * Answers path questions through Win32 calls, converting between Text and wide strings at each
 * one. The two existence checks share one attribute query, and the functions that fetch a path
 * grow their buffer to the length the system reports and give empty text on failure.
 */
#include <windows.h>
#include <shellapi.h>

#include <vector>

#include "system/FilePaths.h"
#include "system/FilePaths.win.h"
#include "text/Text.win.h"

const uint32_t kPathTooLongError = ERROR_FILENAME_EXCED_RANGE;
const uint32_t kPathNotFoundError = ERROR_PATH_NOT_FOUND;

namespace {
DWORD AttributesOf(const Text& Path) {
  return Path.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(W(Path));
}
}  // namespace

bool FileExists(const Text& Path) {
  const DWORD attributes = AttributesOf(Path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool FolderExists(const Text& Path) {
  const DWORD attributes = AttributesOf(Path);
  // INVALID_FILE_ATTRIBUTES has every bit set, the directory bit too, so without the first test a
  // missing path would pass for a folder.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool MakeOneFolder(const Text& Path, uint32_t& Error) {
  if (CreateDirectoryW(W(Path), nullptr)) return true;
  Error = GetLastError();
  return false;
}

Text SystemFullPath(const Text& Path) {
  if (Path.empty()) return Text();
  std::wstring buffer(MAX_PATH, L'\0');
  // The full path of a relative Path depends on the current folder, which may change between two
  // calls, so a size just reported can be too small again; the attempts are bounded.
  for (int attempt = 0; attempt < 4; ++attempt) {
    const DWORD length = GetFullPathNameW(W(Path), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
    if (length == 0) return Text();
    if (length < buffer.size()) return FromW(buffer.data(), length);
    buffer.assign(length + 1, L'\0');  // too small: length is the size needed
  }
  return Text();
}

SystemPathLimits PathLimits() { return {MAX_PATH - 1, MAX_PATH - 13, 255}; }

std::vector<Text> CommandLineArguments() {
  std::vector<Text> arguments;
  int count = 0;
  if (LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count)) {
    for (int i = 1; i < count; ++i) arguments.push_back(FromW(argv[i]));
    // The array and its strings are one block, freed once after the arguments are copied.
    LocalFree(argv);
  }
  return arguments;
}

Text FinalPathOfHandle(HANDLE Handle) {
  std::vector<wchar_t> buffer(1024, L'\0');
  DWORD length = GetFinalPathNameByHandleW(Handle, buffer.data(), static_cast<DWORD>(buffer.size()),
                                           FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  if (length >= buffer.size()) {
    buffer.assign(length + 1, L'\0');
    length = GetFinalPathNameByHandleW(Handle, buffer.data(), static_cast<DWORD>(buffer.size()),
                                       FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  }
  if (length == 0 || length >= buffer.size()) return Text();
  Text result = FromW(buffer.data(), length);
  // Tested before the shorter prefix, which matches these paths too and would leave
  // "UNC\server\share"; cutting 8 characters and putting two backslashes in front gives
  // "\\server\share".
  if (result.rfind(u"\\\\?\\UNC\\", 0) == 0) return u"\\\\" + result.substr(8);
  if (result.rfind(u"\\\\?\\", 0) == 0) result.erase(0, 4);
  return result;
}
