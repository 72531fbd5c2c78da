/*
 * A plain switch gives each outcome its exit code.
 */
#include "program/RunOutcome.h"

ExitCode ExitCodeFor(RunOutcome Outcome) {
  switch (Outcome) {
    case RunOutcome::Completed: return ExitCode::Success;
    case RunOutcome::Declined: return ExitCode::CancelledBefore;
    case RunOutcome::Failed: return ExitCode::FailedUndone;
    case RunOutcome::CancelledUndone: return ExitCode::CancelledUndone;
  }
  // Reached only by a value outside the enumeration, which counts as failed.
  return ExitCode::FailedUndone;
}
