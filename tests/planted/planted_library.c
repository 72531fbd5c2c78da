// A library planted beside a program under a system library's name
// (msimg32.dll, version.dll, ...). When the loader takes it in place of the
// system's own, its DllMain leaves a marker file "<library>-in-<program>.loaded"
// in the folder named by ADDON_PLANTED_MARKERS (or beside itself), so a test
// sees that it was loaded. It exports GradientFill, so that a program that
// imports msimg32.dll finds what it imports and starts.
// wingdi.h declares GradientFill as an import: the export here takes the name.
#define GradientFill DeclaredGradientFill
#include <windows.h>
#undef GradientFill

static const wchar_t* FileNameOf(const wchar_t* Path) {
  const wchar_t* name = Path;
  for (const wchar_t* c = Path; *c; ++c) {
    if (*c == L'\\' || *c == L'/') name = c + 1;
  }
  return name;
}

static void LeaveMarker(HINSTANCE Self) {
  wchar_t library[MAX_PATH] = {0};
  wchar_t program[MAX_PATH] = {0};
  wchar_t marker[3 * MAX_PATH] = {0};
  if (!GetModuleFileNameW(Self, library, MAX_PATH) || !GetModuleFileNameW(NULL, program, MAX_PATH)) return;
  DWORD length = GetEnvironmentVariableW(L"ADDON_PLANTED_MARKERS", marker, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) {
    lstrcpyW(marker, library);
    *(wchar_t*)FileNameOf(marker) = 0;
  } else if (marker[length - 1] != L'\\') {
    lstrcatW(marker, L"\\");
  }
  lstrcatW(marker, FileNameOf(library));
  lstrcatW(marker, L"-in-");
  lstrcatW(marker, FileNameOf(program));
  lstrcatW(marker, L".loaded");
  HANDLE file = CreateFileW(marker, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
  if (file != INVALID_HANDLE_VALUE) {
    DWORD written = 0;
    WriteFile(file, program, (DWORD)(lstrlenW(program) * sizeof(wchar_t)), &written, NULL);
    CloseHandle(file);
  }
}

BOOL WINAPI DllMain(HINSTANCE Self, DWORD Reason, LPVOID Reserved) {
  (void)Reserved;
  if (Reason == DLL_PROCESS_ATTACH) LeaveMarker(Self);
  return TRUE;
}

__declspec(dllexport) BOOL WINAPI GradientFill(HDC Dc, PTRIVERTEX Vertices, ULONG VertexCount, PVOID Mesh,
                                               ULONG MeshCount, ULONG Mode) {
  (void)Dc, (void)Vertices, (void)VertexCount, (void)Mesh, (void)MeshCount, (void)Mode;
  SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  return FALSE;
}
