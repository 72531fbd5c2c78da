// Changes that Windows carries out at its next start (MoveFileEx with
// MOVEFILE_DELAY_UNTIL_REBOOT: a file that was in use when an uninstall
// removed it, or an original that goes back over it). A setup that runs
// before that restart would have its new files deleted or overwritten by
// them at the restart, so it waits for the restart first.
#pragma once

#include <vector>

#include "text/Text.h"

// The paths named by a PendingFileRenameOperations list (pairs of source
// and target, each "\??\C:\..." or empty; a target may begin with "!")
// that lie at or below Folder, each once, in list order.
std::vector<Text> PendingRenamesBelow(const std::vector<Text>& Operations, const Text& Folder);

// The same for the system's own list (HKLM\SYSTEM\CurrentControlSet\Control\
// Session Manager, value PendingFileRenameOperations and
// PendingFileRenameOperations2); empty when there is none.
std::vector<Text> PendingRestartChangesBelow(const Text& Folder);
