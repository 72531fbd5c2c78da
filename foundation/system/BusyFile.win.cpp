/*
 * Tells a held file from other failures, names its holders and repeats an operation while the file
 * stays held. RetryWhileBusy leads: it runs the operation, has IsBusyFileError judge the code,
 * then gives the names from ProgramsHoldingFile to the caller's decision. Nothing is kept between
 * calls; each query for names loads the library and opens a session of its own.
 */
#include "system/BusyFile.h"
#include "system/BusyFile.win.h"

#include <windows.h>
#include <restartmanager.h>

#include <string>
#include <vector>

#include "system/DllSearch.win.h"
#include "system/WinHandle.h"
#include "text/Text.win.h"

namespace {

// The Restart Manager is loaded when asked for: a system without it (or a
// runtime that only pretends to have it) names nobody.
struct RestartManager {
  using StartSession = DWORD(WINAPI*)(DWORD*, DWORD, WCHAR*);
  using RegisterResources = DWORD(WINAPI*)(DWORD, UINT, LPCWSTR*, UINT, RM_UNIQUE_PROCESS*, UINT, LPCWSTR*);
  using GetList = DWORD(WINAPI*)(DWORD, UINT*, UINT*, RM_PROCESS_INFO*, DWORD*);
  using EndSession = DWORD(WINAPI*)(DWORD);

  // The function pointers below are valid only while this member keeps the library loaded.
  win::UniqueModule Library{LoadSystemLibrary(L"rstrtmgr.dll")};
  StartSession Start = nullptr;
  RegisterResources Register = nullptr;
  GetList List = nullptr;
  EndSession End = nullptr;

  RestartManager() {
    if (!Library) return;
    Start = reinterpret_cast<StartSession>(GetProcAddress(Library.Get(), "RmStartSession"));
    Register = reinterpret_cast<RegisterResources>(GetProcAddress(Library.Get(), "RmRegisterResources"));
    List = reinterpret_cast<GetList>(GetProcAddress(Library.Get(), "RmGetList"));
    End = reinterpret_cast<EndSession>(GetProcAddress(Library.Get(), "RmEndSession"));
  }
  bool Usable() const { return Start && Register && List && End; }
};

// Asks for attributes only, which another program's sharing mode does not refuse, so a held file
// still opens.
bool OpensForReading(const Text& Path) {
  win::UniqueHandle file(CreateFileW(W(Path), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  return file.Valid();
}

}  // namespace

bool FileIsBusy(const Text& Path) {
  // Opening with DELETE access removes nothing. It fails with a sharing violation when another
  // handle was opened without FILE_SHARE_DELETE.
  win::UniqueHandle file(CreateFileW(W(Path), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, 0, nullptr));
  if (file) return false;
  const DWORD error = GetLastError();
  return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
}

// If the file's permissions forbid deletion, the open in FileIsBusy fails with access denied
// again, not a sharing violation, so the file does not count as busy.
bool IsBusyFileError(uint32_t Error, const Text& Path) {
  if (Error == ERROR_SHARING_VIOLATION || Error == ERROR_LOCK_VIOLATION) return true;
  // Replacing a file that another program holds can say "access denied";
  // a file we may read but not delete is held, not forbidden.
  return Error == ERROR_ACCESS_DENIED && OpensForReading(Path) && FileIsBusy(Path);
}

Text ProgramsHoldingFile(const Text& Path) {
  const RestartManager rm;
  if (!rm.Usable()) return Text();
  DWORD session = 0;
  WCHAR key[CCH_RM_SESSION_KEY + 1] = {};
  if (rm.Start(&session, 0, key) != ERROR_SUCCESS) return Text();
  Text names;
  const std::wstring path = W(Path);
  // Points into path, which must outlive the Register call.
  LPCWSTR files[] = {path.c_str()};
  if (rm.Register(session, 1, files, 0, nullptr, 0, nullptr) == ERROR_SUCCESS) {
    UINT needed = 0, count = 0;
    DWORD reasons = 0;
    std::vector<RM_PROCESS_INFO> found;
    // With no room offered, this call only asks for the number of entries. A file nobody holds
    // succeeds at once with count 0.
    DWORD result = rm.List(session, &needed, &count, nullptr, &reasons);
    // Holders can appear between two calls: room for 2 is too little once a third arrives, and the
    // next round makes room for 3. After three rounds names stays empty.
    for (int round = 0; result == ERROR_MORE_DATA && round < 3; ++round) {
      found.resize(needed);
      count = needed;
      result = rm.List(session, &needed, &count, found.data(), &reasons);
    }
    if (result == ERROR_SUCCESS) {
      for (UINT i = 0; i < count && i < found.size(); ++i) {
        if (!names.empty()) names += u", ";
        names += FromW(found[i].strAppName) + u" (Prozess " +
                 UIntToText(found[i].Process.dwProcessId) + u")";
      }
    }
  }
  rm.End(session);
  return names;
}

// There is no limit on tries here; Decide must end them. Operation is run again from its start, so
// it must be repeatable after a failure. Without Decide it runs once.
uint32_t RetryWhileBusy(const Text& Path, const std::function<uint32_t()>& Operation, const BusyFileDecision& Decide) {
  for (;;) {
    const uint32_t error = Operation();
    if (error == 0 || !Decide || !IsBusyFileError(error, Path)) return error;
    if (!Decide(Path, ProgramsHoldingFile(Path))) return error;
  }
}
