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

// How many refused records the closing box names one by one.
constexpr size_t kRefusedShown = 5;

Text LowerAscii(Text Value) {
  for (char16_t& c : Value)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
  return Value;
}

Text RefusedMessage(const std::vector<Text>& Refused) {
  Text message = IntToText(static_cast<long long>(Refused.size())) +
                 u" Eintr\u00E4ge der Datei uninstall.dat wurden nicht ausgef\u00FChrt, weil sie nicht zum Addon "
                 u"geh\u00F6ren:";
  for (size_t i = 0; i < Refused.size() && i < kRefusedShown; ++i) message += u"\n" + Refused[i];
  if (Refused.size() > kRefusedShown) message += u"\n...";
  return message;
}

}  // namespace

bool UninstallRunning() { return RunActive; }

UninstallScope InstalledScope(const Text& UninstallFolder) {
  UninstallScope scope;
  const Text uninstallFolder = WithSeparator(UninstallFolder);
  scope.Roots.SaveFolder = uninstallFolder;
  scope.Roots.Folders.push_back(ParentFolder(uninstallFolder));
  wchar_t programs[MAX_PATH + 1] = {};
  if (SHGetSpecialFolderPathW(nullptr, programs, CSIDL_COMMON_PROGRAMS, FALSE))
    scope.Roots.Folders.push_back(WithSeparator(FromW(programs)) + AddonIdentity::StartMenuGroup);
  scope.Roots.RegistryKeys.push_back(AddonIdentity::ProductKeyPath);
  scope.DigestKey = AddonIdentity::UninstallEntryKey;
  scope.Roots.RegistryKeys.push_back(scope.DigestKey);
  scope.Roots.VendorKey = AddonIdentity::VendorKeyPath;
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
      View.SetStepText(GetLangText(34, u"Stelle Ursprung wieder her ..."));
      RecordJudge judge(Scope.Roots);
      RunLog& log = TheRunLog();
      // Line 0 is the header that names the product; it is never replayed.
      const auto refuse = [&](const ScriptRecord& Record, Refusal Verdict) {
        Text named = Record.Field1;
        if (Record.Kind == RecordKind::Move) named += u" \u2190 " + Record.Field2;
        refused.push_back(WithVisibleControls(named) + u" (" + RefusalText(Verdict) + u")");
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
  if (!refused.empty()) View.ShowWarning(RefusedMessage(refused));
  if (error) std::rethrow_exception(error);
}

}  // namespace uninstall
