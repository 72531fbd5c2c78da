#include "system/DllSearch.h"
#include "system/DllSearch.win.h"

#include <windows.h>

#ifndef LOAD_LIBRARY_SEARCH_SYSTEM32
#define LOAD_LIBRARY_SEARCH_SYSTEM32 0x00000800
#endif

// LoadSystemLibrary lives in SystemImports.win.cpp, beside the functions of
// the system libraries that it loads.

bool LoadLibrariesFromSystemFolderOnly() {
  // SetDefaultDllDirectories came with Windows 8 (and an update of 7 and
  // Vista's successor); looked up, so that the program still starts without.
  using SetDefault = BOOL(WINAPI*)(DWORD);
  const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  const auto setDefault = kernel ? reinterpret_cast<SetDefault>(
                                       reinterpret_cast<void*>(GetProcAddress(kernel, "SetDefaultDllDirectories")))
                                 : nullptr;
  const bool systemOnly = setDefault && setDefault(LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (!systemOnly) SetDllDirectoryW(L"");
  return systemOnly;
}
