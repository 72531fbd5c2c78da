// The unattended installation (/SILENT, /VERYSILENT): the run without the
// wizard, with a small progress window or none, every step in the log.
#pragma once

#include "text/CommandLine.h"
#include "text/Text.h"
#include "InstallRun.h"
#include "ProductSettings.h"

namespace setup {

// The unattended installation of Options with the build's Product settings,
// after the start's recovery found AtStart: the licence counts as accepted,
// the data file lies beside the setup or in /SOURCE, the destination is /DIR,
// else the game store's entry, else the fallback (PrepareUnattendedInstallation);
// too little free space ends the run before anything changes. The run's
// outcome gives the exit code (ExitCodeFor).
ExitCode RunUnattendedInstallation(const CommandLineOptions& Options, const TProductSettings& Product,
                                   const Recovery& AtStart);

}  // namespace setup
