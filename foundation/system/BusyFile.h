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

#ifdef _WIN32
// True when Error (a system error code) says that another program holds
// the file open: a sharing or lock violation, or access denied while the
// file can be opened for reading but not for deletion.
bool IsBusyFileError(uint32_t Error, const Text& Path);

// True when Path exists and another program holds it so that it cannot be
// deleted or replaced now.
bool FileIsBusy(const Text& Path);

// The programs that hold Path as the system's Restart Manager names them,
// e.g. "Spiel.exe (Prozess 1234)", joined by ", "; empty when it cannot tell.
Text ProgramsHoldingFile(const Text& Path);

// Does Operation (it returns 0 or the system's error code) until it no
// longer fails because Path is busy or Decide says not to try again.
// Returns the last code.
uint32_t RetryWhileBusy(const Text& Path, const std::function<uint32_t()>& Operation, const BusyFileDecision& Decide);
#endif
