// Loading a system library: the Windows part of DllSearch.h.
#pragma once

#include <windows.h>

#include "system/DllSearch.h"

// Loads the library Name (a file name without a folder, e.g. L"msftedit.dll")
// from the system folder and never from the program's folder, the current
// folder or the PATH. A library that the program's manifest redirects to the
// side-by-side store (comctl32 6) comes from there. Null when it cannot be
// loaded (GetLastError tells why).
HMODULE LoadSystemLibrary(const wchar_t* Name);
