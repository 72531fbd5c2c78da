// The uninstall program: its start and end are the program shell's
// (ProgramShell.h), with the hand-over to a temporary copy of itself before
// them (TemporaryCopy.h); its own job is the window or, with /SILENT or
// /VERYSILENT, the unattended replay. The result is the program's exit code
// (CommandLine.h).
#pragma once

#include "text/CommandLine.h"
#include "text/Text.h"

namespace uninstall {

// The whole program after the window layer's start; Arguments is the part
// of the command line after the program name.
int RunUninstallProgram(TextView Arguments);

// The unattended replay of the script beside the uninstaller. Without a
// script the question whether to go on takes its default answer "No".
ExitCode RunUnattendedUninstall(const CommandLineOptions& Options);

}  // namespace uninstall
