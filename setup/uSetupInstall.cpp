#include "uSetupInstall.h"

#include <windows.h>

#include "AppError.h"
#include "DebugLog.h"
#include "FilePaths.h"
#include "FileVersionsInfo.h"
#include "Language.h"
#include "MyCreateShortCut.h"
#include "MyRegistryIO.h"
#include "ProductSettings.h"
#include "Rounding.h"
#include "ScopeGuard.h"
#include "UninstallScript.h"
#include "WinHandle.h"
#include "Win_Errors.h"
#include "Win_Version.h"
#include "ZipArchive.h"

namespace setup {

namespace {

bool g_Running = false;

// The fixed second record of the product key: the same key as the stored
// ProductRegistryKey, written with a single trailing backslash.
const Text kProductKeyRecord = u"DelRegKey;\\SOFTWARE\\Zelvar Media\\KOVARI2 Addon Brunox V1.3\\";

// The entry loop. Returns the extraction flag: false once an entry failed.
bool ExtractEntries(const TInstallJob& Job, ZipArchive& Archive, UninstallScript& Script,
                    TInstallView& View) {
  const Text& destination = Job.Destination;
  const Text uninstallFolder = Job.UninstallFolder();
  const size_t count = Archive.Count();
  for (size_t i = 0; i < count; ++i) {
    const ZipEntry& entry = Archive.Entry(i);
    const Text name = ZipWindowsName(entry.Name);
    const Text folderPart = FolderPart(name);
    const Text filePart = LastSegment(name);
    const Text targetPath = destination + folderPart + filePart;

    const EntryNameVerdict verdict = JudgeEntryName(entry.Name, destination);
    if (!verdict.Ok()) {
      // Nothing is created or recorded for it: a "Delete;" record of a path
      // outside the destination would let the uninstaller delete a file that
      // the add-on never put there.
      DebugLog(3, 0, Fmt(u"RunInstallation: Archiveintrag abgewiesen [%s]", EntryNameForMessage(name)));
      // A line break in the name must not open a record of its own.
      Script.AppendZipError(verdict.SystemError, WithVisibleControls(targetPath));
      View.ShowErrorMessage(
          Fmt(u"Ungültiger Eintrag in der Datendatei:\n%s\n%s.", EntryNameForMessage(name), verdict.Reason));
      return false;
    }

    const Text entryFolder = destination + folderPart;
    if (!FolderExists(entryFolder)) ForceDirectoriesLogged(entryFolder, &Script);

    if (Job.SaveOverwrittenFiles && !filePart.empty() && FileExists(targetPath)) {
      const Text saveFolder = uninstallFolder + folderPart;
      const Text savedPath = saveFolder + filePart;
      if (!FolderExists(saveFolder)) ForceDirectoriesLogged(saveFolder, nullptr);
      MoveFileExW(W(targetPath), W(savedPath), MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED);
      Script.AppendMove(targetPath, savedPath);
    } else {
      Script.AppendDelete(targetPath);
    }

    const ZipResult result = Archive.Extract(i, entryFolder);
    if (!result.Ok()) {
      const uint32_t code = GetLastError();
      DebugLog(3, 0, Fmt(u"RunInstallation: Entpacken fehlgeschlagen [%s, Error=%u]", targetPath,
                         static_cast<unsigned long long>(code)));
      Script.AppendZipError(code, targetPath);
      View.ShowErrorMessage(result.Message);
      return false;
    }

    View.SetProgress(ProgressPercent(i, Archive.Count()));
    View.ProcessMessages();
    if (View.CancelRequested()) break;
  }
  return true;
}

// Step 10.3: the product's own registry value and its records.
void RegisterProduct(const TInstallJob& Job, UninstallScript& Script) {
  if (WriteRegString(Job.ProductRegistryKey, u"InstallPath", Job.Destination)) {
    Script.AppendDelRegValue(WithSeparator(Job.ProductRegistryKey) + u"InstallPath");
  }
  Script.AppendDelRegKey(Job.ProductRegistryKey);
  Script.Append(kProductKeyRecord);
}

// The steps that follow the archive; false when the run ends early.
bool RunLaterSteps(const TInstallJob& Job, UninstallScript& Script, TInstallView& View) {
  View.SetStepText(u"Installiere Uninstaller ... ");
  if (View.CancelRequested()) return false;
  if (!InstallUninstaller(Job, Script, View)) return false;

  View.SetStepText(u"Installiere Shortcuts ... ");
  if (View.CancelRequested()) return false;
  if (!InstallShortcuts(Job, Script, View)) return false;

  View.SetStepText(u"Registriere in Registry ... ");
  RegisterProduct(Job, Script);
  return true;
}

void ShowOutcome(TInstallView& View, int32_t& CurrentPage) {
  if (CurrentPage <= 0) {
    View.SetResultLine(GetLangText(905, u"Installation erfolgreich fertig gestellt."), ResultColourSuccess);
    View.SetForwardButton(true, GetLangText(907, u"&Schließen"));
    View.SetCancelEnabled(false);
  } else {
    View.SetResultLine(GetLangText(906, u"Fehler während der Installation."), ResultColourFailure);
    CurrentPage = -1;
  }
}

}  // namespace

Text TInstallJob::DataFilePath() const { return WithSeparator(SourceFolder) + DataFileName; }

Text TInstallJob::UninstallFolder() const { return Destination + UninstallFolderName; }

bool InstallationRunning() { return g_Running; }

Text UninstallEntryKey(const Text& UninstallFolderName) {
  return WithSeparator(u"\\SoftWare\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + UninstallFolderName);
}

bool InstallUninstaller(const TInstallJob& Job, UninstallScript& Script, TInstallView& View) {
  const Text target = WithSeparator(WithSeparator(Job.Destination) + Job.UninstallFolderName) + u"uninstall.exe";
  const Text source = Job.SetupFolder + u"uninstall.exe";

  if (FileExists(target)) {
    // An earlier installation's uninstaller: out of the way under a name of
    // its own first, so that a copy still held open elsewhere cannot block
    // the fresh one.
    const Text renamed = target + u".ren";
    MoveFileW(W(target), W(renamed));
    DeleteFileW(W(renamed));
  }

  if (!CopyFileW(W(source), W(target), FALSE)) {
    Script.AppendErrorCopyUninstall(LastErrorText(true), target, source);
    View.ProcessMessages();
    return false;
  }

  Script.AppendRenDel(target);
  const Text key = UninstallEntryKey(Job.UninstallFolderName);
  WriteRegString(key, u"DisplayName", Job.ProductTitle);
  Script.AppendDelRegValue(key + u"DisplayName");
  WriteRegString(key, u"UninstallString", u"\"" + target + u"\"");
  Script.AppendDelRegValue(key + u"UninstallString");
  WriteRegString(key, u"Publisher", Job.PublisherText);
  Script.AppendDelRegValue(key + u"Publisher");
  Script.AppendDelRegKey(key);

  View.ProcessMessages();
  return true;
}

namespace {

// The manual's shortcut in the start-menu group folder.
bool CreateManualShortcut(const TInstallJob& Job, const Text& Folder, const Text& FileName, const Text& LinkName,
                          UninstallScript& Script) {
  const Text target = WithSeparator(Folder) + FileName;
  if (!FileName.empty() && FileExists(target)) {
    Text linkPath;
    CreateShortcutLogged(target, LinkName, LinkInFolder, Job.StartMenuGroupFolder, Text(), Text(), Text(), Script, linkPath);
  } else {
    Script.AppendCreateError(GetLastError(), target);
  }
  return true;
}

// Runs on every way out of the run: saves the script, then shows the
// outcome. An error while saving passes on without touching the result line.
void FinalPart(bool SaveScript, const UninstallScript& Script, const Text& UninstallFolder, TInstallView& View,
               int32_t& CurrentPage) {
  if (SaveScript) {
    try {
      SaveScriptFile(Script.Lines(), UninstallFolder + u"uninstall.dat");
    } catch (...) {
      CurrentPage = -1;
      View.RunStateChanged(false);
      throw;
    }
  }
  View.RunStateChanged(false);
  ShowOutcome(View, CurrentPage);
}

}  // namespace

bool InstallShortcuts(const TInstallJob& Job, UninstallScript& Script, TInstallView& View) {
  ForceDirectoriesLogged(Job.StartMenuGroupFolder, &Script);
  View.ProcessMessages();
  const Text linkName = Fmt(GetLangText(986, u"%s PDF Handbuch ansehen.lnk"), Job.ProductFullTitle);
  CreateManualShortcut(Job, Job.Destination + Job.ManualSubfolder, Job.ManualFileName, linkName, Script);
  View.ProcessMessages();
  return true;
}

void RunInstallation(const TInstallJob& Job, TInstallView& View, int32_t& CurrentPage) {
  if (g_Running) return;
  g_Running = true;
  const auto clearRunning = OnScopeExit([] { g_Running = false; });
  View.RunStateChanged(true);

  UninstallScript script;
  bool saveScript = false;
  const Text uninstallFolder = Job.UninstallFolder();
  try {
    // COM for the shell link of the shortcut step.
    ComScope com(COINIT_MULTITHREADED);
    View.ProcessMessages();

    View.SetStepLabel(u"Installiere Addon");
    View.SetStepText(u"Kopiere Dateien ... ");

    const Text dataFile = Job.DataFilePath();
    if (!FileExists(dataFile)) {
      // Nothing recorded yet: an empty script would only replace the record
      // of an earlier installation, which then could no longer be removed.
      View.ShowErrorMessage(u"Datendatei nicht gefunden!");
    } else {
      saveScript = true;
      script.Append(Fmt(u"Program=%s [Version=%s,  Windows=%s]", Job.ProductTitle, GetFileVersionText(u"0409", false),
                        GetWindowsVersionsStr(true, true)));
      script.Append(u"Quelle=" + Job.SetupProgramPath);
      script.Append(u"Destination=" + uninstallFolder);

      ForceDirectoriesLogged(uninstallFolder, &script);

      ZipArchive archive;
      const ZipResult opened = archive.Open(dataFile);
      if (!opened.Ok()) {
        // A data file that is no readable archive is not one without
        // entries: installing nothing and showing success would hide it.
        script.AppendZipError(opened.SystemError, dataFile);
        View.ShowErrorMessage(opened.Message);
      } else {
        archive.SetPassword(Job.ArchivePassword);
        if (ExtractEntries(Job, archive, script, View) && RunLaterSteps(Job, script, View)) {
          View.SetStepText(Text());
          View.SetProgress(100);
          CurrentPage = 0;
        }
      }
    }
  } catch (...) {
    // The final part first; the error then goes on to the window.
    FinalPart(saveScript, script, uninstallFolder, View, CurrentPage);
    throw;
  }
  FinalPart(saveScript, script, uninstallFolder, View, CurrentPage);
}

void TakeProductSettings(TInstallJob& Job, const TProductSettings& Settings) {
  Job.StartMenuGroupFolder = Settings.StartMenuGroupFolder;
  Job.DataFileName = Settings.DataFileName;
  Job.UninstallFolderName = Settings.UninstallFolderName;
  Job.ArchivePassword = Settings.ArchivePassword;
  Job.ProductTitle = Settings.ProductTitle;
  Job.ProductFullTitle = Settings.ProductFullTitle;
  Job.ProductRegistryKey = Settings.ProductRegistryKey;
  Job.PublisherText = Settings.PublisherText;
  Job.ManualSubfolder = Settings.ManualSubfolder;
  Job.ManualFileName = Settings.ManualFileName;
}

}  // namespace setup
