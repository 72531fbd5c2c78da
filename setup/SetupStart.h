// The setup program: its start and end are the program shell's
// (ProgramShell.h); its own job is the wizard or, with /SILENT or
// /VERYSILENT, the unattended installation. The result is the program's
// exit code (ExitCode in CommandLine.h).
#pragma once

#include "text/CommandLine.h"
#include "text/Text.h"

namespace setup {

// The whole program after the window layer's start; Arguments is the part
// of the command line after the program name.
int RunSetupProgram(TextView Arguments);

// The unattended installation of Options: the licence counts as accepted,
// the data file lies beside the setup or in /SOURCE, the destination is /DIR,
// else the game store's entry, else the fallback; too little free space ends
// the run before anything changes.
ExitCode RunUnattendedInstallation(const CommandLineOptions& Options);

// Free bytes for Folder on its drive (the nearest existing folder above it
// is asked); -1 when the system cannot tell.
int64_t FreeBytesFor(const Text& Folder);

}  // namespace setup
