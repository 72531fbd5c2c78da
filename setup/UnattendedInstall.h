// The unattended installation (/SILENT, /VERYSILENT): the run without the
// wizard, with a small progress window or none, every step in the log.
#pragma once

#include <cstdint>

#include "text/CommandLine.h"
#include "text/Text.h"

namespace setup {

// The unattended installation of Options: the licence counts as accepted,
// the data file lies beside the setup or in /SOURCE, the destination is /DIR,
// else the game store's entry, else the fallback; too little free space ends
// the run before anything changes.
ExitCode RunUnattendedInstallation(const CommandLineOptions& Options);

// Free bytes for Folder on its drive (the nearest existing folder above it
// is asked); -1 when the system cannot tell.
int64_t FreeBytesFor(const Text& Folder);

}  // namespace setup
