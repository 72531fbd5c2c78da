// The setup program's start: reads the command line, opens the log and
// either shows the wizard or installs unattended (/SILENT, /VERYSILENT).
// The result is the program's exit code (ExitCode in CommandLine.h).
#pragma once

#include "text/CommandLine.h"
#include "text/Text.h"

namespace setup {

// The whole program after the window layer's start; Arguments is the part
// of the command line after the program name.
int RunSetupProgram(TextView Arguments);

// A log in the temporary folder: "<Stem> <date> <time>.log".
Text DefaultLogPath(const Text& Stem);

}  // namespace setup
