#include "uSetupUninstall.h"

#include <windows.h>
#include <shlobj.h>

#include <exception>
#include <vector>

#include "AddonIdentity.h"
#include "BusyFile.h"
#include "FilePaths.h"
#include "Language.h"
#include "MyRegistryIO.h"
#include "PathText.h"
#include "Rounding.h"
#include "RunLog.h"
#include "ScopeGuard.h"
#include "ScriptDigest.h"
#include "ScriptReplay.h"
#include "Win_Errors.h"
#include "ZipArchive.h"
#include "DebugLog.h"

namespace uninstall {

namespace Uninstaller {
const Text ProductFullTitle = AddonIdentity::ProductFullTitle;
}  // namespace Uninstaller

namespace {

// One run at a time: a click handled while the run processes messages must
// not start a second one over the same script.
bool RunActive = false;

// The file that Record left in place because another program holds it, or
// empty text: a file to delete, or the add-on's file over which the saved
// original goes back. ("RenDel;" is the installed uninstaller, which waits
// for its temporary copy while this runs; the copy removes it afterwards.)
Text HeldFileOf(const ScriptRecord& Record) {
  switch (Record.Kind) {
    case RecordKind::Delete:
      return FileIsBusy(Record.Field1) ? Record.Field1 : Text();
    case RecordKind::Move:
      return FileExists(Record.Field2) && FileIsBusy(Record.Field1) ? Record.Field1 : Text();
    default:
      return Text();
  }
}

// What the user gave up on goes at the next start of Windows: the file is
// removed then, or the saved original put back over it (and the folders
// it was saved in, up to SaveFolder, go once empty). False when the system
// refuses to note it.
bool LeaveToRestart(const ScriptRecord& Record, const Text& Held, const Text& SaveFolder) {
  if (Record.Kind != RecordKind::Move) return MoveFileExW(W(Held), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT) != FALSE;
  if (!MoveFileExW(W(Record.Field2), W(Record.Field1), MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_REPLACE_EXISTING))
    return false;
  for (Text folder = FolderPart(Record.Field2); !SaveFolder.empty() && PathInside(folder, SaveFolder);
       folder = WithSeparator(ParentFolder(folder))) {
    MoveFileExW(W(WithoutSeparator(folder)), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
    if (folder.size() <= SaveFolder.size()) break;
  }
  return true;
}

Text LowerAscii(Text Value) {
  for (char16_t& c : Value)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
  return Value;
}

}  // namespace

bool UninstallRunning() { return RunActive; }

Text RestartNote(size_t Files) {
  return Files == 1 ? Text(u"Eine Datei war in Benutzung und wird beim n\u00E4chsten Neustart von Windows entfernt.")
                    : IntToText(static_cast<long long>(Files)) +
                          u" Dateien waren in Benutzung und werden beim n\u00E4chsten Neustart von Windows entfernt.";
}

UninstallScope InstalledScope(const Text& UninstallFolder) {
  UninstallScope scope;
  scope.Roots = InstallationRoots(UninstallFolder);
  scope.DigestKey = AddonIdentity::UninstallEntryKey;
  return scope;
}

void RunUninstall(const Text& ScriptFolder, const Text& ScriptName, UninstallView& View) {
  RunUninstall(ScriptFolder, ScriptName, View, InstalledScope(ScriptFolder));
}

void RunUninstall(const Text& ScriptFolder, const Text& ScriptName, UninstallView& View,
                  const UninstallScope& Scope) {
  if (RunActive) return;
  RunActive = true;
  const auto clearActive = OnScopeExit([] { RunActive = false; });

  View.SetStepLabel(Fmt(GetLangText(33, u"Deinstalliere %s"), Uninstaller::ProductFullTitle));

  bool success = false;
  bool ended = false;
  std::exception_ptr error;
  std::vector<Text> refused;
  std::vector<Text> atRestart;
  try {
    std::vector<Text> lines;
    const Text scriptPath = ScriptFolder + ScriptName;
    bool goOn = true;
    if (!ScriptFileExists(scriptPath)) {
      const Text question = GetLangText(32, u"Uninstall-Script Datei nicht vorhanden!\\\\Uninstall fortsetzen?");
      if (!View.AskContinueWithoutScript(question)) {
        View.MarkRunEnded();
        ended = true;
        View.CloseMainWindow();
        goOn = false;
      }
    } else {
      lines = LoadScriptFile(scriptPath);
    }
    if (goOn && !lines.empty() && !Scope.DigestKey.empty()) {
      // Read before the replay: the script's own records remove the value.
      const Text stored = LowerAscii(ReadRegStringNoThrow(Scope.DigestKey, kScriptDigestValue));
      if (stored.empty() || stored != FileSha256Hex(scriptPath))
        View.ShowWarning(u"Die Datei uninstall.dat wurde nach der Installation ver\u00E4ndert. Es werden nur die "
                         u"Eintr\u00E4ge ausgef\u00FChrt, die das Addon selbst betreffen.");
    }
    if (goOn) {
      NoteChangesBegun();
      View.SetStepText(GetLangText(34, u"Stelle Ursprung wieder her ..."));
      RecordJudge judge(Scope.Roots);
      RunLog& log = TheRunLog();
      // Line 0 is the header that names the product; it is never replayed.
      const auto refuse = [&](const ScriptRecord& Record, Refusal Verdict) {
        refused.push_back(RefusedRecordText(Record, Verdict));
        DebugLog(3, 0, u"Uninstall: Eintrag abgewiesen [" + refused.back() + u"]");
      };
      ReplayHooks hooks;
      hooks.BeforeLine = [&](size_t i) {
        if (log.IsOpen()) log.Write(u"Ausgef\u00FChrt: " + lines[i]);
        View.SetProgress(ProgressPercent(i, lines.size()));
        View.ProcessMessages();
      };
      hooks.Allowed = [&](const ScriptRecord& Record) {
        const Refusal verdict = judge.Judge(Record);
        if (verdict == Refusal::None) return true;
        // A record naming no path acts on nothing anyway; not worth a word.
        if (verdict != Refusal::NoPath) refuse(Record, verdict);
        return false;
      };
      hooks.Apply = [&](const ScriptRecord& Record) {
        for (;;) {
          const Refusal verdict = judge.Carry(Record);
          if (verdict != Refusal::None) {
            refuse(Record, verdict);
            return;
          }
          // A file that another program holds (the game still running):
          // the user may close it and try again, or leave it to the restart.
          const Text held = HeldFileOf(Record);
          if (held.empty()) return;
          if (View.RetryBusyFile(held, ProgramsHoldingFile(held))) continue;
          if (LeaveToRestart(Record, held, Scope.Roots.SaveFolder)) {
            atRestart.push_back(held);
            LogStep(u"Beim n\u00E4chsten Neustart: " + held);
          } else {
            DebugLog(3, 0, u"Uninstall: Datei bleibt, auch kein Neustart-Eintrag [" + held + u"] " + LastErrorText(true));
          }
          return;
        }
      };
      hooks.BeforeFolders = [&] { judge.ReleaseFolders(); };
      ReplayScriptLines(lines, 1, ReplayMode::Uninstall, hooks);
      View.MarkRunEnded();
      ended = true;
      success = true;
    }
  } catch (...) {
    error = std::current_exception();
  }

  View.SetProgress(0);
  if (!ended) View.MarkRunEnded();
  View.EnableCloseButton(GetLangText(7, u"&Schlie\u00DFen"));
  View.DisableCancel();
  if (success && !atRestart.empty())
    View.ShowResult(true, Fmt(GetLangText(35, u"Deinstallation von \"%s\" erfolgreich"), Uninstaller::ProductFullTitle) +
                              u"\n" + RestartNote(atRestart.size()));
  else if (success)
    View.ShowResult(true, Fmt(GetLangText(35, u"Deinstallation von \"%s\" erfolgreich"), Uninstaller::ProductFullTitle));
  else
    View.ShowResult(false, GetLangText(36, u"Fehler bei der Deinstallation"));
  if (!refused.empty()) View.ShowWarning(RefusedRecordsMessage(refused, u"der Datei uninstall.dat"));
  if (error) std::rethrow_exception(error);
}

}  // namespace uninstall
