// Files held by another program as the system tells them: the Windows
// part of BusyFile.h.
#pragma once

#include "system/BusyFile.h"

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
