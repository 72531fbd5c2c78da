// The progress page that a run reports to, as both programs' windows have
// it: the step field (its label and its text), the progress bar and the
// message pump. The installation's and the replay's views build on it.
#pragma once

#include "text/Text.h"

class ProgressPageView {
 public:
  virtual ~ProgressPageView() = default;
  // The read-only step field: its label and its text.
  virtual void SetStepLabel(const Text& Label) = 0;
  virtual void SetStepText(const Text& Value) = 0;
  // The progress bar, 0 to 100.
  virtual void SetProgress(int Percent) = 0;
  // Lets pending window messages be processed (repaint, clicks).
  virtual void ProcessMessages() = 0;
  // A file that the run must change is held by another program (Holders
  // names them where the system can tell): true tries again. The windows
  // ask with a box ("Wiederholen" / "Abbrechen"), runs without boxes wait a
  // few seconds (BusyFile.h). By default the run does not wait.
  virtual bool RetryBusyFile(const Text& Path, const Text& Holders) {
    (void)Path;
    (void)Holders;
    return false;
  }
};
