// Files held by another program (the game still running, a viewer with the
// manual open): telling them from other failures, naming the programs that
// hold them where the system can tell, and waiting a while for them.
#pragma once

#include <cstdint>
#include <functional>

#include "text/Text.h"

// What a caller decides when a file it must change is held: true tries
// again. Path is the file; Holders names the programs holding it (empty
// when the system cannot tell).
using BusyFileDecision = std::function<bool(const Text& Path, const Text& Holders)>;

// The German question of the box that offers "Wiederholen" and "Abbrechen"
// (or, for the uninstaller, "Abbrechen" leaves the file to the restart).
Text BusyFileQuestion(const Text& Path, const Text& Holders, const Text& WhatCancelDoes);

// The decision of a run without boxes: tries again for WaitMs after the
// first time it is asked about a file, every PauseMs, then gives up. Logs
// once per file that it waits.
BusyFileDecision WaitForBusyFile(unsigned WaitMs = 5000, unsigned PauseMs = 250);
