// The setup program: its start and end are the program shell's
// (ProgramShell.h); its own job is the wizard or, with /SILENT or
// /VERYSILENT, the unattended installation (UnattendedInstall.h). The result
// is the program's exit code (ExitCode in CommandLine.h).
#pragma once

#include "text/Text.h"

namespace setup {

// The whole program after the window layer's start; Arguments is the part
// of the command line after the program name.
int RunSetupProgram(TextView Arguments);

}  // namespace setup
