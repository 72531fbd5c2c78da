/*
 * Hands each noted disk step to one process-wide recorder, if one is set.
 */
#include "system/DiskSteps.h"

#include <mutex>
#include <utility>

namespace {

std::mutex& RecorderLock() {
  static std::mutex lock;
  return lock;
}

std::function<void(DiskStep, const Text&)>& Recorder() {
  static std::function<void(DiskStep, const Text&)> recorder;
  return recorder;
}

}  // namespace

void NoteDiskStep(DiskStep Step, const Text& What) {
  // Held while the recorder runs, so a recorder must not call back into either function here: the
  // mutex is not recursive.
  const std::lock_guard<std::mutex> held(RecorderLock());
  if (Recorder()) Recorder()(Step, What);
}

void SetDiskStepRecorderForTests(std::function<void(DiskStep Step, const Text& What)> Recorder_) {
  const std::lock_guard<std::mutex> held(RecorderLock());
  Recorder() = std::move(Recorder_);
}
