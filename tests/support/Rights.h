// The rights check of both programs goes through AdjustTokenPrivilegesCall;
// these hooks make every privilege fail as on an account without them.
#pragma once

#include <windows.h>

#include "system/Privileges.h"
#include "system/Privileges.win.h"

namespace testsupport {

inline BOOL WINAPI RefuseAdjust(HANDLE, BOOL, PTOKEN_PRIVILEGES, DWORD, PTOKEN_PRIVILEGES, PDWORD) {
  SetLastError(ERROR_ACCESS_DENIED);
  return FALSE;
}

// Refuses every privilege for the life of the object.
class RightsRefused {
 public:
  RightsRefused() : saved_(AdjustTokenPrivilegesCall) { AdjustTokenPrivilegesCall = &RefuseAdjust; }
  ~RightsRefused() { AdjustTokenPrivilegesCall = saved_; }
  RightsRefused(const RightsRefused&) = delete;
  RightsRefused& operator=(const RightsRefused&) = delete;

 private:
  AdjustTokenPrivilegesFn saved_;
};

}  // namespace testsupport
