#include "system/DllSearch.h"
#include "system/DllSearch.win.h"

#include <windows.h>
#include <delayimp.h>

#include <string>

#ifndef LOAD_LIBRARY_SEARCH_SYSTEM32
#define LOAD_LIBRARY_SEARCH_SYSTEM32 0x00000800
#endif

namespace {

// The delay-loaded libraries (ADDON_DELAY_LOADED in cmake/DelayImports.cmake).
const char* const kDelayLoaded[] = {"comctl32.dll", "msimg32.dll", "version.dll", "bcrypt.dll"};

// Binds every delay-loaded function of the program now. The linker leaves
// the first entries of a delay-import address table (each pointing at its
// loading stub) without base relocations, so in a program loaded away from
// its preferred address (address space layout randomisation, or a 32-bit
// runtime that has that address taken) the first call of a function not
// bound yet would jump to where the stub is not. Bound here, the entries
// hold the functions' real addresses, written by the helper.
void BindDelayLoadedLibraries() {
  for (const char* name : kDelayLoaded) __HrLoadAllImportsForDll(name);
}

}  // namespace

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
  BindDelayLoadedLibraries();
  return systemOnly;
}

namespace {

// True when the process's activation context (the program's manifest)
// redirects Name to the side-by-side store: the loader then takes it from
// there before it looks into any folder.
bool RedirectedSideBySide(const wchar_t* Name) {
  ACTCTX_SECTION_KEYED_DATA data{};
  data.cbSize = sizeof(data);
  return FindActCtxSectionStringW(0, nullptr, ACTIVATION_CONTEXT_SECTION_DLL_REDIRECTION, Name, &data) != FALSE;
}

}  // namespace

HMODULE LoadSystemLibrary(const wchar_t* Name) {
  HMODULE module = LoadLibraryExW(Name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (module || GetLastError() != ERROR_INVALID_PARAMETER) return module;
  // A system that knows no LOAD_LIBRARY_SEARCH_ flags (Windows 7 without
  // its update): a library of the manifest by name (the side-by-side store
  // comes first), any other by its full path in the system folder.
  if (RedirectedSideBySide(Name)) return LoadLibraryW(Name);
  wchar_t folder[MAX_PATH + 1] = {};
  const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return nullptr;
  return LoadLibraryW((std::wstring(folder, length) + L"\\" + Name).c_str());
}

namespace {

// The delay-load helper asks here before it loads a library by its bare
// name with the default search (which would start in the program's
// folder when it runs before LoadLibrariesFromSystemFolderOnly, or on a
// system without SetDefaultDllDirectories). The library comes from the
// system folder; when it cannot be loaded from there, the call fails as
// the helper fails it (with its exception), so the helper never searches
// on by itself.
FARPROC WINAPI DelayLoadNotice(unsigned Notice, PDelayLoadInfo Info) {
  if (Notice != dliNotePreLoadLibrary || Info == nullptr || Info->szDll == nullptr) return nullptr;
  std::wstring name;
  for (const char* c = Info->szDll; *c; ++c) name.push_back(static_cast<unsigned char>(*c));
  if (const HMODULE module = LoadSystemLibrary(name.c_str())) return reinterpret_cast<FARPROC>(module);
  Info->dwLastError = GetLastError();
  ULONG_PTR argument = reinterpret_cast<ULONG_PTR>(Info);
  RaiseException(VcppException(ERROR_SEVERITY_ERROR, ERROR_MOD_NOT_FOUND), 0, 1, &argument);
  return nullptr;
}

}  // namespace

// The helper's hook; the build pulls this file into every program that
// links the system room (cmake/DelayImports.cmake).
PfnDliHook __pfnDliNotifyHook2 = DelayLoadNotice;
