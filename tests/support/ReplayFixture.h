// The replay of uninstall.dat without its window: a view that records what
// the replay shows. Needs uninstall_engine.
#pragma once

#include <cstdlib>
#include <functional>
#include <vector>

#include "support/Files.h"
#include "support/Registry32.h"
#include "UninstallRun.h"

namespace replaytest {

using namespace testsupport;
using uninstall::TUninstallView;

// The replay's view, kept as a list of events: "label:...", "text:...",
// "progress:N", "messages", "ask:...", "ended", "close", "button:...",
// "nocancel", "result:ok:...", "result:fail:..." or "warning:...".
class RecordingView : public TUninstallView {
 public:
  explicit RecordingView(bool answerYes = true) : answerYes_(answerYes) {}

  void SetStepLabel(const Text& Label) override { Add(u"label:" + Label); }
  void SetStepText(const Text& Value) override { Add(u"text:" + Value); }
  void SetProgress(int Percent) override {
    Add(u"progress:" + IntToText(Percent));
    progress.push_back(Percent);
  }
  void ProcessMessages() override {
    ++messageRounds;
    if (onMessages) onMessages();
  }
  bool AskContinueWithoutScript(const Text& Question) override {
    Add(u"ask:" + Question);
    return answerYes_;
  }
  void MarkRunEnded() override { Add(u"ended"); }
  void CloseMainWindow() override { Add(u"close"); }
  void EnableCloseButton(const Text& Caption) override { Add(u"button:" + Caption); }
  void DisableCancel() override { Add(u"nocancel"); }
  void ShowResult(bool Success, const Text& Line) override {
    Add((Success ? u"result:ok:" : u"result:fail:") + Line);
    ++results;
    success = Success;
  }
  void ShowWarning(const Text& Message) override {
    Add(u"warning:" + Message);
    warnings.push_back(Message);
  }
  bool RetryBusyFile(const Text& Path, const Text& Holders) override {
    Add(u"busy:" + Path);
    return onBusyFile && onBusyFile(Path, Holders);
  }

  std::vector<Text> events;
  std::vector<Text> warnings;
  std::vector<int> progress;
  int messageRounds = 0;
  int results = 0;
  bool success = false;
  std::function<void()> onMessages;
  // Answers the question on a file held by another program (none: leave it
  // to the restart).
  std::function<bool(const Text& Path, const Text& Holders)> onBusyFile;

  // The events after the step texts, from the first "progress:0" after the
  // last record on.
  std::vector<Text> FinalStep() const {
    for (size_t i = events.size(); i-- > 0;)
      if (events[i] == u"progress:0") return std::vector<Text>(events.begin() + i, events.end());
    return {};
  }

 private:
  void Add(const Text& event) { events.push_back(event); }
  bool answerYes_;
};

// The deletion threads of the replays while it lives (ADDON_REPLAY_WORKERS):
// "0" carries out every record on the replay's thread, in order.
struct ReplayWorkers {
  explicit ReplayWorkers(const char* Count) { _putenv_s("ADDON_REPLAY_WORKERS", Count); }
  ~ReplayWorkers() { _putenv_s("ADDON_REPLAY_WORKERS", ""); }
  ReplayWorkers(const ReplayWorkers&) = delete;
  ReplayWorkers& operator=(const ReplayWorkers&) = delete;
};

}  // namespace replaytest
