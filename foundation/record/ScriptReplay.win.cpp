#include "record/ScriptReplay.h"

#include <windows.h>

#include <algorithm>
#include <utility>

#include "system/DiskSteps.h"
#include "system/FilePaths.h"
#include "system/Registry.h"
#include "text/PathText.h"
#include "system/WinHandle.h"
#include "text/Text.win.h"

namespace {

// The system reads a path only up to its first NUL, so a field holding one
// would act on a shorter path than the record names. Such a field names
// nothing that the setup wrote.
bool Usable(const Text& Field) { return Field.find(u'\0') == Text::npos; }

bool Missing(DWORD Error) { return Error == ERROR_FILE_NOT_FOUND || Error == ERROR_PATH_NOT_FOUND; }

// Deletes an installed file; a read-only, hidden or system file is deleted
// with the archive attribute alone, and keeps its attributes when it cannot
// be deleted even so. True when the file is gone (also when it was gone
// before).
bool DeleteInstalledFile(const Text& Path) {
  if (DeleteFileW(W(Path))) return true;
  if (Missing(GetLastError())) return true;
  const DWORD attributes = GetFileAttributesW(W(Path));
  constexpr DWORD kInTheWay = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ||
      (attributes & kInTheWay) == 0)
    return false;
  if (!SetFileAttributesW(W(Path), FILE_ATTRIBUTE_ARCHIVE)) return false;
  if (DeleteFileW(W(Path))) return true;
  const DWORD error = GetLastError();
  SetFileAttributesW(W(Path), attributes);
  SetLastError(error);
  return false;
}

// The archive layer writes an entry to "<target>.~<process>-<number>.tmp"
// beside its target and renames it at the end; a killed run leaves it.
void RemoveExtractionLeftovers(const Text& Target) {
  if (Target.empty() || Target.back() == u'\\') return;
  const Text folder = FolderPart(Target);
  WIN32_FIND_DATAW found{};
  win::UniqueFindHandle search(FindFirstFileW(W(Target + u".~*.tmp"), &found));
  if (!search) return;
  do {
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) DeleteFileW(W(folder + FromW(found.cFileName)));
  } while (FindNextFileW(search.Get(), &found));
}

}  // namespace

bool ApplyRecord(const ScriptRecord& Record, ReplayMode Mode) {
  if (!Usable(Record.Field1) || !Usable(Record.Field2)) return false;
  switch (Record.Kind) {
    case RecordKind::Move: {
      // Without its saved file the record cannot tell what is at the
      // installed path now: the original itself (put back by an earlier
      // replay, or it never left in a run that stopped first), a file of
      // someone else's, or the add-on's. It is left where it is. (What a
      // killed run extracted beside it goes in any case: a file that
      // replaces one already there, the repair's and the update's too, is
      // extracted before the one there moves aside.)
      if (Mode == ReplayMode::Rollback) RemoveExtractionLeftovers(Record.Field1);
      if (!FileExists(Record.Field2)) return false;
      if (!DeleteInstalledFile(Record.Field1)) return false;
      NoteDiskStep(DiskStep::Move, Record.Field2);
      return MoveFileExW(W(Record.Field2), W(Record.Field1), MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED) !=
             FALSE;
    }
    case RecordKind::Delete: {
      if (Mode == ReplayMode::Rollback) RemoveExtractionLeftovers(Record.Field1);
      if (DeleteInstalledFile(Record.Field1)) return true;
      // The record of a folder entry of the archive (or a folder standing
      // where the file was): no file of the add-on is left there; folders
      // go by their own records.
      const DWORD attributes = GetFileAttributesW(W(Record.Field1));
      return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    }
    case RecordKind::DelRegKey:
      DeleteRegKey(Record.Field1, true);
      return true;
    case RecordKind::DelRegValue:
      DeleteRegValue(Record.Field1);
      return true;
    case RecordKind::RenDel: {
      // A running program's file can be renamed, not deleted: out of its
      // path is what counts (the uninstaller's temporary copy removes it
      // once it has ended).
      const Text renamed = Record.Field1 + u".ren";
      // What an earlier removal left under that name (it was still running
      // then) is in the way of the rename.
      if (FileExists(Record.Field1)) DeleteFileW(W(renamed));
      MoveFileW(W(Record.Field1), W(renamed));
      DeleteFileW(W(renamed));
      return !FileExists(Record.Field1);
    }
    case RecordKind::RmDir:  // folders wait for the end of the replay
    case RecordKind::None:
      return false;
  }
  return false;
}

bool ApplyOwnedRecord(const ScriptRecord& Record, ReplayMode Mode, const Fingerprints& Recorded,
                      std::vector<Text>* Kept) {
  const bool namesFile = Record.Kind == RecordKind::Move ||
                         (Record.Kind == RecordKind::Delete && !Record.Field1.empty() && Record.Field1.back() != u'\\');
  if (!namesFile || !Usable(Record.Field1) || !Usable(Record.Field2)) return ApplyRecord(Record, Mode);
  if (Record.Kind == RecordKind::Move && !FileExists(Record.Field2)) return ApplyRecord(Record, Mode);
  // A rollback may find its own file half written (the run stopped in the
  // middle of it): only the uninstaller, which replays a finished
  // installation, can tell a changed file from the add-on's.
  if (Mode == ReplayMode::Uninstall && OwnershipOf(Record.Field1, Recorded) == Ownership::ChangedSince) {
    if (Kept) Kept->push_back(Record.Field1);
    if (Record.Kind == RecordKind::Move) {
      NoteDiskStep(DiskStep::Delete, Record.Field2);
      SetFileAttributesW(W(Record.Field2), FILE_ATTRIBUTE_NORMAL);
      DeleteFileW(W(Record.Field2));
    }
    return true;
  }
  if (Record.Kind == RecordKind::Move && !SavedOriginalIntact(Record.Field2, Recorded)) return false;
  return ApplyRecord(Record, Mode);
}

void RemoveFoldersInReverse(const std::vector<Text>& Folders) {
  for (auto it = Folders.rbegin(); it != Folders.rend(); ++it) {
    if (Usable(*it)) RemoveDirectoryW(W(*it));
  }
}

namespace {

bool IsFileRecord(RecordKind Kind) {
  return Kind == RecordKind::Delete || Kind == RecordKind::Move || Kind == RecordKind::RenDel;
}

}  // namespace

std::vector<size_t> ReplayScriptLines(const std::vector<Text>& Lines, size_t First, ReplayMode Mode,
                                      const ReplayHooks& Hooks) {
  std::vector<size_t> failed;
  std::vector<Text> folders;
  std::vector<std::pair<size_t, ScriptRecord>> keys;
  const auto carry = [&](size_t Index, const ScriptRecord& Record) {
    const bool done = Hooks.Apply ? Hooks.Apply(Record) : ApplyRecord(Record, Mode);
    if (!done) failed.push_back(Index);
  };
  // The order of the lines: the file records last-first, then the rest.
  std::vector<size_t> order;
  std::vector<ScriptRecord> records(Lines.size() > First ? Lines.size() - First : 0);
  for (size_t i = First; i < Lines.size(); ++i) records[i - First] = ParseRecord(Lines[i]);
  for (size_t i = Lines.size(); i-- > First;)
    if (IsFileRecord(records[i - First].Kind)) order.push_back(i);
  for (size_t i = First; i < Lines.size(); ++i)
    if (!IsFileRecord(records[i - First].Kind)) order.push_back(i);

  for (const size_t i : order) {
    const ScriptRecord& record = records[i - First];
    if (Hooks.BeforeLine) Hooks.BeforeLine(i);
    if (record.Kind == RecordKind::None || (Hooks.Allowed && !Hooks.Allowed(record))) continue;
    if (record.Kind == RecordKind::RmDir)
      folders.push_back(record.Field1);
    else if (Mode == ReplayMode::Rollback && record.Kind == RecordKind::DelRegKey)
      keys.emplace_back(i, record);
    else
      carry(i, record);
  }
  for (const auto& [index, key] : keys) carry(index, key);
  if (Hooks.BeforeFolders) Hooks.BeforeFolders();
  RemoveFoldersInReverse(folders);
  std::sort(failed.begin(), failed.end());
  return failed;
}
