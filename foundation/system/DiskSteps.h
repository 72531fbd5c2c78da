// The order in which the programs make their changes durable, for the tests
// that prove it: every write of a record, every forced write (of a record
// file, a data file or a registry key) and every step that moves, replaces
// or deletes a file that the run did not create is noted here, in the order
// it happens. Without a recorder the notes cost a test of an empty function.
#pragma once

#include <functional>

#include "text/Text.h"

enum class DiskStep {
  Write,          // a line written to a record file (What: the line)
  Flush,          // a file forced onto the disk (What: its path)
  RegistryFlush,  // a registry key forced onto the disk (What: its path)
  Move,           // a file moved away from a path (What: that path)
  Delete,         // a file deleted that the run did not create (What: its path)
};

void NoteDiskStep(DiskStep Step, const Text& What);

// Tests: Recorder receives every step from now on (on the thread that made
// it); empty: none.
void SetDiskStepRecorderForTests(std::function<void(DiskStep Step, const Text& What)> Recorder);
