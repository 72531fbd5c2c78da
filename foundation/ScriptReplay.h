// The one undo engine: carries out the records of an uninstall script.
//
// The uninstaller replays a whole uninstall.dat with it. The setup replays
// the records of its own run with it when that run fails or is cancelled,
// and at its next start when a run was killed before it could finish.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "Text.h"
#include "UninstallScript.h"

enum class ReplayMode {
  // The records of a finished installation, as the uninstaller carries them
  // out.
  Uninstall,
  // The records of a run that may have stopped between a record and the
  // change it describes (every record reaches the disk first). A "Move;"
  // whose saved file is missing leaves the installed path alone: the
  // original never left it. A "Delete;" also removes the temporary files
  // that an interrupted extraction left beside its target. "DelRegKey;"
  // records wait until every other record is done (in the order they were
  // recorded): a run records a key before it makes it, ahead of the values
  // that it then writes into it.
  Rollback,
};

// The action of one record on the machine. Failures are ignored; the result
// only tells tests and callers whether the record took effect. Folder records
// do nothing here: folders wait for the end of a replay.
bool ApplyRecord(const ScriptRecord& Record, ReplayMode Mode = ReplayMode::Uninstall);

// Removes the folders from the last to the first; a folder that is not
// empty or already gone is passed over.
void RemoveFoldersInReverse(const std::vector<Text>& Folders);

// Decides whether the replay may carry out a record (of any kind, folders
// included); a record it refuses is passed over.
using RecordFilter = std::function<bool(const ScriptRecord&)>;

// What a caller adds to a replay; every part is optional.
struct ReplayHooks {
  // Runs before each line with the line's index.
  std::function<void(size_t)> BeforeLine;
  // Asked once for every record before it is carried out or its folder kept.
  RecordFilter Allowed;
  // Carries out a record that Allowed let through, in place of ApplyRecord.
  std::function<void(const ScriptRecord&)> Apply;
  // Runs after the last record, before the folders are removed.
  std::function<void()> BeforeFolders;
};

// Replays Lines from index First on: each record in order (in Rollback
// mode the keys last), then the folders of the "rmDir;" records, the last
// recorded first.
void ReplayScriptLines(const std::vector<Text>& Lines, size_t First, ReplayMode Mode,
                       const ReplayHooks& Hooks = {});
