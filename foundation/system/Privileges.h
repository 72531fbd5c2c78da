// Enabling token privileges: the rights check of both programs at start-up.
#pragma once

#include <cstdint>

#include "text/Text.h"

// Privilege set bits (bits above 5 are ignored).
enum : uint32_t {
  PrivilegeBackup = 1,
  PrivilegeRestore = 2,
  PrivilegeSecurity = 4,
  PrivilegeTakeOwnership = 8,
  PrivilegeSystemProfile = 16,
  PrivilegeManageVolume = 32,
  StartupPrivileges = 31,  // backup, restore, security, take-ownership, system-profile
};

#ifdef _WIN32
#include <windows.h>

// The system name of the privilege of one set bit (0..5), e.g.
// "SeBackupPrivilege"; empty for other bit numbers.
Text PrivilegeName(int Bit);

// Enables one privilege in the process token. True when the adjusting call
// succeeded (whether the token actually held the privilege is not asked).
// Failures go to the debug log.
bool SetPrivilege(const Text& Name);

// Calls SetPrivilege for each requested bit from 0 to 5; the result has the
// bits of the privileges that could not be enabled (0: all enabled).
uint32_t EnablePrivileges(uint32_t Privileges);

// The adjusting call that SetPrivilege makes; replaceable so that its
// failure can be exercised. Points to AdjustTokenPrivileges.
using AdjustTokenPrivilegesFn = BOOL(WINAPI*)(HANDLE, BOOL, PTOKEN_PRIVILEGES, DWORD, PTOKEN_PRIVILEGES, PDWORD);
extern AdjustTokenPrivilegesFn AdjustTokenPrivilegesCall;
#endif
