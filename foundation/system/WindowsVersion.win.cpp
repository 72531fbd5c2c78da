/*
 * Reads the running system's version and bitness and hands them to the platform-independent text
 * functions. GetWindowsVersionsStr queries the record, gets build text and bitness only when asked
 * for, lets ComposeWindowsVersionsStr join the parts and logs the result. GetWindowsBuildText
 * makes a query of its own, so it also works alone.
 */
#include <windows.h>

#include <iterator>

#include "system/DebugLog.h"
#include "system/SystemErrors.h"
#include "system/WindowsVersion.h"
#include "system/WindowsVersion.win.h"
#include "system/WinHandle.h"
#include "text/Text.win.h"

bool QueryWindowsVersion(WindowsVersionRecord& Version) {
  OSVERSIONINFOEXW info{};
  // Must be set before the call: GetVersionExW tells the extended structure from the shorter one
  // by this size.
  info.dwOSVersionInfoSize = sizeof(info);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  if (!GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&info))) return false;
#pragma GCC diagnostic pop
  Version.MajorVersion = info.dwMajorVersion;
  Version.MinorVersion = info.dwMinorVersion;
  Version.BuildNumber = info.dwBuildNumber;
  Version.PlatformId = info.dwPlatformId;
  // The scan also stops at the end of the array, so a text without a terminating zero is not read
  // past it.
  size_t length = 0;
  while (length < std::size(info.szCSDVersion) && info.szCSDVersion[length] != 0) ++length;
  Version.ServicePack = FromW(info.szCSDVersion, length);
  Version.SuiteMask = info.wSuiteMask;
  Version.ProductType = info.wProductType;
  return true;
}

bool IsWow64() {
  win::UniqueModule kernel(LoadLibraryW(L"kernel32.dll"));
  if (!kernel) RaiseLastSystemError();
  using IsWow64ProcessFn = BOOL(WINAPI*)(HANDLE, PBOOL);
  const auto query =
      reinterpret_cast<IsWow64ProcessFn>(reinterpret_cast<void*>(GetProcAddress(kernel.Get(), "IsWow64Process")));
  // A system that does not export the function has no WOW64 to report.
  if (query == nullptr) return false;
  BOOL wow64 = FALSE;
  if (!query(GetCurrentProcess(), &wow64)) RaiseLastSystemError();
  return wow64 != FALSE;
}

Text GetWindowsBuildText() {
  WindowsVersionRecord version;
  if (!QueryWindowsVersion(version)) return Text();
  return WindowsBuildTextOf(version);
}

Text GetWindowsVersionsStr(bool WithBuild, bool WithBitness) {
  WindowsVersionRecord version;
  const bool known = QueryWindowsVersion(version);
  // Taken directly after the query, because the calls below may change the thread's last error.
  const uint32_t error = known ? 0 : GetLastError();
  const Text build = WithBuild ? GetWindowsBuildText() : Text();
  // A 64-bit program always runs on 64-bit Windows; a 32-bit one asks.
  const bool windows64 = WithBitness && (sizeof(void*) == 8 || IsWow64());
  const Text name = ComposeWindowsVersionsStr(known ? &version : nullptr, error, WithBuild, build, WithBitness, windows64);
  DebugLog(9, 0, u"GetWindowsVersionsStr Exit : [Result=" + name + u"]");
  return name;
}
