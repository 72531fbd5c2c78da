#include "uSetupUninstall.h"

#include <windows.h>
#include <shlobj.h>

#include <exception>
#include <vector>

#include "AddonIdentity.h"
#include "Language.h"
#include "MyRegistryIO.h"
#include "PathText.h"
#include "Rounding.h"
#include "RunLog.h"
#include "ScopeGuard.h"
#include "ScriptDigest.h"
#include "ScriptReplay.h"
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

Text LowerAscii(Text Value) {
  for (char16_t& c : Value)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
  return Value;
}

}  // namespace

bool UninstallRunning() { return RunActive; }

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
        const Refusal verdict = judge.Carry(Record);
        if (verdict != Refusal::None) refuse(Record, verdict);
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
  if (success)
    View.ShowResult(true, Fmt(GetLangText(35, u"Deinstallation von \"%s\" erfolgreich"), Uninstaller::ProductFullTitle));
  else
    View.ShowResult(false, GetLangText(36, u"Fehler bei der Deinstallation"));
  if (!refused.empty()) View.ShowWarning(RefusedRecordsMessage(refused, u"der Datei uninstall.dat"));
  if (error) std::rethrow_exception(error);
}

}  // namespace uninstall
