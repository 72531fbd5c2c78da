/*
 * Builds the German question about a held file, and a decision for runs without boxes that sleeps
 * and asks for another try until the file's time is up.
 */
#include "system/BusyFile.h"

#include <chrono>
#include <memory>
#include <thread>
#include <unordered_map>

#include "system/RunLog.h"

Text BusyFileQuestion(const Text& Path, const Text& Holders, const Text& WhatCancelDoes) {
  Text message = u"Die Datei\n" + Path + u"\nwird von einem anderen Programm verwendet";
  if (!Holders.empty()) message += u" (" + Holders + u")";
  message += u".\n\nBitte schlie\u00DFen Sie das Programm und w\u00E4hlen Sie \u201EWiederholen\u201C. " + WhatCancelDoes;
  return message;
}

BusyFileDecision WaitForBusyFile(unsigned WaitMs, unsigned PauseMs) {
  using Clock = std::chrono::steady_clock;
  // Copies of a std::function copy the lambda too; the shared pointer lets them all work with the
  // same deadlines.
  auto deadlines = std::make_shared<std::unordered_map<Text, Clock::time_point>>();
  return [deadlines, WaitMs, PauseMs](const Text& Path, const Text& Holders) {
    const auto now = Clock::now();
    auto found = deadlines->find(Path);
    if (found == deadlines->end()) {
      LogStep(u"Datei in Benutzung, warte bis zu " + UIntToText(WaitMs / 1000) + u" s: " + Path +
              (Holders.empty() ? Text() : u" (" + Holders + u")"));
      // The deadline is set once per path and not renewed: 5000 and 250 give about 20 retries, and
      // later questions about that path get false at once.
      found = deadlines->emplace(Path, now + std::chrono::milliseconds(WaitMs)).first;
    }
    if (now >= found->second) {
      LogStep(u"Datei weiter in Benutzung: " + Path);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(PauseMs));
    return true;
  };
}
