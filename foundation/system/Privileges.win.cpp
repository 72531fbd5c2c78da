/*
 * Turns a set of privilege bits into enabled privileges in the process token. Each requested bit
 * is mapped to its system name, the name to the machine's LUID, and that LUID is enabled by a
 * token adjustment of its own, so one failure does not stop the others. The adjusting call goes
 * through a replaceable function pointer.
 */
#include "system/Privileges.h"
#include "system/Privileges.win.h"

#include "system/DebugLog.h"
#include "system/SystemErrors.h"
#include "system/WinHandle.h"
#include "text/Text.win.h"

AdjustTokenPrivilegesFn AdjustTokenPrivilegesCall = &AdjustTokenPrivileges;

Text PrivilegeName(int Bit) {
  // The order must follow the bit numbers of the privilege enum, since the bit is the index:
  // PrivilegeSecurity = 4 is bit 2, the third name.
  static constexpr const char16_t* kNames[] = {
      u"SeBackupPrivilege",        u"SeRestorePrivilege",       u"SeSecurityPrivilege",
      u"SeTakeOwnershipPrivilege", u"SeSystemProfilePrivilege", u"SeManageVolumePrivilege",
  };
  if (Bit < 0 || Bit >= 6) return Text();
  return kNames[Bit];
}

bool SetPrivilege(const Text& Name) {
  win::UniqueHandle token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, token.Put())) {
    DebugLog(3, 0, Fmt(u"SetPrivilege OpenProcessToken  [name=%s, Error=%s]", Name, LastErrorText(true)));
    return false;
  }
  TOKEN_PRIVILEGES privileges{};
  privileges.PrivilegeCount = 1;
  if (!LookupPrivilegeValueW(nullptr, W(Name), &privileges.Privileges[0].Luid)) {
    DebugLog(3, 0, Fmt(u"SetPrivilege LookupPrivilegeValue [name=%s, Error=%s]", Name, LastErrorText(true)));
    return false;
  }
  privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  if (!AdjustTokenPrivilegesCall(token.Get(), FALSE, &privileges, 0, nullptr, nullptr)) {
    DebugLog(3, 0, Fmt(u"SetPrivilege AdjustTokenPrivileges [name=%s, Error=%s]", Name, LastErrorText(true)));
    return false;
  }
  return true;
}

uint32_t EnablePrivileges(uint32_t Privileges) {
  uint32_t failed = 0;
  for (int bit = 0; bit < 6; ++bit) {
    const uint32_t mask = 1u << bit;
    // For Privileges = 5, bits 0 and 2 are tried; if only the second fails, the result is 4.
    if ((Privileges & mask) && !SetPrivilege(PrivilegeName(bit))) failed |= mask;
  }
  return failed;
}
