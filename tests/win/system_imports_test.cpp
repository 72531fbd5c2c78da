// The functions of msimg32, version, bcrypt and comctl32 that the programs
// call are the programs' own (foundation/system/SystemImports.win.cpp):
// called by their ordinary names, they run the real function of the library
// loaded from the system folder.
#include <windows.h>
#include <bcrypt.h>
#include <commctrl.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// The module that holds Address.
HMODULE ModuleAt(const void* Address) {
  HMODULE module = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     static_cast<LPCWSTR>(Address), &module);
  return module;
}

std::wstring FileOf(HMODULE Module) {
  wchar_t path[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameW(Module, path, MAX_PATH);
  return std::wstring(path, length);
}

std::wstring Lower(std::wstring S) {
  for (wchar_t& c : S) c = static_cast<wchar_t>(towlower(c));
  return S;
}

struct ForwardedCall {
  const char* Function;
  const wchar_t* Library;
  const void* Address;          // what a caller of ours calls
  std::function<bool()> Works;  // a call with a result that only the real function gives
};

namespace {

// Subclasses a fresh window, sends it a message that the subclass answers
// through DefSubclassProc (the window's own procedure then answers it), and
// removes the subclass: true when each step did its part.
bool SubclassRoundTrip() {
  HWND window = CreateWindowExW(0, L"STATIC", L"Probe", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  if (!window) return false;
  static int seen = 0;
  seen = 0;
  const SUBCLASSPROC probe = [](HWND Wnd, UINT Message, WPARAM W, LPARAM L, UINT_PTR, DWORD_PTR) -> LRESULT {
    if (Message == WM_GETTEXTLENGTH) ++seen;
    return DefSubclassProc(Wnd, Message, W, L);
  };
  const bool set = SetWindowSubclass(window, probe, 7, 0) != FALSE;
  const LRESULT length = SendMessageW(window, WM_GETTEXTLENGTH, 0, 0);
  const bool removed = RemoveWindowSubclass(window, probe, 7) != FALSE;
  SendMessageW(window, WM_GETTEXTLENGTH, 0, 0);
  DestroyWindow(window);
  return set && removed && length == 5 && seen == 1;
}

}  // namespace

TEST(SystemImports, EachFunctionIsTheProgramsOwnAndRunsTheSystemFoldersLibrary) {
  wchar_t system[MAX_PATH] = {};
  const UINT length = GetSystemDirectoryW(system, MAX_PATH);
  ASSERT_GT(length, 0u);
  const std::wstring systemFolder = Lower(std::wstring(system, length) + L"\\");
  const std::wstring kernel = std::wstring(system, length) + L"\\kernel32.dll";

  const std::vector<ForwardedCall> calls = {
      {"GetFileVersionInfoSizeW", L"version.dll", reinterpret_cast<const void*>(&GetFileVersionInfoSizeW),
       [&] {
         DWORD handle = 1;
         return GetFileVersionInfoSizeW(kernel.c_str(), &handle) > 0 && handle == 0;
       }},
      {"VerQueryValueW", L"version.dll", reinterpret_cast<const void*>(&VerQueryValueW),
       [&] {
         std::vector<BYTE> data(GetFileVersionInfoSizeW(kernel.c_str(), nullptr));
         void* fixed = nullptr;
         UINT size = 0;
         return !data.empty() &&
                GetFileVersionInfoW(kernel.c_str(), 0, static_cast<DWORD>(data.size()), data.data()) &&
                VerQueryValueW(data.data(), L"\\", &fixed, &size) && size == sizeof(VS_FIXEDFILEINFO) &&
                static_cast<VS_FIXEDFILEINFO*>(fixed)->dwSignature == 0xFEEF04BD;
       }},
      {"BCryptGenRandom", L"bcrypt.dll", reinterpret_cast<const void*>(&BCryptGenRandom),
       [] {
         UCHAR bytes[64] = {};
         if (BCryptGenRandom(nullptr, bytes, sizeof(bytes), BCRYPT_USE_SYSTEM_PREFERRED_RNG) != 0) return false;
         for (UCHAR b : bytes)
           if (b != 0) return true;
         return false;
       }},
      {"BCryptOpenAlgorithmProvider", L"bcrypt.dll", reinterpret_cast<const void*>(&BCryptOpenAlgorithmProvider),
       [] {
         BCRYPT_ALG_HANDLE algorithm = nullptr;
         if (BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0) != 0) return false;
         DWORD hashLength = 0;
         ULONG got = 0;
         const bool read = BCryptGetProperty(algorithm, BCRYPT_HASH_LENGTH, reinterpret_cast<PUCHAR>(&hashLength),
                                             sizeof(hashLength), &got, 0) == 0;
         return BCryptCloseAlgorithmProvider(algorithm, 0) == 0 && read && hashLength == 32;
       }},
      {"GradientFill", L"msimg32.dll", reinterpret_cast<const void*>(&GradientFill),
       [] {
         HDC screen = GetDC(nullptr);
         HDC dc = CreateCompatibleDC(screen);
         HBITMAP bitmap = CreateCompatibleBitmap(screen, 8, 8);
         HGDIOBJ old = SelectObject(dc, bitmap);
         TRIVERTEX corners[2] = {{0, 0, 0xFF00, 0, 0, 0}, {8, 8, 0xFF00, 0, 0, 0}};
         GRADIENT_RECT rect = {0, 1};
         const bool drawn = GradientFill(dc, corners, 2, &rect, 1, GRADIENT_FILL_RECT_H) != FALSE &&
                            GetPixel(dc, 4, 4) == RGB(0xFF, 0, 0);
         SelectObject(dc, old);
         DeleteObject(bitmap);
         DeleteDC(dc);
         ReleaseDC(nullptr, screen);
         return drawn;
       }},
      {"InitCommonControlsEx", L"comctl32.dll", reinterpret_cast<const void*>(&InitCommonControlsEx),
       [] {
         INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_PROGRESS_CLASS};
         WNDCLASSEXW progress{};
         progress.cbSize = sizeof(progress);
         return InitCommonControlsEx(&controls) != FALSE &&
                GetClassInfoExW(nullptr, PROGRESS_CLASSW, &progress) != FALSE;
       }},
      // The window subclass calls: a subclass procedure sees a message sent
      // to the window, hands it on through DefSubclassProc, and goes again.
      {"SetWindowSubclass", L"comctl32.dll", reinterpret_cast<const void*>(&SetWindowSubclass), SubclassRoundTrip},
      {"RemoveWindowSubclass", L"comctl32.dll", reinterpret_cast<const void*>(&RemoveWindowSubclass),
       SubclassRoundTrip},
      {"DefSubclassProc", L"comctl32.dll", reinterpret_cast<const void*>(&DefSubclassProc), SubclassRoundTrip},
  };
  for (const ForwardedCall& call : calls) {
    SCOPED_TRACE(call.Function);
    // Ours: the address a caller calls lies in this program, not in the
    // library (an import would lead into the library).
    EXPECT_EQ(ModuleAt(call.Address), GetModuleHandleW(nullptr));
    EXPECT_TRUE(call.Works());
    const HMODULE library = GetModuleHandleW(call.Library);
    ASSERT_NE(library, nullptr) << "the call did not load the library";
    const std::wstring file = Lower(FileOf(library));
    // From the system folder (comctl32 from there, or, where a manifest
    // asks for version 6, from the side-by-side store below the Windows folder).
    if (std::wstring(call.Library) == L"comctl32.dll") {
      EXPECT_TRUE(file.rfind(systemFolder, 0) == 0 || file.find(L"\\winsxs\\") != std::wstring::npos);
    } else {
      EXPECT_EQ(file.rfind(systemFolder, 0), 0u);
    }
  }
}

}  // namespace
