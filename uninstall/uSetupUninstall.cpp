#include "uSetupUninstall.h"

#include <windows.h>

#include <exception>
#include <vector>

#include "Language.h"
#include "MyRegistryIO.h"
#include "Rounding.h"
#include "ScopeGuard.h"

namespace uninstall {

namespace Uninstaller {
const Text ProductFullTitle = u"KOVARI 2 \u2013 Addon Brunox Update V1.3";
}  // namespace Uninstaller

namespace {

// One run at a time: a click handled while the run processes messages must
// not start a second one over the same script.
bool RunActive = false;

// The system reads a path only up to its first NUL, so a field holding one
// would act on a shorter path than the record names. Such a field names
// nothing that the setup wrote.
bool Usable(const Text& Field) { return Field.find(u'\0') == Text::npos; }

bool DeleteInstalledFile(const Text& Path) {
  if (DeleteFileW(W(Path))) return true;
  SetFileAttributesW(W(Path), FILE_ATTRIBUTE_ARCHIVE);
  return DeleteFileW(W(Path)) != FALSE;
}

}  // namespace

bool ApplyRecord(const ScriptRecord& Record) {
  if (!Usable(Record.Field1) || !Usable(Record.Field2)) return false;
  switch (Record.Kind) {
    case RecordKind::Move:
      DeleteInstalledFile(Record.Field1);
      return MoveFileExW(W(Record.Field2), W(Record.Field1), MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED) !=
             FALSE;
    case RecordKind::Delete:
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
    case RecordKind::RmDir:  // folders wait for the end of the run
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
    std::vector<Text> folders;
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
      for (size_t i = 1; i < lines.size(); ++i) {
        const ScriptRecord record = ParseRecord(lines[i]);
        View.SetProgress(ProgressPercent(i, lines.size()));
        View.ProcessMessages();
        if (record.Kind == RecordKind::RmDir)
          folders.push_back(record.Field1);
        else if (record.Kind != RecordKind::None)
          ApplyRecord(record);
      }
      RemoveFoldersInReverse(folders);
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
