// The claim of a program's name while it runs: the Windows part of
// SingleInstance.h.
#pragma once

#include "program/SingleInstance.h"
#include "system/WinHandle.h"

// Holds a claimed name; the name is free again when the claim ends (or the
// process does).
class SingleInstanceClaim {
 public:
  explicit SingleInstanceClaim(win::UniqueHandle Mutex) noexcept : mutex_(std::move(Mutex)) {}

 private:
  win::UniqueHandle mutex_;
};

// Claims Name for this process. Empty when another process or an earlier
// claim of this one holds it. When the system cannot make the object at all
// for another reason (out of resources), the claim is given without
// excluding anyone: the program is not kept from its work by that, and the
// failure goes to the debug log.
std::optional<SingleInstanceClaim> ClaimSingleInstance(TextView Name);

// True while some process holds a claim of Name.
bool SingleInstanceClaimed(TextView Name);
