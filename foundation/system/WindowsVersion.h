// A descriptive text of the running Windows version.
#pragma once

#include <cstdint>

#include "text/Text.h"

// What the system reports about its version (the fields of OSVERSIONINFOEXW
// that the name is made from).
struct WindowsVersionRecord {
  uint32_t MajorVersion = 0;
  uint32_t MinorVersion = 0;
  uint32_t BuildNumber = 0;
  uint32_t PlatformId = 0;  // 0 Win32s, 1 Windows 95 family, 2 NT family
  Text ServicePack;         // e.g. "Service Pack 1", may be empty
  uint16_t SuiteMask = 0;
  uint8_t ProductType = 0;
};

// The base name of the version ("Windows 7 ", "Windows NT basierend ???", ...;
// empty for an unknown platform). On platform 1 the service-pack text is
// appended.
Text WindowsVersionBaseName(const WindowsVersionRecord& Version);

// The edition words of a suite mask, applied in their fixed order (a later match replaces an earlier one);
// Remaining receives the bits that no edition word explains.
Text WindowsEditionText(uint16_t SuiteMask, uint16_t& Remaining);

// Base name, edition and service pack combined (without build and bitness).
Text WindowsVersionName(const WindowsVersionRecord& Version);

// "Build <major>.<minor>.<low 16 bits of the build number>".
Text WindowsBuildTextOf(const WindowsVersionRecord& Version);

// The whole text of GetWindowsVersionsStr from what the system reported:
// Version is null when the version query failed with ErrorCode. BuildText is
// used with WithBuild, Windows64 with WithBitness.
Text ComposeWindowsVersionsStr(const WindowsVersionRecord* Version, uint32_t ErrorCode, bool WithBuild,
                               const Text& BuildText, bool WithBitness, bool Windows64);
