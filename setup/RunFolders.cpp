#include "RunFolders.h"

#include <windows.h>

#include <vector>

#include "InstallRun.h"
#include "record/ScriptDigest.h"
#include "record/UninstallScript.h"
#include "system/FilePaths.win.h"
#include "system/Registry.h"
#include "system/AccessLists.win.h"
#include "system/RunLog.h"
#include "system/SystemErrors.h"
#include "text/AppError.h"
#include "text/PathText.h"
#include "text/TextTools.h"
#include "text/Text.win.h"

namespace setup {

namespace {

// The uninstall folder and the folders of saved originals in it: the
// administrators and the system may change them, the users read them.
constexpr AccessList kUninstallList = AccessList::AdminsChangeUsersRead;

Text WithoutSeparators(Text Path) {
  while (!Path.empty() && Path.back() == u'\\') Path.pop_back();
  return Path;
}

// The final path of what Handle refers to, without closing separators ("C:"
// for a drive's root); empty text when it cannot be told.
Text FinalOf(HANDLE Handle) { return WithoutSeparators(FinalPathOfHandle(Handle)); }

bool SameFolderText(const Text& A, const Text& B) {
  return UpperCaseText(WithoutSeparators(A)) == UpperCaseText(WithoutSeparators(B));
}

// Whether the folder at Path holds nothing.
bool FolderIsEmpty(const Text& Path) {
  WIN32_FIND_DATAW data{};
  win::UniqueFindHandle find(FindFirstFileW(W(WithSeparator(Path) + u"*"), &data));
  if (!find) return false;
  do {
    const Text name = FromW(data.cFileName);
    if (name != u"." && name != u"..") return false;
  } while (FindNextFileW(find.Get(), &data));
  return true;
}

[[noreturn]] void RefuseLink(const Text& Folder) {
  throw AppError(
      Fmt(u"Der Ordner\n%s\nist eine Verkn\u00FCpfung (Junction oder symbolischer Link) und kein "
          u"gew\u00F6hnlicher Ordner. Das Setup schreibt nicht durch Verkn\u00FCpfungen hindurch, weil sie "
          u"aus dem Spielordner hinausf\u00FChren k\u00F6nnen.",
          Folder));
}

[[noreturn]] void RefuseElsewhere(const Text& Folder, const Text& Final) {
  throw AppError(
      Fmt(u"Der Ordner\n%s\nf\u00FChrt an einen anderen Ort als in den Spielordner:\n%s\nDas Setup "
          u"schreibt dort nicht hinein.",
          Folder, Final.empty() ? Text(u"(unbekannt)") : Final));
}

[[noreturn]] void RefuseUnopened(const Text& Folder, uint32_t Code) {
  throw AppError(Fmt(u"Der Ordner\n%s\nl\u00E4sst sich nicht \u00F6ffnen. %s", Folder, ErrorCodeText(Code, true)));
}

}  // namespace

void RunFolders::Begin(const Text& GameFolder, const Text& UninstallFolder, EarlierCheck Earlier) {
  Release();
  game_ = WithSeparator(GameFolder);
  uninstall_ = WithSeparator(UninstallFolder);
  earlier_ = std::move(Earlier);
  // The game folder, or the deepest folder above it that exists: the user
  // chose it, so a link there is followed, once, and its final path is
  // what every folder below must lie in.
  Text folder = game_;
  for (;;) {
    win::UniqueHandle handle(CreateFileW(W(WithoutSeparators(folder) + (IsPathRoot(folder) ? u"\\" : u"")),
                                         FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                         FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    const DWORD code = GetLastError();
    if (handle) {
      const Text final = FinalOf(handle.Get());
      if (final.empty()) RefuseUnopened(folder, ERROR_PATH_NOT_FOUND);
      anchor_ = folder;
      held_[UpperCaseText(folder)] = Held{std::move(handle), final};
      LogStep(Fmt(u"Spielordner ge\u00F6ffnet: %s -> %s", folder, final));
      return;
    }
    const Text parent = ParentFolder(folder);
    if (code != ERROR_FILE_NOT_FOUND && code != ERROR_PATH_NOT_FOUND) RefuseUnopened(folder, code);
    // Not even the drive is there: nothing can be written, nor put in the
    // way, and the run fails at its first folder as it would by path.
    if (IsPathRoot(folder) || parent.empty() || parent.size() >= folder.size()) {
      LogStep(u"Kein Ordner des Ziels vorhanden: " + game_);
      return;
    }
    folder = WithSeparator(parent);
  }
}

Text RunFolders::GameFinalPath() const {
  if (!Active()) return Text();
  const auto game = held_.find(UpperCaseText(game_));
  Text final = game != held_.end()
                   ? game->second.Final
                   : held_.at(UpperCaseText(anchor_)).Final + u"\\" + WithoutSeparators(game_.substr(anchor_.size()));
  return final.size() == 2 ? final + u"\\" : final;
}

bool RunFolders::Ensure(const Text& Folder, UninstallScript* Script, bool* Made) {
  if (Made) *Made = false;
  const Text folder = WithSeparator(Folder);
  const Text upper = UpperCaseText(folder);
  if (held_.count(upper) != 0) return true;
  const Text anchorUpper = UpperCaseText(anchor_);
  if (!Active() || upper.compare(0, anchorUpper.size(), anchorUpper) != 0) RefuseElsewhere(folder, Text());
  const Text uninstallUpper = UpperCaseText(uninstall_);
  Text parentFinal = held_.at(anchorUpper).Final;
  for (size_t start = anchor_.size(); start < folder.size();) {
    const size_t end = folder.find(u'\\', start);
    const Text current = folder.substr(0, end + 1);
    start = end + 1;
    const Text key = UpperCaseText(current);
    const auto known = held_.find(key);
    if (known != held_.end()) {
      parentFinal = known->second.Final;
      continue;
    }
    const bool inside = key.rfind(uninstallUpper, 0) == 0;
    const DWORD attributes = GetFileAttributesW(W(WithoutSeparators(current)));
    bool existed = attributes != INVALID_FILE_ATTRIBUTES;
    if (existed && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) RefuseLink(current);
    if (!existed) {
      const DWORD code = GetLastError();
      if (code != ERROR_FILE_NOT_FOUND && code != ERROR_PATH_NOT_FOUND) {
        SetLastError(code);
        return false;
      }
      if (Script) Script->AppendRmDir(current);
      uint32_t error = 0;
      bool made = false;
      if (inside) {
        made = MakeFolderWithAccessList(current, kUninstallList, error);
      } else {
        made = CreateDirectoryW(W(current), nullptr) != FALSE;
        if (!made) error = GetLastError();
      }
      // A folder that someone else made meanwhile is judged as one that
      // was there.
      if (!made && error != ERROR_ALREADY_EXISTS) {
        SetLastError(error);
        return false;
      }
      existed = !made;
      if (made && key == upper && Made) *Made = true;
    }
    if (!Open(current, parentFinal, existed, inside)) return false;
    parentFinal = held_.at(key).Final;
  }
  return true;
}

bool RunFolders::Open(const Text& Folder, const Text& ParentFinal, bool ExistedBefore, bool InsideUninstall) {
  DWORD access = FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
  if (InsideUninstall) access |= READ_CONTROL | WRITE_DAC | WRITE_OWNER;
  // No delete sharing: while the run holds the folder, nobody can rename
  // or remove it, nor put a link in its place.
  win::UniqueHandle handle(CreateFileW(W(WithoutSeparators(Folder)), access, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                       nullptr, OPEN_EXISTING,
                                       FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!handle) {
    const DWORD code = GetLastError();
    if (!ExistedBefore) {
      SetLastError(code);
      return false;
    }
    RefuseUnopened(Folder, code);
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(handle.Get(), &info)) return false;
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) RefuseLink(Folder);
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    SetLastError(ERROR_DIRECTORY);
    return false;
  }
  // A link that the system followed all the same shows where it leads.
  const Text final = FinalOf(handle.Get());
  if (final.empty() || !SameFolderText(FolderPart(final), ParentFinal)) RefuseElsewhere(Folder, final);
  if (InsideUninstall && ExistedBefore) {
    if (SameFolderText(Folder, uninstall_)) {
      if (!JudgeUninstallFolder(handle, Folder)) return false;
      if (!handle) return Open(Folder, ParentFinal, false, true);
    } else if (const AccessVerdict verdict = JudgeAccessList(handle.Get(), Folder); verdict != AccessVerdict::Trusted) {
      // A folder inside the uninstall folder, which was judged before it:
      // it came from this setup or from the earlier installation, and
      // gets the list it should have.
      if (!ApplyAccessList(handle.Get(), kUninstallList, Folder)) RefuseUnopened(Folder, GetLastError());
      LogStep(Fmt(u"Zugriffsrechte gesetzt: %s (%s)", Folder, AccessVerdictText(verdict)));
    }
  }
  held_[UpperCaseText(Folder)] = Held{std::move(handle), final};
  return true;
}

bool RunFolders::JudgeUninstallFolder(win::UniqueHandle& Handle, const Text& Folder) {
  const AccessVerdict verdict = JudgeAccessList(Handle.Get(), Folder);
  if (verdict == AccessVerdict::Trusted) return true;
  if (FolderIsEmpty(Folder)) {
    // Made by someone else, and empty: it goes, and a folder of this run
    // takes its place, with the list from its creation on (nothing opened
    // on the old one reaches the new one).
    Handle.Reset();
    uint32_t error = 0;
    if (!RemoveDirectoryW(W(WithoutSeparators(Folder)))) RefuseUnopened(Folder, GetLastError());
    if (!MakeFolderWithAccessList(Folder, kUninstallList, error)) RefuseUnopened(Folder, error);
    LogStep(Fmt(u"Leeren fremden Ordner neu angelegt: %s (%s)", Folder, AccessVerdictText(verdict)));
    return true;
  }
  if (earlier_ && earlier_()) {
    // The earlier installation's folder, from a setup that left it the
    // list of the game folder: it keeps its files and gets the list.
    if (!ApplyAccessList(Handle.Get(), kUninstallList, Folder)) RefuseUnopened(Folder, GetLastError());
    LogStep(Fmt(u"Zugriffsrechte des Deinstallationsordners gesetzt: %s (%s)", Folder, AccessVerdictText(verdict)));
    return true;
  }
  throw AppError(
      Fmt(u"Der Ordner\n%s\nist schon vorhanden, enth\u00E4lt Dateien und stammt nicht von diesem Setup "
          u"(%s). Das Setup verwendet ihn nicht, weil andere Benutzer seinen Inhalt untergeschoben haben "
          u"k\u00F6nnten. Entfernen Sie den Ordner, und starten Sie das Setup noch einmal.",
          Folder, AccessVerdictText(verdict)));
}

void RunFolders::EnsureUninstallFolder(UninstallScript& Script) {
  // Recorded whether it was there or not: the uninstaller removes it.
  // (once it was judged: a link in its place is never recorded).
  if (!Active()) {
    ForceDirectoriesLogged(uninstall_, &Script);
    return;
  }
  bool made = false;
  if (!Ensure(uninstall_, &Script, &made)) {
    const DWORD code = GetLastError();
    throw AppError(Fmt(u"Der Ordner\n%s\nkann nicht angelegt werden. %s", uninstall_, ErrorCodeText(code, true)));
  }
  if (!made) Script.AppendRmDir(uninstall_);
}

bool EarlierScriptTrusted(const Text& UninstallFolder, const Text& UninstallFolderName) {
  const Text stored = ReadRegStringNoThrow(UninstallEntryKey(UninstallFolderName), kScriptDigestValue);
  return !stored.empty() && FileSha256Hex(WithSeparator(UninstallFolder) + u"uninstall.dat") == stored;
}

void RunFolders::Release() {
  held_.clear();
  anchor_.clear();
}

}  // namespace setup
