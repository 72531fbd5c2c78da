#include "TemporaryCopy.h"

#include <windows.h>
#include <sddl.h>

#include <cwchar>
#include <vector>

#include "AddonIdentity.h"
#include "system/DebugLog.h"
#include "system/FileVersionsInfo.h"
#include "system/Registry.h"
#include "text/PathText.h"
#include "record/ReplayRoots.h"
#include "record/ReplayRoots.win.h"
#include "text/ScopeGuard.h"
#include "record/UninstallScript.h"
#include "system/WinHandle.h"
#include "system/SystemErrors.h"
#include "UninstallRun.h"
#include "text/Text.win.h"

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

// Whether the two names lead to the same file (however each is spelt).
bool SameFile(const Text& A, const Text& B) {
  const auto identity = [](const Text& Path, BY_HANDLE_FILE_INFORMATION& Info) {
    win::UniqueHandle file(CreateFileW(W(Path), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, 0, nullptr));
    return file && GetFileInformationByHandle(file.Get(), &Info);
  };
  BY_HANDLE_FILE_INFORMATION a{}, b{};
  if (A.empty() || B.empty() || !identity(A, a) || !identity(B, b)) return false;
  return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
         a.nFileIndexLow == b.nFileIndexLow;
}

// Owner and access: administrators and the system alone, nothing inherited
// from the folder above, inherited by what is put inside.
constexpr wchar_t kAdminOnly[] = L"O:BAG:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";

}  // namespace

bool MakeAdminOnly(const Text& Path) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(kAdminOnly, SDDL_REVISION_1, &descriptor, nullptr))
    return false;
  const auto release = OnScopeExit([&] { LocalFree(descriptor); });
  return SetFileSecurityW(W(Path), OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, descriptor) != FALSE;
}

Text MakeAdminOnlyFolder(const Text& Base, const Text& Name) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(kAdminOnly, SDDL_REVISION_1, &descriptor, nullptr))
    return Text();
  const auto release = OnScopeExit([&] { LocalFree(descriptor); });
  SECURITY_ATTRIBUTES attributes{sizeof(attributes), descriptor, FALSE};
  const Text base = WithSeparator(Base) + Name;
  for (unsigned n = 0; n < 100; ++n) {
    const Text folder = n == 0 ? base : base + Fmt(u"-%u", static_cast<unsigned long long>(n));
    // A folder of that name is never used, whoever made it: only one made
    // here and now carries the access list above. (The system gives it the
    // list as it makes it; it is set once more for systems that take the
    // list only afterwards, as Wine does.)
    if (CreateDirectoryW(W(folder), &attributes)) {
      if (MakeAdminOnly(folder)) return WithSeparator(folder);
      RemoveDirectoryW(W(folder));
      return Text();
    }
    if (GetLastError() != ERROR_ALREADY_EXISTS) return Text();
  }
  return Text();
}

namespace {

// A new folder of this process that only administrators can write, below the
// system's own temporary folder (where no other user can rename or replace
// it): nobody without those rights can swap the copy, or put a library
// beside it, before it starts. Empty text when none can be made.
Text MakePrivateFolder() {
  wchar_t windows[MAX_PATH + 1] = {};
  const UINT length = GetSystemWindowsDirectoryW(windows, MAX_PATH + 1);
  if (length == 0 || length > MAX_PATH) return Text();
  return MakeAdminOnlyFolder(WithSeparator(FromW(windows, length)) + u"Temp",
                             Fmt(u"Addon-Uninstall-%u", static_cast<unsigned long long>(GetCurrentProcessId())));
}

// Deletes a file that a program that just ended may still hold for a moment.
// True when it is gone.
bool DeleteSoonFreedFile(const Text& Path) {
  for (int attempt = 0; attempt < kDeleteAttempts; ++attempt) {
    if (DeleteFileW(W(Path))) return true;
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return true;
    Sleep(kDeletePauseMs);
  }
  return false;
}

// The folder and key records of a script, for a second attempt once the
// uninstaller's own files are gone: the uninstall folder (and the folders
// that hold it, when the setup made them) could not go while they were
// there, and a key that was recorded before its last value is tried again.
struct SecondAttempt {
  std::vector<Text> Folders;
  std::vector<Text> Keys;
};

SecondAttempt RecordsToRetry(const Text& ScriptPath, const OwnedRoots& Roots) {
  SecondAttempt retry;
  std::vector<Text> lines;
  try {
    lines = LoadScriptFile(ScriptPath);
  } catch (...) {
    return retry;
  }
  for (size_t i = 1; i < lines.size(); ++i) {
    const ScriptRecord record = ParseRecord(lines[i]);
    if (record.Kind != RecordKind::RmDir && record.Kind != RecordKind::DelRegKey) continue;
    // The same judgement as in the replay: nothing outside the add-on.
    if (JudgeRecord(record, Roots) != Refusal::None) continue;
    (record.Kind == RecordKind::RmDir ? retry.Folders : retry.Keys).push_back(record.Field1);
  }
  return retry;
}

}  // namespace

std::optional<int> HandOverToTemporaryCopy(TextView Arguments) {
  const Text self = ProgramFileName();
  if (!SameFile(self, RegisteredUninstaller())) return std::nullopt;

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
  if (!CopyFileW(W(self), W(copy), TRUE) || !MakeAdminOnly(copy)) {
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
  if (!CreateProcessW(W(copy), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, W(folder), &startup,
                      &started)) {
    DebugLog(3, 0, u"Uninstaller: Kopie nicht gestartet [" + copy + u"] " + LastErrorText(true));
    return giveUp();
  }
  win::UniqueHandle copyProcess(started.hProcess), copyThread(started.hThread);
  AllowSetForegroundWindow(started.dwProcessId);
  // Only the copy may hold the writing end now: the pipe breaks when it ends.
  writer.Reset();
  ownProcessOwner.Reset();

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
  // The process must be the uninstaller that the uninstall entry names.
  wchar_t image[32768] = {};
  DWORD size = 32768;
  if (!QueryFullProcessImageNameW(processHandle, 0, image, &size)) return false;
  const Text registered = RegisteredUninstaller();
  if (!SameFile(FromW(image, size), registered)) return false;
  process_.Reset(processHandle);
  result_.Reset(pipeHandle);
  program_ = registered;
  folder_ = FolderPart(registered);
  Error.clear();
  return true;
}

int InstalledOriginal::Finish(int Result) {
  if (!Active()) return Result;
  const bool success = Result == static_cast<int>(ExitCode::Success);
  SecondAttempt retry;
  if (success) {
    const Text script = folder_ + u"uninstall.dat";
    retry = RecordsToRetry(script, InstalledScope(folder_).Roots);
    DeleteFileW(W(script));
  }

  const DWORD code = static_cast<DWORD>(Result);
  DWORD written = 0;
  WriteFile(result_.Get(), &code, sizeof(code), &written, nullptr);
  result_.Reset();
  const bool originalEnded = WaitForSingleObject(process_.Get(), kOriginalEndMs) == WAIT_OBJECT_0;
  process_.Reset();

  if (success && originalEnded) {
    // The replay renamed the running original out of its way.
    DeleteSoonFreedFile(program_);
    DeleteSoonFreedFile(program_ + u".ren");
    RemoveDirectoryW(W(folder_));
    RemoveFoldersInReverse(retry.Folders);
    for (auto it = retry.Keys.rbegin(); it != retry.Keys.rend(); ++it) DeleteRegKey(*it, true);
  }

  // This copy and its folder: at the next restart.
  const Text self = ProgramFileName();
  MoveFileExW(W(self), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
  MoveFileExW(W(WithoutSeparator(FolderPart(self))), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
  return Result;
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
