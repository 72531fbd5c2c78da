#include "uSetupUninstall.h"

#include <windows.h>

#include <exception>
#include <vector>

#include "AddonIdentity.h"
#include "Language.h"
#include "Rounding.h"
#include "RunLog.h"
#include "ScopeGuard.h"
#include "ScriptReplay.h"

namespace uninstall {

namespace Uninstaller {
const Text ProductFullTitle = AddonIdentity::ProductFullTitle;
}  // namespace Uninstaller

namespace {

// One run at a time: a click handled while the run processes messages must
// not start a second one over the same script.
bool RunActive = false;

}  // namespace

bool UninstallRunning() { return RunActive; }

void RunUninstall(const Text& ScriptFolder, const Text& ScriptName, UninstallView& View) {
  if (RunActive) return;
  RunActive = true;
  const auto clearActive = OnScopeExit([] { RunActive = false; });

  View.SetStepLabel(Fmt(GetLangText(33, u"Deinstalliere %s"), Uninstaller::ProductFullTitle));

  bool success = false;
  bool ended = false;
  std::exception_ptr error;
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
    if (goOn) {
      View.SetStepText(GetLangText(34, u"Stelle Ursprung wieder her ..."));
      // Line 0 is the header that names the product; it is never replayed.
      ReplayScriptLines(lines, 1, ReplayMode::Uninstall, [&](size_t i) {
        LogStep(u"Ausgef\u00FChrt: " + lines[i]);
        View.SetProgress(ProgressPercent(i, lines.size()));
        View.ProcessMessages();
      });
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
  if (error) std::rethrow_exception(error);
}

}  // namespace uninstall
