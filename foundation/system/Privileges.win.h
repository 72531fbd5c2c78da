// Enabling token privileges in the process: the Windows part of
// Privileges.h.
#pragma once

#include <windows.h>

#include "system/Privileges.h"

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
