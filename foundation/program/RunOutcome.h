// How a run of either program ended, and the one rule that turns it into
// the program's exit code.
#pragma once

#include "text/CommandLine.h"

enum class RunOutcome {
  Completed,        // the run did all it set out to do
  Declined,         // the user chose not to start it; nothing changed
  Failed,           // it failed on the way; what it changed was taken back or stays on record
  CancelledUndone,  // cancelled on the way; its changes were taken back
};

// Completed -> 0, Declined -> 2, Failed -> 4, CancelledUndone -> 5. A run
// that could not start (1) or not be prepared (3) never gets an outcome: it
// is refused before it begins.
ExitCode ExitCodeFor(RunOutcome Outcome);
