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
