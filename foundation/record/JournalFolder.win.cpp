#include "record/JournalFolder.win.h"

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
#include <shlobj.h>

#include <vector>

#include "AddonIdentity.h"
#include "system/DebugLog.h"
#include "system/SystemErrors.h"
#include "system/WinHandle.h"
#include "text/PathText.h"
#include "text/Text.win.h"

namespace {

// Owned by the administrators; the system and the administrators full
// control, for the folder and all it will hold, inherited from nowhere.
constexpr wchar_t kJournalFolderAccess[] = L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";

std::function<Text(const Text&)>& DescriptorForTests() {
  static std::function<Text(const Text&)> sddl;
  return sddl;
}

bool IsSystemOrAdministrators(PSID Sid) {
  return Sid != nullptr && IsValidSid(Sid) &&
         (IsWellKnownSid(Sid, WinLocalSystemSid) || IsWellKnownSid(Sid, WinBuiltinAdministratorsSid));
}

Text SidText(PSID Sid) {
  wchar_t* text = nullptr;
  if (Sid == nullptr || !ConvertSidToStringSidW(Sid, &text)) return u"?";
  win::UniqueLocalMem owner(text);
  return FromW(text);
}

// The folder's problem as its descriptor tells it (the system's, or the
// test's); empty text when it is a journal folder.
Text DescriptorProblemOf(HANDLE Folder, const Text& Path) {
  if (DescriptorForTests()) {
    PSECURITY_DESCRIPTOR given = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(W(DescriptorForTests()(Path)), SDDL_REVISION_1, &given,
                                                              nullptr))
      return u"Seine Zugriffsrechte lassen sich nicht lesen.";
    win::UniqueLocalMem givenOwner(given);
    return JournalFolderDescriptorProblem(given);
  }
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const DWORD error = GetSecurityInfo(Folder, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                      nullptr, nullptr, nullptr, nullptr, &descriptor);
  if (error != ERROR_SUCCESS) return u"Seine Zugriffsrechte lassen sich nicht lesen: " + ErrorCodeText(error, true);
  win::UniqueLocalMem descriptorOwner(descriptor);
  return JournalFolderDescriptorProblem(descriptor);
}

// What lies at a name.
enum class Found { Nothing, Folder, Link, Other };

// What lies at Folder's name and why it is no journal folder, judged
// without following a link: empty text for a journal folder.
Text ProblemOfWhatIsThere(const Text& Folder, Found& What) {
  const Text bare = WithoutSeparator(Folder);
  What = Found::Nothing;
  // The name's own attributes: a link shows as one here (under Wine, a
  // handle opened through it already shows its target).
  const DWORD attributes = GetFileAttributesW(W(bare));
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return Text();
    What = Found::Other;
    return u"Er l\u00E4sst sich nicht pr\u00FCfen: " + ErrorCodeText(error, true);
  }
  What = Found::Link;
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return u"Es ist eine Verkn\u00FCpfung.";
  What = Found::Other;
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return u"Es ist eine Datei.";
  win::UniqueHandle handle(CreateFileW(W(bare), READ_CONTROL | FILE_READ_ATTRIBUTES,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                       FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!handle) return u"Er l\u00E4sst sich nicht \u00F6ffnen: " + LastErrorText(true);
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(handle.Get(), &info))
    return u"Er l\u00E4sst sich nicht pr\u00FCfen: " + LastErrorText(true);
  What = Found::Link;
  if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return u"Es ist eine Verkn\u00FCpfung.";
  What = Found::Other;
  if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return u"Es ist eine Datei.";
  What = Found::Folder;
  return DescriptorProblemOf(handle.Get(), Folder);
}

bool IsEmptyFolder(const Text& Folder) {
  WIN32_FIND_DATAW found{};
  win::UniqueFindHandle find(FindFirstFileW(W(Folder + u"*"), &found));
  if (!find) return false;
  do {
    const std::wstring name = found.cFileName;
    if (name != L"." && name != L"..") return false;
  } while (FindNextFileW(find.Get(), &found));
  return true;
}

// Removes the link at Bare itself, through a handle of the link (never of
// what it leads to). False when the system gives no such handle: Wine opens
// a link's target even when told not to (and its RemoveDirectoryW removes an
// empty target), so there the link stays.
bool RemoveLinkItself(const Text& Bare) {
  win::UniqueHandle link(CreateFileW(W(Bare), DELETE | FILE_READ_ATTRIBUTES,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                     FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  BY_HANDLE_FILE_INFORMATION info{};
  if (!link || !GetFileInformationByHandle(link.Get(), &info)) return false;
  if (!(info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    SetLastError(ERROR_REPARSE_ATTRIBUTE_CONFLICT);
    return false;
  }
  FILE_DISPOSITION_INFO disposition{TRUE};
  return SetFileInformationByHandle(link.Get(), FileDispositionInfo, &disposition, sizeof disposition) != FALSE;
}

// Takes what lies at Folder's name out of the way without touching what it
// holds or leads to: a link goes itself (it holds nothing), so does an empty
// folder; anything else (a folder with contents, a file) is renamed to a
// free name beside it.
bool PutAside(const Text& Folder, Found What, Text& Where) {
  const Text bare = WithoutSeparator(Folder);
  Where.clear();
  if (What == Found::Link) return RemoveLinkItself(bare);
  if (What == Found::Folder && IsEmptyFolder(Folder) && RemoveDirectoryW(W(bare))) return true;
  for (int number = 1; number < 100; ++number) {
    Where = bare + u".abgewiesen" + (number == 1 ? Text() : u" (" + IntToText(number) + u")");
    if (MoveFileExW(W(bare), W(Where), 0)) return true;
    const DWORD error = GetLastError();
    if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS) return false;
  }
  return false;
}

}  // namespace

Text JournalFolderPath() {
  std::vector<wchar_t> buffer(MAX_PATH + 1, L'\0');
  Text programData = SUCCEEDED(
                         SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, buffer.data()))
                         ? FromW(buffer.data())
                         : Text(u"C:\\ProgramData");
  return WithSeparator(programData) + AddonIdentity::PublisherFolder + u" Setup-Journale\\";
}

Text JournalFolderDescriptorProblem(const void* Descriptor) {
  auto* descriptor = static_cast<PSECURITY_DESCRIPTOR>(const_cast<void*>(Descriptor));
  PSID owner = nullptr;
  BOOL defaulted = FALSE;
  if (descriptor == nullptr || !GetSecurityDescriptorOwner(descriptor, &owner, &defaulted) ||
      !IsSystemOrAdministrators(owner))
    return u"Er geh\u00F6rt nicht den Administratoren, sondern " + SidText(owner) + u".";
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  BOOL present = FALSE;
  PACL dacl = nullptr;
  if (!GetSecurityDescriptorControl(descriptor, &control, &revision) ||
      !GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted) || !present || dacl == nullptr)
    return u"Er hat keine Zugriffsliste: jeder darf alles.";
  if (!(control & SE_DACL_PROTECTED)) return u"Seine Zugriffsliste erbt Rechte von au\u00DFen.";
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    ACE_HEADER* header = nullptr;
    if (!GetAce(dacl, i, reinterpret_cast<void**>(&header))) return u"Seine Zugriffsliste l\u00E4sst sich nicht lesen.";
    // A denial only takes rights away.
    if (header->AceType == ACCESS_DENIED_ACE_TYPE) continue;
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE)
      return u"Seine Zugriffsliste enth\u00E4lt Eintr\u00E4ge einer fremden Art.";
    auto* allowed = reinterpret_cast<ACCESS_ALLOWED_ACE*>(header);
    PSID sid = &allowed->SidStart;
    if (!IsSystemOrAdministrators(sid)) return u"Seine Zugriffsliste l\u00E4sst auch " + SidText(sid) + u" zu.";
  }
  return Text();
}

bool PrepareJournalFolder(const Text& Folder, Text& Problem) {
  const auto failed = [&](const Text& Why) {
    Problem = Fmt(u"Der Ordner f\u00FCr das Protokoll der Installation \"%s\" kann nicht angelegt werden. %s", Folder,
                  Why);
    return false;
  };
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(kJournalFolderAccess, SDDL_REVISION_1, &descriptor,
                                                            nullptr))
    return failed(LastErrorText(true));
  win::UniqueLocalMem descriptorOwner(descriptor);
  SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
  // Twice at most: a name that cannot be opened may still be taken (a link
  // whose target is gone), which the first try to make the folder tells.
  for (int round = 0; round < 2; ++round) {
    Found what = Found::Nothing;
    Text found = ProblemOfWhatIsThere(Folder, what);
    if (what == Found::Folder && found.empty()) return true;
    if (what != Found::Nothing || round > 0) {
      // Not ours: nothing in it is trusted, nothing is written into it.
      if (what == Found::Nothing) {
        what = Found::Link;
        found = u"Es ist eine Verkn\u00FCpfung ins Leere.";
      }
      Text aside;
      if (!PutAside(Folder, what, aside)) {
        Problem =
            Fmt(u"Der Ordner f\u00FCr das Protokoll der Installation \"%s\" ist nicht der des Setups (%s) und "
                u"l\u00E4sst sich nicht beiseitelegen. %s",
                Folder, found, LastErrorText(true));
        return false;
      }
      DebugLog(2, 0,
               Fmt(u"Ordner der Protokolle nicht verwendet [%s: %s] %s", Folder, found,
                   aside.empty() ? Text(u"entfernt") : u"jetzt " + aside));
    }
    // A new folder only: one that appeared since the look above is not ours.
    if (CreateDirectoryW(W(WithoutSeparator(Folder)), &attributes)) return true;
    if (GetLastError() != ERROR_ALREADY_EXISTS) return failed(LastErrorText(true));
  }
  return failed(ErrorCodeText(ERROR_ALREADY_EXISTS, true));
}

void SetJournalFolderDescriptorForTests(std::function<Text(const Text& Folder)> Sddl) {
  DescriptorForTests() = std::move(Sddl);
}
