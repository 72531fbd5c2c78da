// The functions of the system libraries outside Windows' known ones
// (comctl32, msimg32, version, bcrypt), defined in the program itself.
//
// The build links this file in place of MinGW's import libraries of those
// four: it is made into libcomctl32.a, libmsimg32.a, libversion.a and
// libbcrypt.a in a folder that comes first on every link line of a program
// that links the system room (foundation/CMakeLists.txt), so each
// "-lversion" of ours or of libzip takes it. Every function here has the
// name a caller links to (on 32-bit Windows the decorated one,
// "_GradientFill@24", and the import pointer "__imp__GradientFill@24" that
// the headers' dllimport declarations call through), finds the real
// function once through LoadSystemLibrary and GetProcAddress, and hands
// the call on unchanged. So the import table names none of the four, and
// none is looked for beside the program; and since it all is plain code
// and data with the ordinary relocations, it works wherever the loader
// puts the program.
//
// A function that is used and not listed here fails the link (this is the
// only library of its name the linker finds): list it below.
#include "system/DllSearch.win.h"

#include <windows.h>
#include <bcrypt.h>
#include <commctrl.h>

#include <atomic>
#include <string>
#include <type_traits>

#ifndef LOAD_LIBRARY_SEARCH_SYSTEM32
#define LOAD_LIBRARY_SEARCH_SYSTEM32 0x00000800
#endif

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

// One function of a system library, found on its first call.
struct SystemFunction {
  const wchar_t* Library;
  const char* Name;
  std::atomic<void*> Address{nullptr};
};

// The address of Function in its library, loaded from the system folder;
// null (with the reason in GetLastError) when the library or the function
// is not there. Two threads that ask at once both find the same address.
void* Resolve(SystemFunction& Function) {
  if (void* known = Function.Address.load(std::memory_order_acquire)) return known;
  const HMODULE module = LoadSystemLibrary(Function.Library);
  if (!module) return nullptr;
  void* found = reinterpret_cast<void*>(GetProcAddress(module, Function.Name));
  if (!found) return nullptr;
  Function.Address.store(found, std::memory_order_release);
  return found;
}

// The bytes a stdcall function's arguments take on a 32-bit stack (the
// number after the "@" of its decorated name).
template <typename... Arguments>
constexpr unsigned kStackBytes = (0u + ... + static_cast<unsigned>((sizeof(Arguments) + 3) / 4 * 4));

template <typename Pointer>
struct Forwarder;

// Call has the very type of the header's declaration (arguments, result,
// calling convention): it hands its arguments to the real function, or
// returns Failure, the function's own result for a failed call, when the
// library cannot be had.
template <typename Result, typename... Arguments>
struct Forwarder<Result(WINAPI*)(Arguments...)> {
  static constexpr unsigned kBytes = kStackBytes<Arguments...>;
  template <SystemFunction& Function, Result Failure>
  static Result WINAPI Call(Arguments... Values) {
    const auto real = reinterpret_cast<Result(WINAPI*)(Arguments...)>(Resolve(Function));
    return real ? real(Values...) : Failure;
  }
};

// What the bcrypt functions return when bcrypt.dll cannot be loaded.
constexpr NTSTATUS kLibraryMissing = static_cast<NTSTATUS>(0xC0000135L);  // STATUS_DLL_NOT_FOUND

}  // namespace

#define ADDON_STRING(X) #X
#ifdef _WIN64
#define ADDON_PLAIN_SYMBOL(Name, Bytes) ADDON_STRING(Name)
#define ADDON_IMPORT_SYMBOL(Name, Bytes) ADDON_STRING(__imp_##Name)
#define ADDON_JUMP_THROUGH(Symbol) "jmp *" Symbol "(%rip)"
#else
#define ADDON_PLAIN_SYMBOL(Name, Bytes) ADDON_STRING(_##Name@Bytes)
#define ADDON_IMPORT_SYMBOL(Name, Bytes) ADDON_STRING(__imp__##Name@Bytes)
#define ADDON_JUMP_THROUGH(Symbol) "jmp *" Symbol
#endif

// SYSTEM_FUNCTION(Library, Name, Bytes, Failure): the function Name of
// Library, whose arguments take Bytes on a 32-bit stack (checked against
// the header's declaration), and which returns Failure when its library
// cannot be loaded. It defines the import pointer, which holds the address
// of the forwarder, and the plain name, a jump through that pointer (as an
// import library's own member has; "naked": the jump is all there is).
#define SYSTEM_FUNCTION(Library, Name, Bytes, Failure)                                                        \
  namespace {                                                                                                 \
  SystemFunction k##Name{Library, #Name};                                                                     \
  using Name##Forwarder = Forwarder<decltype(&::Name)>;                                                      \
  static_assert(sizeof(void*) == 8 || Name##Forwarder::kBytes == Bytes, #Name ": the stack bytes are wrong"); \
  }                                                                                                           \
  extern "C" decltype(&::Name) const Import##Name __asm__(ADDON_IMPORT_SYMBOL(Name, Bytes));                \
  decltype(&::Name) const Import##Name = &Name##Forwarder::Call<k##Name, Failure>;                            \
  extern "C" __attribute__((naked, used)) void Plain##Name() __asm__(ADDON_PLAIN_SYMBOL(Name, Bytes));          \
  void Plain##Name() { __asm__(ADDON_JUMP_THROUGH("\"" ADDON_IMPORT_SYMBOL(Name, Bytes) "\"")); }

SYSTEM_FUNCTION(L"comctl32.dll", InitCommonControlsEx, 4, FALSE)
SYSTEM_FUNCTION(L"comctl32.dll", SetWindowSubclass, 16, FALSE)
SYSTEM_FUNCTION(L"comctl32.dll", RemoveWindowSubclass, 12, FALSE)
SYSTEM_FUNCTION(L"comctl32.dll", DefSubclassProc, 16, 0)

SYSTEM_FUNCTION(L"msimg32.dll", GradientFill, 24, FALSE)

SYSTEM_FUNCTION(L"version.dll", GetFileVersionInfoSizeW, 8, 0)
SYSTEM_FUNCTION(L"version.dll", GetFileVersionInfoW, 16, FALSE)
SYSTEM_FUNCTION(L"version.dll", VerQueryValueW, 16, FALSE)

SYSTEM_FUNCTION(L"bcrypt.dll", BCryptOpenAlgorithmProvider, 16, kLibraryMissing)
SYSTEM_FUNCTION(L"bcrypt.dll", BCryptCloseAlgorithmProvider, 8, kLibraryMissing)
SYSTEM_FUNCTION(L"bcrypt.dll", BCryptGetProperty, 24, kLibraryMissing)
SYSTEM_FUNCTION(L"bcrypt.dll", BCryptSetProperty, 20, kLibraryMissing)
SYSTEM_FUNCTION(L"bcrypt.dll", BCryptGenRandom, 16, kLibraryMissing)
SYSTEM_FUNCTION(L"bcrypt.dll", BCryptCreateHash, 28, kLibraryMissing)
SYSTEM_FUNCTION(L"bcrypt.dll", BCryptDuplicateHash, 20, kLibraryMissing)
SYSTEM_FUNCTION(L"bcrypt.dll", BCryptHashData, 16, kLibraryMissing)
SYSTEM_FUNCTION(L"bcrypt.dll", BCryptFinishHash, 16, kLibraryMissing)
SYSTEM_FUNCTION(L"bcrypt.dll", BCryptDestroyHash, 4, kLibraryMissing)
SYSTEM_FUNCTION(L"bcrypt.dll", BCryptGenerateSymmetricKey, 28, kLibraryMissing)
SYSTEM_FUNCTION(L"bcrypt.dll", BCryptEncrypt, 40, kLibraryMissing)
SYSTEM_FUNCTION(L"bcrypt.dll", BCryptDestroyKey, 4, kLibraryMissing)
SYSTEM_FUNCTION(L"bcrypt.dll", BCryptDeriveKeyPBKDF2, 40, kLibraryMissing)
