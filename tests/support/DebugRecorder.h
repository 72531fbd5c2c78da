// Installs itself as the debug sink for its lifetime and keeps every line.
#pragma once

#include <cstdint>
#include <vector>

#include "system/DebugLog.h"
#include "text/Text.h"

namespace testsupport {

// The sink is a static function that gets no object, so the lines live in one list shared by all
// recorders. Making a recorder empties that list, also for one that is still alive.
class DebugRecorder {
 public:
  struct Line {
    int32_t Level;
    Text Message;
  };
  DebugRecorder() : previous_(DebugLog) {
    Recorded().clear();
    DebugLog = &Record;
  }
  // Nested recorders must go in reverse order, or an outdated sink is put back.
  ~DebugRecorder() { DebugLog = previous_; }
  DebugRecorder(const DebugRecorder&) = delete;
  DebugRecorder& operator=(const DebugRecorder&) = delete;

  const std::vector<Line>& Lines() const { return Recorded(); }
  // Level and whole text must both match; a part of a message does not count.
  bool Contains(int32_t Level, const Text& Message) const {
    for (const Line& line : Recorded()) {
      if (line.Level == Level && line.Message == Message) return true;
    }
    return false;
  }

 private:
  static std::vector<Line>& Recorded() {
    static std::vector<Line> lines;
    return lines;
  }
  static void Record(int32_t Level, int32_t, const Text& Message) { Recorded().push_back({Level, Message}); }
  DebugSink previous_;
};

}  // namespace testsupport
