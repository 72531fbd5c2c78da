#include "ScriptReplay.h"

#include <windows.h>

#include "FilePaths.h"
#include "MyRegistryIO.h"
#include "PathText.h"
#include "WinHandle.h"

namespace {

// The system reads a path only up to its first NUL, so a field holding one
// would act on a shorter path than the record names. Such a field names
// nothing that the setup wrote.
bool Usable(const Text& Field) { return Field.find(u'\0') == Text::npos; }

bool DeleteInstalledFile(const Text& Path) {
  if (DeleteFileW(W(Path))) return true;
  // A file that is not there has no attributes to clear.
  const DWORD error = GetLastError();
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return false;
  SetFileAttributesW(W(Path), FILE_ATTRIBUTE_ARCHIVE);
  return DeleteFileW(W(Path)) != FALSE;
}

// The archive layer writes an entry to "<target>.~<process>-<number>.tmp"
// beside its target and renames it at the end; a killed run leaves it.
void RemoveExtractionLeftovers(const Text& Target) {
  if (Target.empty() || Target.back() == u'\\') return;
  const Text folder = FolderPart(Target);
  WIN32_FIND_DATAW found{};
  UniqueFindHandle search(FindFirstFileW(W(Target + u".~*.tmp"), &found));
  if (!search) return;
  do {
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) DeleteFileW(W(folder + FromW(found.cFileName)));
  } while (FindNextFileW(search.Get(), &found));
}

}  // namespace

bool ApplyRecord(const ScriptRecord& Record, ReplayMode Mode) {
  if (!Usable(Record.Field1) || !Usable(Record.Field2)) return false;
  switch (Record.Kind) {
    case RecordKind::Move:
      if (Mode == ReplayMode::Rollback && !FileExists(Record.Field2)) return false;
      DeleteInstalledFile(Record.Field1);
      return MoveFileExW(W(Record.Field2), W(Record.Field1), MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED) !=
             FALSE;
    case RecordKind::Delete:
      if (Mode == ReplayMode::Rollback) RemoveExtractionLeftovers(Record.Field1);
      return DeleteFileW(W(Record.Field1)) != FALSE;
    case RecordKind::DelRegKey:
      DeleteRegKey(Record.Field1, true);
      return true;
    case RecordKind::DelRegValue:
      DeleteRegValue(Record.Field1);
      return true;
    case RecordKind::RenDel: {
      const Text renamed = Record.Field1 + u".ren";
      MoveFileW(W(Record.Field1), W(renamed));
      return DeleteFileW(W(renamed)) != FALSE;
    }
    case RecordKind::RmDir:  // folders wait for the end of the replay
    case RecordKind::None:
      return false;
  }
  return false;
}

void RemoveFoldersInReverse(const std::vector<Text>& Folders) {
  for (auto it = Folders.rbegin(); it != Folders.rend(); ++it) {
    if (Usable(*it)) RemoveDirectoryW(W(*it));
  }
}

void ReplayScriptLines(const std::vector<Text>& Lines, size_t First, ReplayMode Mode, const ReplayHooks& Hooks) {
  std::vector<Text> folders;
  std::vector<ScriptRecord> keys;
  const auto carry = [&](const ScriptRecord& Record) {
    if (Hooks.Apply)
      Hooks.Apply(Record);
    else
      ApplyRecord(Record, Mode);
  };
  for (size_t i = First; i < Lines.size(); ++i) {
    const ScriptRecord record = ParseRecord(Lines[i]);
    if (Hooks.BeforeLine) Hooks.BeforeLine(i);
    if (record.Kind == RecordKind::None || (Hooks.Allowed && !Hooks.Allowed(record))) continue;
    if (record.Kind == RecordKind::RmDir)
      folders.push_back(record.Field1);
    else if (Mode == ReplayMode::Rollback && record.Kind == RecordKind::DelRegKey)
      keys.push_back(record);
    else
      carry(record);
  }
  for (const ScriptRecord& key : keys) carry(key);
  if (Hooks.BeforeFolders) Hooks.BeforeFolders();
  RemoveFoldersInReverse(folders);
}
