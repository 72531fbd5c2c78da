// Another program put where the installed uninstaller was: if it is ever
// started, it leaves its command line in the file that ADDON_STRANGER_MARK
// names, and nothing else. The end-to-end tests of the hand-over look for
// that mark.
#include <windows.h>

#include <string>

int wmain() {
  wchar_t mark[MAX_PATH] = {};
  const DWORD length = GetEnvironmentVariableW(L"ADDON_STRANGER_MARK", mark, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return 0;
  HANDLE file = CreateFileW(mark, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 0;
  const wchar_t* line = GetCommandLineW();
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, line, -1, nullptr, 0, nullptr, nullptr);
  std::string text(bytes > 0 ? bytes - 1 : 0, '\0');
  if (bytes > 1) WideCharToMultiByte(CP_UTF8, 0, line, -1, text.data(), bytes, nullptr, nullptr);
  DWORD written = 0;
  WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(file);
  return 0;
}
