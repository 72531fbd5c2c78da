// The one undo engine: carries out the records of an uninstall script.
//
// The uninstaller replays a whole uninstall.dat with it. The setup replays
// the records of its own run with it when that run fails or is cancelled,
// and at its next start when a run was killed before it could finish.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "text/Text.h"
#include "record/Ownership.h"
#include "record/UninstallScript.h"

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

// The action of one record on the machine. The result tells whether the
// record took effect: nothing of it is left to do (a file to delete is
// gone, also when it was gone before, and a "Delete;" naming a folder (an
// archive's folder entry) has no file to delete; a saved original is back in
// its place (a "Move;" whose saved file is missing does nothing and fails:
// what is at its installed path may be the original itself); the uninstaller's own
// file is away from its path). Registry records always count as done: a
// value or key that is not there is what they ask for, and a key that still
// holds something stays by design. Folder records do nothing here: folders
// wait for the end of a replay. An installed file that is read-only, hidden
// or system loses those attributes before it is deleted (they come back when
// it still cannot be deleted).
bool ApplyRecord(const ScriptRecord& Record, ReplayMode Mode = ReplayMode::Uninstall);

// ApplyRecord under the ownership rule (Ownership.h): a saved original that
// no longer holds what was saved is not put back (the record fails). In
// Uninstall mode besides, a file that changed since the add-on put it there
// (Recorded says what that was) is left as it is and counts as done; a
// "Move;" then drops its saved original, which the newer file has replaced
// for good. (A rollback cannot tell: the run may have stopped in the middle
// of writing its file.) Each file left is added
// to Kept when given.
bool ApplyOwnedRecord(const ScriptRecord& Record, ReplayMode Mode, const Fingerprints& Recorded,
                      std::vector<Text>* Kept = nullptr);

// Removes the folders from the last to the first; a folder that is not
// empty or already gone is passed over.
void RemoveFoldersInReverse(const std::vector<Text>& Folders);

// Decides whether the replay may carry out a record (of any kind, folders
// included); a record it refuses is passed over.
using RecordFilter = std::function<bool(const ScriptRecord&)>;

// What a caller adds to a replay; every part is optional.
struct ReplayHooks {
  // Runs before each line is carried out (or passed over), with the line's
  // index, in the order in which the replay takes the lines (see below).
  std::function<void(size_t)> BeforeLine;
  // Asked once for every record before it is carried out or its folder kept.
  RecordFilter Allowed;
  // Carries out a record that Allowed let through, in place of ApplyRecord;
  // returns whether it took effect (as ApplyRecord does).
  std::function<bool(const ScriptRecord&)> Apply;
  // Runs after the last record, before the folders are removed.
  std::function<void()> BeforeFolders;
};

// Replays Lines from index First on, undoing the most recent change first:
// the file records ("Delete;", "Move;", "RenDel;") from the last to the first,
// so that a name recorded twice (an archive holding a file twice, a
// reinstall continuing an earlier record) ends as it was before the first
// change; then the other lines in recorded order (the registry records, whose
// values come before their key; in Rollback mode the keys wait until every
// other record is done); last the folders of the "rmDir;" records, the last
// recorded first. Returns the indexes (in Lines, ascending) of the records
// that were carried out and did not take effect; records that Allowed
// refused are not among them.
std::vector<size_t> ReplayScriptLines(const std::vector<Text>& Lines, size_t First, ReplayMode Mode,
                                      const ReplayHooks& Hooks = {});
