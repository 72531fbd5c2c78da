#include "TemporaryCopy.h"

#include <windows.h>


#include <cwchar>
#include <vector>

#include "AddonIdentity.h"
#include "system/RandomDigits.h"
#include "system/AccessLists.h"
#include "system/DebugLog.h"
#include "system/File.h"
#include "system/FileVersionsInfo.h"
#include "system/NtFileCalls.h"
#include "system/Registry.h"
#include "text/PathText.h"
#include "record/MovedGame.h"
#include "record/MovedGame.win.h"
#include "record/ReplayRoots.h"
#include "record/ReplayRoots.win.h"
#include "record/ScriptDigest.h"
#include "record/ScriptReplay.h"
#include "text/ScopeGuard.h"
#include "record/UninstallScript.h"
#include "system/WinHandle.h"
#include "system/SystemErrors.h"
#include "UninstallRun.h"
#include "text/Text.win.h"

// Whether the image mapped at the first address and the file mapped at the
// second are the same file (STATUS_SUCCESS), as the system knows its files:
// by what they are, not by their names.
extern "C" NTSTATUS NTAPI NtAreMappedFilesTheSame(PVOID File1MappedAsAnImage, PVOID File2MappedAsFile);

namespace uninstall {

namespace {

// How long the copy waits for the installed uninstaller to end after it got
// the result, and how long a file that was just a running program may still
// be held by the system.
constexpr DWORD kOriginalEndMs = 30000;
constexpr int kDeleteAttempts = 50;
constexpr DWORD kDeletePauseMs = 100;

// The uninstaller that the add-on's uninstall entry names (the setup writes
// it quoted); empty text when there is none.
Text RegisteredUninstaller() {
  Text value = ReadRegStringNoThrow(AddonIdentity::UninstallEntryKey, u"UninstallString");
  if (value.size() >= 2 && value.front() == u'"') {
    const size_t close = value.find(u'"', 1);
    value = close == Text::npos ? Text() : value.substr(1, close - 1);
  }
  return value;
}

// A file's identity: its volume and its number there.
struct FileIdentity {
  DWORD Volume = 0, IndexHigh = 0, IndexLow = 0;
  bool operator==(const FileIdentity&) const = default;
};

bool IdentityOf(HANDLE File, FileIdentity& Identity) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(File, &info)) return false;
  Identity = {info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
  return true;
}

bool IdentityOf(const Text& Path, FileIdentity& Identity) {
  if (Path.empty()) return false;
  const win::UniqueHandle file(CreateFileW(W(Path), FILE_READ_ATTRIBUTES,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                           OPEN_EXISTING, 0, nullptr));
  return file && IdentityOf(file.Get(), Identity);
}

// Whether the two names lead to the same file (however each is spelt).
bool SameFile(const Text& A, const Text& B) {
  FileIdentity a, b;
  return IdentityOf(A, a) && IdentityOf(B, b) && a == b;
}

// Whether the open File is the file that Path leads to now.
bool SameFile(HANDLE File, const Text& Path) {
  FileIdentity a, b;
  return IdentityOf(File, a) && IdentityOf(Path, b) && a == b;
}


// The process that started this one; 0 when the system does not say.
DWORD ParentProcessId() {
  PROCESS_BASIC_INFORMATION info{};
  if (!NT_SUCCESS(NtQueryInformationProcess(GetCurrentProcess(), ProcessBasicInformation, &info, sizeof info, nullptr)))
    return 0;
  return static_cast<DWORD>(info.InheritedFromUniqueProcessId);
}

}  // namespace

// Owner and access: administrators and the system alone, nothing inherited
// from the folder above, inherited by what is put inside.
bool MakeAdminOnly(const Text& Path) { return ApplyAccessList(Path, AccessList::AdminOnly); }

Text MakeAdminOnlyFolder(const Text& Base, const Text& Name) {
  const Text base = WithSeparator(Base) + Name;
  for (unsigned n = 0; n < 100; ++n) {
    const Text folder = n == 0 ? base : base + Fmt(u"-%u", static_cast<unsigned long long>(n));
    // A folder of that name is never used, whoever made it: only one made
    // here and now carries the access list above. (The system gives it the
    // list as it makes it; it is set once more for systems that take the
    // list only afterwards, as Wine does.)
    uint32_t error = 0;
    if (MakeFolderWithAccessList(folder, AccessList::AdminOnly, error)) {
      if (MakeAdminOnly(folder)) return WithSeparator(folder);
      RemoveDirectoryW(W(folder));
      return Text();
    }
    if (error != ERROR_ALREADY_EXISTS) return Text();
  }
  return Text();
}

namespace {

// A new folder that only administrators can write, below the system's own
// temporary folder (where no other user can rename or replace it), under a
// name nobody can know before: nobody without those rights can swap the
// copy, or put a library beside it, before it starts. Empty text when none
// can be made.
Text MakePrivateFolder() {
  wchar_t windows[MAX_PATH + 1] = {};
  const UINT length = GetSystemWindowsDirectoryW(windows, MAX_PATH + 1);
  if (length == 0 || length > MAX_PATH) return Text();
  const Text random = RandomHexDigits(8);
  if (random.empty()) return Text();
  return MakeAdminOnlyFolder(WithSeparator(FromW(windows, length)) + u"Temp", u"Addon-Uninstall-" + random);
}

// Writes the bytes of the open Source, from its start, into the new file
// Target (an existing file of that name is never written). False when
// anything fails.
bool WriteCopy(HANDLE Source, const Text& Target) {
  File copy;
  if (!copy.CreateForWriting(Target, FileCreation::New, FileShare::None)) {
    SetLastError(copy.Error());
    return false;
  }
  LARGE_INTEGER start{};
  if (!SetFilePointerEx(Source, start, nullptr, FILE_BEGIN)) return false;
  std::vector<char> buffer(1 << 16);
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(Source, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) return false;
    if (got == 0) break;
    if (!copy.Write(buffer.data(), got)) {
      SetLastError(copy.Error());
      return false;
    }
  }
  if (copy.Close()) return true;
  SetLastError(copy.Error());
  return false;
}

// The folder and key records of a script, for a second attempt once the
// uninstaller's own files are gone: the uninstall folder (and the folders
// that hold it, when the setup made them) could not go while they were
// there, and a key that was recorded before its last value is tried again.
// They are judged when they are carried out.
std::vector<ScriptRecord> RecordsToRetry(const Text& ScriptPath, const Text& MovedFrom, const Text& MovedTo) {
  std::vector<ScriptRecord> retry;
  std::vector<Text> lines;
  try {
    lines = LoadScriptFile(ScriptPath);
  } catch (...) {
    return retry;
  }
  if (!MovedFrom.empty()) lines = RebasedLines(lines, MovedFrom, MovedTo);
  for (size_t i = 1; i < lines.size(); ++i) {
    const ScriptRecord record = ParseRecord(lines[i]);
    if (record.Kind == RecordKind::RmDir || record.Kind == RecordKind::DelRegKey) retry.push_back(record);
  }
  return retry;
}

}  // namespace

win::UniqueHandle OpenImageFile(const void* ImageBase, const Text& Path) {
  // Read access shared only with readers: from now on nobody can write,
  // rename or delete the file, nor open it for that.
  win::UniqueHandle file(
      CreateFileW(W(Path), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return file;
  const win::UniqueHandle mapping(CreateFileMappingW(file.Get(), nullptr, PAGE_READONLY, 0, 0, nullptr));
  if (!mapping) return win::UniqueHandle();
  void* view = MapViewOfFile(mapping.Get(), FILE_MAP_READ, 0, 0, 1);
  if (!view) return win::UniqueHandle();
  const NTSTATUS same = NtAreMappedFilesTheSame(const_cast<void*>(ImageBase), view);
  UnmapViewOfFile(view);
  if (same != STATUS_SUCCESS) {
    SetLastError(ERROR_FILE_INVALID);
    return win::UniqueHandle();
  }
  return file;
}

std::optional<int> HandOverToTemporaryCopy(TextView Arguments, Text& Refusal) {
  Refusal.clear();
  const Text self = ProgramFileName();
  Text registered = RegisteredUninstaller();
  if (!SameFile(self, registered)) {
    // The store moved the game, and this installation with it: the entry
    // names the uninstaller where it was.
    GameFolderMove move;
    registered = MovedRegisteredUninstaller(self, move);
    if (registered.empty() || !SameFile(self, registered)) return std::nullopt;
  }

  // The file at the program's path may have been swapped since the program
  // started (its folder may be writable by every user): it is copied only
  // when the system finds it to be the file this process runs, and it is
  // held against writing, renaming and deletion until the copy has started.
  win::UniqueHandle image = OpenImageFile(GetModuleHandleW(nullptr), self);
  if (!image || !SameFile(image.Get(), registered)) {
    const DWORD error = image ? static_cast<DWORD>(ERROR_FILE_INVALID) : GetLastError();
    const Text why = error == ERROR_FILE_INVALID
                         ? Fmt(u"\"%s\" ist nicht mehr die Datei des laufenden Uninstallers", self)
                         : Fmt(u"\"%s\" l\u00E4sst sich nicht sperren (%s)", self, ErrorCodeText(error, true));
    Refusal = u"Keine \u00DCbergabe an eine tempor\u00E4re Kopie: " + why +
              u". Die Deinstallation l\u00E4uft ohne Kopie.";
    DebugLog(3, 0, u"Uninstaller: " + Refusal);
    return std::nullopt;
  }

  const Text folder = MakePrivateFolder();
  if (folder.empty()) {
    DebugLog(3, 0, u"Uninstaller: kein eigener tempor\u00E4rer Ordner " + LastErrorText(true));
    return std::nullopt;
  }
  const Text copy = folder + LastSegment(self);
  const auto giveUp = [&] {
    DeleteFileW(W(copy));
    RemoveDirectoryW(W(folder));
    return std::nullopt;
  };
  if (!WriteCopy(image.Get(), copy) || !MakeAdminOnly(copy)) {
    DebugLog(3, 0, u"Uninstaller: Kopie nicht angelegt [" + copy + u"] " + LastErrorText(true));
    return giveUp();
  }

  // The two handles that the copy inherits, and nothing else of ours.
  HANDLE ownProcess = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), GetCurrentProcess(), GetCurrentProcess(), &ownProcess,
                       SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, TRUE, 0))
    return giveUp();
  win::UniqueHandle ownProcessOwner(ownProcess);
  SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return giveUp();
  win::UniqueHandle reader(readEnd), writer(writeEnd);
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);

  Text command = u"\"" + copy + u"\"";
  if (!Arguments.empty()) command += u" " + Text(Arguments);
  command += Fmt(u" /TEMPCOPY=%u,%u", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(ownProcess)),
                 static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(writeEnd)));
  std::wstring commandLine(W(command));
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION started{};
  // The copy works in its own folder: a working folder in the game folder
  // would keep the uninstall folder from going.
  if (!CreateProcessW(W(copy), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, W(folder), &startup, &started)) {
    DebugLog(3, 0, u"Uninstaller: Kopie nicht gestartet [" + copy + u"] " + LastErrorText(true));
    return giveUp();
  }
  win::UniqueHandle copyProcess(started.hProcess), copyThread(started.hThread);
  AllowSetForegroundWindow(started.dwProcessId);
  // Only the copy may hold the writing end now: the pipe breaks when it ends.
  writer.Reset();
  ownProcessOwner.Reset();
  // The copy has started from the bytes held. The replay moves the
  // installed file out of its path, which the hold would refuse.
  image.Reset();

  DWORD code = 0, got = 0;
  if (ReadFile(readEnd, &code, sizeof(code), &got, nullptr) && got == sizeof(code)) return static_cast<int>(code);
  // The copy ended without a word: its own exit code tells.
  WaitForSingleObject(started.hProcess, INFINITE);
  if (!GetExitCodeProcess(started.hProcess, &code)) code = static_cast<DWORD>(ExitCode::FailedUndone);
  return static_cast<int>(code);
}

bool InstalledOriginal::Accept(const Text& HandOver, Text& Error) {
  Error = u"Ung\u00FCltige Befehlszeile: /TEMPCOPY geh\u00F6rt dem installierten Uninstaller.";
  unsigned long long process = 0, pipe = 0;
  if (std::swscanf(W(HandOver), L"%llu,%llu", &process, &pipe) != 2) return false;
  HANDLE processHandle = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(process));
  HANDLE pipeHandle = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(pipe));
  DWORD flags = 0;
  if (!GetHandleInformation(processHandle, &flags) || !GetHandleInformation(pipeHandle, &flags)) return false;
  if (GetFileType(pipeHandle) != FILE_TYPE_PIPE) return false;
  // The process must be the one that started this copy (its handle keeps its
  // number from going to another process)...
  const DWORD parent = ParentProcessId();
  if (parent == 0 || GetProcessId(processHandle) != parent) return false;
  // ...and the uninstaller that the uninstall entry names.
  wchar_t image[32768] = {};
  DWORD size = 32768;
  if (!QueryFullProcessImageNameW(processHandle, 0, image, &size)) return false;
  Text registered = RegisteredUninstaller();
  GameFolderMove move;
  if (!SameFile(FromW(image, size), registered)) {
    registered = MovedRegisteredUninstaller(FromW(image, size), move);
    if (registered.empty() || !SameFile(FromW(image, size), registered)) return false;
  }
  process_.Reset(processHandle);
  result_.Reset(pipeHandle);
  program_ = registered;
  folder_ = FolderPart(registered);
  // Read now: the replay removes the value. A game that the store moved is
  // judged where it is now, which the move's evidence checked.
  gameFinal_ = move.To.empty() ? ReadRegStringNoThrow(AddonIdentity::UninstallEntryKey, kGameFolderFinalValue)
                               : WithSeparator(FinalPathOf(move.To));
  movedFrom_ = move.From;
  movedTo_ = move.To;
  Error.clear();
  return true;
}

int InstalledOriginal::Finish(int Result) {
  if (!Active()) return Result;
  const bool success = Result == static_cast<int>(ExitCode::Success);
  InstalledRemnants remnants(program_, gameFinal_);
  if (!movedFrom_.empty()) remnants.RebaseScript(movedFrom_, movedTo_);
  if (success) remnants.DeleteScript();

  const DWORD code = static_cast<DWORD>(Result);
  DWORD written = 0;
  WriteFile(result_.Get(), &code, sizeof(code), &written, nullptr);
  result_.Reset();
  const bool originalEnded = WaitForSingleObject(process_.Get(), kOriginalEndMs) == WAIT_OBJECT_0;
  process_.Reset();

  if (success && originalEnded) remnants.DeleteUninstaller();

  // This copy and its folder: at the next restart.
  const Text self = ProgramFileName();
  MoveFileExW(W(self), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
  MoveFileExW(W(WithoutSeparator(FolderPart(self))), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
  return Result;
}

InstalledRemnants::InstalledRemnants(const Text& Program, const Text& GameFinal)
    : program_(Program), folder_(FolderPart(Program)), judge_(InstallationRoots(FolderPart(Program))) {
  // As in the replay: the game folder is judged where it led at installation.
  if (!GameFinal.empty()) judge_.PinRootFinalPath(ParentFolder(folder_), GameFinal);
}

void InstalledRemnants::DeleteScript() {
  const Text script = folder_ + u"uninstall.dat";
  retry_ = RecordsToRetry(script, movedFrom_, movedTo_);
  DeleteJudged(script, 1);
}

void InstalledRemnants::DeleteUninstaller() {
  // The replay renamed the running original out of its way.
  DeleteJudged(program_, kDeleteAttempts);
  DeleteJudged(program_ + u".ren", kDeleteAttempts);
  judge_.ReleaseFolders();

  std::vector<Text> folders;
  const ScriptRecord own{RecordKind::RmDir, folder_, Text()};
  if (judge_.Judge(own) == Refusal::None) RemoveFoldersInReverse({folder_});
  std::vector<const ScriptRecord*> keys;
  for (const ScriptRecord& record : retry_) {
    // Judged now, as the replay judges: nothing outside the add-on.
    if (judge_.Judge(record) != Refusal::None) continue;
    if (record.Kind == RecordKind::RmDir)
      folders.push_back(record.Field1);
    else
      keys.push_back(&record);
  }
  RemoveFoldersInReverse(folders);
  for (auto it = keys.rbegin(); it != keys.rend(); ++it) judge_.Carry(**it);
}

bool InstalledRemnants::DeleteJudged(const Text& Path, int Attempts) {
  const ScriptRecord record{RecordKind::Delete, Path, Text()};
  for (int attempt = 0; attempt < Attempts; ++attempt) {
    if (attempt > 0) Sleep(kDeletePauseMs);
    if (judge_.Judge(record) != Refusal::None) return false;
    bool done = false;
    if (judge_.Carry(record, &done) != Refusal::None) return false;
    if (done) return true;
  }
  return false;
}

Text MovedRegisteredUninstaller(const Text& Program, GameFolderMove& Move) {
  const Text folder = FolderPart(Program);
  Text why;
  const std::optional<GameFolderMove> moved =
      StoreMovedGame(folder, LastSegment(WithoutSeparator(folder)), AddonIdentity::UninstallEntryKey,
                     ProcessIsElevated(), why);
  if (!moved) {
    if (!why.empty()) DebugLog(3, 0, u"Uninstaller: " + why);
    return Text();
  }
  Move = *moved;
  return RebasedPath(RegisteredUninstaller(), moved->From, moved->To);
}

InstalledOriginal& TheInstalledOriginal() {
  static InstalledOriginal original;
  return original;
}

Text InstalledUninstallerFolder() {
  const InstalledOriginal& original = TheInstalledOriginal();
  return original.Active() ? original.Folder() : FolderPart(ProgramFileName());
}

}  // namespace uninstall
