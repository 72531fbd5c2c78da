// The version of the running Windows: the Windows part of
// WindowsVersion.h.
#pragma once

#include "system/WindowsVersion.h"

// True when this is a 32-bit program running on 64-bit Windows. Raises
// AppError when kernel32 cannot be loaded or the query fails.
bool IsWow64();

// "Build 6.1.7601" for the running system, or empty text.
Text GetWindowsBuildText();

// The running system's name with edition and service pack, with WithBuild
// " (Build ...)", with WithBitness " (64-Bit)" or " (32-Bit)" for the
// bitness of Windows. Raises only what IsWow64 raises.
Text GetWindowsVersionsStr(bool WithBuild, bool WithBitness);

// Queries the system's version record; false (last error set) on failure.
bool QueryWindowsVersion(WindowsVersionRecord& Version);
