#include "program/SingleInstance.h"
#include "program/SingleInstance.win.h"

#include "system/DebugLog.h"
#include "text/Text.win.h"

std::optional<SingleInstanceClaim> ClaimSingleInstance(TextView Name) {
  SetLastError(ERROR_SUCCESS);
  win::UniqueHandle mutex(CreateMutexW(nullptr, FALSE, W(Text(Name))));
  const DWORD code = GetLastError();
  // ERROR_ACCESS_DENIED: the object exists and belongs to a process of
  // another user, which holds it all the same.
  if (code == ERROR_ALREADY_EXISTS || (!mutex && code == ERROR_ACCESS_DENIED)) return std::nullopt;
  if (!mutex) {
    DebugLog(3, 0, Fmt(u"ClaimSingleInstance: %s nicht angelegt [Error=%u]", Text(Name),
                       static_cast<unsigned long long>(code)));
  }
  return SingleInstanceClaim(std::move(mutex));
}

bool SingleInstanceClaimed(TextView Name) {
  win::UniqueHandle mutex(OpenMutexW(SYNCHRONIZE, FALSE, W(Text(Name))));
  // Access denied: it exists, and belongs to someone else.
  return mutex || GetLastError() == ERROR_ACCESS_DENIED;
}
