// One running copy per program: the setup and the uninstaller of this add-on
// each claim a name of their own while they run (a named mutex of the
// system in the user's session, so that no other user of the machine can
// take the name first and keep both programs from starting), and a second
// copy that finds the name taken does not start. Neither starts while the
// other one of the same add-on runs: each claims its own name first and then
// looks for the other's, so that of two starting at once at least one
// refuses.
#pragma once

#include <optional>

#include "text/CommandLine.h"
#include "text/Text.h"

// The name that Program of this add-on claims; derived from the add-on's
// publisher and product folder, so that the setups of two add-ons do not
// keep each other out, while the setup and the uninstaller of one add-on
// have a name each.
Text SingleInstanceName(ProgramKind Program);

// The German message of a second copy of Program.
Text SecondInstanceMessage(ProgramKind Program);

// The other program of this add-on (the uninstaller for the setup and the
// setup for the uninstaller).
ProgramKind OtherProgram(ProgramKind Program);

// The German message of Program when the other program of this add-on runs.
Text OtherProgramRunningMessage(ProgramKind Program);
