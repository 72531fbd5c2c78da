// One running copy per program: the setup and the uninstaller of this add-on
// each claim a name of their own while they run (a named mutex of the
// system, seen by every session of the machine), and a second copy that
// finds the name taken does not start.
#pragma once

#include <optional>

#include "CommandLine.h"
#include "Text.h"

// The name that Program of this add-on claims; derived from the add-on's
// publisher and product folder, so that the setups of two add-ons do not
// keep each other out, while the setup and the uninstaller of one add-on
// have a name each.
Text SingleInstanceName(ProgramKind Program);

// The German message of a second copy of Program.
Text SecondInstanceMessage(ProgramKind Program);

#ifdef _WIN32
#include "WinHandle.h"

// Holds a claimed name; the name is free again when the claim ends (or the
// process does).
class SingleInstanceClaim {
 public:
  explicit SingleInstanceClaim(UniqueHandle Mutex) noexcept : mutex_(std::move(Mutex)) {}

 private:
  UniqueHandle mutex_;
};

// Claims Name for this process. Empty when another process or an earlier
// claim of this one holds it. When the system cannot make the object at all
// for another reason (out of resources), the claim is given without
// excluding anyone: the program is not kept from its work by that, and the
// failure goes to the debug log.
std::optional<SingleInstanceClaim> ClaimSingleInstance(TextView Name);
#endif
