#include "uSetupInstall.h"

#include <windows.h>

#include "AddonIdentity.h"
#include "AppError.h"
#include "DebugLog.h"
#include "FilePaths.h"
#include "FileVersionsInfo.h"
#include "Language.h"
#include "MyCreateShortCut.h"
#include "MyRegistryIO.h"
#include "ProductSettings.h"
#include "Rounding.h"
#include "RunLog.h"
#include "ScopeGuard.h"
#include "ScriptDigest.h"
#include "ScriptJournal.h"
#include "ScriptReplay.h"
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
const Text kProductKeyRecord = u"DelRegKey;" ADDON_ID_PRODUCT_KEY_PATH "\\";

// Appended to every message of a run that was taken back.
const char16_t kUndoneNote[] = u"\n\nAlle \u00C4nderungen der Installation wurden r\u00FCckg\u00E4ngig gemacht.";

// Moves a file that an entry would replace into the uninstall folder, where
// the uninstaller finds it again ("Move;" record). The record reaches the
// journal before the file moves. Returns the reason when it cannot be saved.
bool SaveOriginal(const Text& TargetPath, const Text& SaveFolder, const Text& FilePart, UninstallScript& Script,
                  Text& Failure) {
  const Text savedPath = SaveFolder + FilePart;
  if (!FolderExists(SaveFolder)) ForceDirectoriesLogged(SaveFolder, &Script);
  Script.AppendMove(TargetPath, savedPath);
  if (MoveFileExW(W(TargetPath), W(savedPath), MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED)) return true;
  const uint32_t code = GetLastError();
  DebugLog(3, 0, Fmt(u"RunInstallation: Sichern fehlgeschlagen [%s, Error=%u]", TargetPath,
                     static_cast<unsigned long long>(code)));
  Failure = Fmt(u"Die vorhandene Datei\n%s\nkann nicht gesichert werden. %s", TargetPath, ErrorCodeText(code, true));
  return false;
}

// The entry loop. Returns false once an entry failed, with the reason in
// Failure.
bool ExtractEntries(const TInstallJob& Job, ZipArchive& Archive, UninstallScript& Script, TInstallView& View,
                    Text& Failure) {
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
      Failure = Fmt(u"Ungültiger Eintrag in der Datendatei:\n%s\n%s.", EntryNameForMessage(name), verdict.Reason);
      return false;
    }

    const Text entryFolder = destination + folderPart;
    if (!FolderExists(entryFolder)) ForceDirectoriesLogged(entryFolder, &Script);

    // A file of the earlier installation is the add-on's own: its record
    // stands, and what that record saved stays the original.
    if (!Script.EarlierRecordOwns(targetPath)) {
      if (!filePart.empty() && FileExists(targetPath)) {
        if (!SaveOriginal(targetPath, uninstallFolder + folderPart, filePart, Script, Failure)) return false;
      } else {
        Script.AppendDelete(targetPath);
      }
    }

    const ZipResult result = Archive.Extract(i, entryFolder);
    if (!result.Ok()) {
      const uint32_t code = GetLastError();
      DebugLog(3, 0, Fmt(u"RunInstallation: Entpacken fehlgeschlagen [%s, Error=%u]", targetPath,
                         static_cast<unsigned long long>(code)));
      Script.AppendZipError(code, targetPath);
      Failure = result.Message;
      return false;
    }
    LogStep(u"Entpackt: " + targetPath);

    View.SetProgress(ProgressPercent(i, Archive.Count()));
    View.ProcessMessages();
    // A cancel ends the loop; the later steps notice it at their checks.
    if (View.CancelRequested()) break;
  }
  return true;
}

// Step 10.3: the product's own registry value and its records.
void RegisterProduct(const TInstallJob& Job, UninstallScript& Script) {
  // The publisher's key holds the products of every add-on of the
  // publisher; it goes with this one only when this run created it (and
  // then only once it is empty).
  const bool vendorKeyExisted = RegKeyExists(AddonIdentity::VendorKeyPath);
  if (WriteRegString(Job.Product.ProductRegistryKey, u"InstallPath", Job.Destination)) {
    Script.AppendDelRegValue(WithSeparator(Job.Product.ProductRegistryKey) + u"InstallPath");
  }
  Script.AppendDelRegKey(Job.Product.ProductRegistryKey);
  Script.Append(kProductKeyRecord);
  if (!vendorKeyExisted && RegKeyExists(AddonIdentity::VendorKeyPath))
    Script.AppendDelRegKey(WithSeparator(AddonIdentity::VendorKeyPath));
}

// The steps that follow the archive; false when the run ends early, with
// the reason in Failure.
bool RunLaterSteps(const TInstallJob& Job, UninstallScript& Script, TInstallView& View, Text& Failure) {
  const Text cancelled = u"Die Installation wurde abgebrochen.";
  View.SetStepText(u"Installiere Uninstaller ... ");
  if (View.CancelRequested()) {
    Failure = cancelled;
    return false;
  }
  if (!InstallUninstaller(Job, Script, View, &Failure)) return false;

  View.SetStepText(u"Installiere Shortcuts ... ");
  if (View.CancelRequested()) {
    Failure = cancelled;
    return false;
  }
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

Text TInstallJob::DataFilePath() const { return WithSeparator(SourceFolder) + Product.DataFileName; }

Text TInstallJob::UninstallFolder() const { return Destination + Product.UninstallFolderName; }

bool InstallationRunning() { return g_Running; }

namespace {

// Today as yyyymmdd.
Text InstallDateText() {
  SYSTEMTIME now{};
  GetLocalTime(&now);
  wchar_t buffer[16] = {};
  swprintf(buffer, 16, L"%04u%02u%02u", now.wYear, now.wMonth, now.wDay);
  return FromW(buffer);
}

// The KiB (rounded up) of the files that the records put in place: the
// installed files of "Delete;", "Move;" and "RenDel;" records that exist.
uint32_t InstalledKiB(const std::vector<Text>& Lines) {
  uint64_t bytes = 0;
  for (const Text& line : Lines) {
    const ScriptRecord record = ParseRecord(line);
    if (record.Kind != RecordKind::Delete && record.Kind != RecordKind::Move && record.Kind != RecordKind::RenDel)
      continue;
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(W(record.Field1), GetFileExInfoStandard, &data)) continue;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    bytes += (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  }
  const uint64_t kib = (bytes + 1023) / 1024;
  return kib > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(kib);
}

}  // namespace

Text UninstallEntryKey(const Text& UninstallFolderName) {
  return WithSeparator(u"\\SoftWare\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + UninstallFolderName);
}

bool InstallUninstaller(const TInstallJob& Job, UninstallScript& Script, TInstallView& View, Text* Failure) {
  const Text target = WithSeparator(WithSeparator(Job.Destination) + Job.Product.UninstallFolderName) + u"uninstall.exe";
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
    const Text reason = LastErrorText(true);
    Script.AppendErrorCopyUninstall(reason, target, source);
    if (Failure)
      *Failure = Fmt(u"Das Deinstallationsprogramm kann nicht nach\n%s\nkopiert werden. %s", target, reason);
    View.ProcessMessages();
    return false;
  }

  Script.AppendRenDel(target);
  const Text key = UninstallEntryKey(Job.Product.UninstallFolderName);
  WriteRegString(key, u"DisplayName", Job.Product.ProductTitle);
  Script.AppendDelRegValue(key + u"DisplayName");
  WriteRegString(key, u"UninstallString", u"\"" + target + u"\"");
  Script.AppendDelRegValue(key + u"UninstallString");
  WriteRegString(key, u"Publisher", Job.Product.PublisherText);
  Script.AppendDelRegValue(key + u"Publisher");
  WriteRegString(key, u"QuietUninstallString", u"\"" + target + u"\" /SILENT");
  Script.AppendDelRegValue(key + u"QuietUninstallString");
  // What the system's list of installed programs shows besides.
  const auto text = [&](const Text& Name, const Text& Value) {
    WriteRegString(key, Name, Value);
    Script.AppendDelRegValue(key + Name);
  };
  const auto number = [&](const Text& Name, uint32_t Value) {
    WriteRegDword(key, Name, Value);
    Script.AppendDelRegValue(key + Name);
  };
  text(u"DisplayVersion", AddonIdentity::Version);
  text(u"DisplayIcon", target);
  text(u"InstallLocation", Job.Destination);
  text(u"InstallDate", InstallDateText());
  number(u"EstimatedSize", InstalledKiB(Script.Lines()));
  number(u"NoModify", 1);
  number(u"NoRepair", 1);
  // Written once the script is complete (see RunInstallation).
  Script.AppendDelRegValue(key + kScriptDigestValue);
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
    CreateShortcutLogged(target, LinkName, LinkInFolder, Job.Product.StartMenuGroupFolder, Text(), Text(), Text(), Script, linkPath);
  } else {
    Script.AppendCreateError(GetLastError(), target);
  }
  return true;
}

// Runs on every way out of the run: shows the outcome.
void FinalPart(TInstallView& View, int32_t& CurrentPage) {
  View.RunStateChanged(false);
  ShowOutcome(View, CurrentPage);
}

// The earlier record of this add-on in Folder: its records without the three
// header lines; empty when there is none or it belongs to something else.
std::vector<Text> EarlierRecords(const Text& ScriptPath, const Text& ProductTitle) {
  if (!ScriptFileExists(ScriptPath)) return {};
  std::vector<Text> lines = LoadScriptFile(ScriptPath);
  if (lines.empty() || lines[0].rfind(u"Program=" + ProductTitle + u" [", 0) != 0) return {};
  std::vector<Text> records;
  records.reserve(lines.size());
  for (size_t i = 1; i < lines.size(); ++i) {
    if (lines[i].rfind(u"Quelle=", 0) == 0 || lines[i].rfind(u"Destination=", 0) == 0) continue;
    records.push_back(std::move(lines[i]));
  }
  return records;
}

// Takes back every change the run recorded, last folder first, and lets the
// journal go. Never raises: the run's own error is the one to report.
void UndoRun(const UninstallScript& Script, ScriptJournal& Journal) {
  try {
    ReplayScriptLines(Script.AddedLines(), 0, ReplayMode::Rollback);
  } catch (const std::exception& e) {
    DebugLog(3, 0, Fmt(u"RunInstallation: R\u00FCckg\u00E4ngig machen unvollst\u00E4ndig [%s]", TextFromUtf8(e.what())));
  }
  Journal.Discard();
}

}  // namespace

bool InstallShortcuts(const TInstallJob& Job, UninstallScript& Script, TInstallView& View) {
  ForceDirectoriesLogged(Job.Product.StartMenuGroupFolder, &Script);
  View.ProcessMessages();
  const Text linkName = Fmt(GetLangText(986, u"%s PDF Handbuch ansehen.lnk"), Job.Product.ProductFullTitle);
  CreateManualShortcut(Job, Job.Destination + Job.Product.ManualSubfolder, Job.Product.ManualFileName, linkName, Script);
  View.ProcessMessages();
  return true;
}

bool RecoverInterruptedInstallation(const Text& UninstallFolderName) {
  const Text path = ScriptJournal::PathFor(UninstallFolderName);
  if (!ScriptFileExists(path)) return false;
  std::vector<Text> lines;
  try {
    lines = LoadScriptFile(path);
  } catch (const std::exception& e) {
    DebugLog(3, 0, Fmt(u"Protokoll der unterbrochenen Installation unlesbar [%s]", TextFromUtf8(e.what())));
  }
  // Line 0 names the run; every later line is one of its records.
  ReplayScriptLines(lines, 1, ReplayMode::Rollback);
  DeleteFileW(W(path));
  DebugLog(2, 0, Fmt(u"Unterbrochene Installation r\u00FCckg\u00E4ngig gemacht [%s]", path));
  return true;
}

void RunInstallation(const TInstallJob& Job, TInstallView& View, int32_t& CurrentPage) {
  if (g_Running) return;
  g_Running = true;
  const auto clearRunning = OnScopeExit([] { g_Running = false; });
  View.RunStateChanged(true);

  UninstallScript script;
  ScriptJournal journal;
  const Text uninstallFolder = Job.UninstallFolder();
  Text failure;
  bool undone = false;
  try {
    // COM for the shell link of the shortcut step.
    ComScope com(COINIT_MULTITHREADED);
    View.ProcessMessages();

    View.SetStepLabel(u"Installiere Addon");
    View.SetStepText(u"Kopiere Dateien ... ");

    const Text dataFile = Job.DataFilePath();
    if (!FileExists(dataFile)) {
      // Nothing has changed, nothing to take back.
      View.ShowErrorMessage(u"Datendatei nicht gefunden!");
    } else {
      // A run that was killed before could not finish: its changes go first.
      RecoverInterruptedInstallation(Job.Product.UninstallFolderName);
      const std::vector<Text> earlier = EarlierRecords(uninstallFolder + u"uninstall.dat", Job.Product.ProductTitle);

      journal.Begin(ScriptJournal::PathFor(Job.Product.UninstallFolderName), u"Journal=" + uninstallFolder);
      script.SetLineSink([&journal](const Text& Line) {
        journal.Add(Line);
        LogStep(u"Aufgezeichnet: " + Line);
      });
      script.Append(Fmt(u"Program=%s [Version=%s,  Windows=%s]", Job.Product.ProductTitle, GetFileVersionText(u"0409", false),
                        GetWindowsVersionsStr(true, true)));
      script.Append(u"Quelle=" + Job.SetupProgramPath);
      script.Append(u"Destination=" + uninstallFolder);
      script.ContinueRecord(earlier);

      ForceDirectoriesLogged(uninstallFolder, &script);

      ZipArchive archive;
      const ZipResult opened = archive.Open(dataFile);
      bool complete = false;
      if (!opened.Ok()) {
        // A data file that is no readable archive is not one without
        // entries: installing nothing and showing success would hide it.
        script.AppendZipError(opened.SystemError, dataFile);
        failure = opened.Message;
      } else {
        archive.SetPassword(Job.Product.ArchivePassword);
        complete = ExtractEntries(Job, archive, script, View, failure) && RunLaterSteps(Job, script, View, failure);
      }
      if (complete) {
        journal.Flush();
        SaveScriptFile(script.Lines(), uninstallFolder + u"uninstall.dat");
        // The uninstaller replays the file only as it was written here.
        WriteRegString(UninstallEntryKey(Job.Product.UninstallFolderName), kScriptDigestValue,
                       FileSha256Hex(uninstallFolder + u"uninstall.dat"));
        journal.Discard();
        View.SetStepText(Text());
        View.SetProgress(100);
        CurrentPage = 0;
      } else {
        UndoRun(script, journal);
        undone = true;
      }
    }
  } catch (const std::exception& e) {
    // Take the run back first; the error then goes on to the window, saying
    // that nothing of the run stayed.
    Text message = TextFromUtf8(e.what());
    if (const auto* app = dynamic_cast<const AppError*>(&e)) message = app->Message();
    if (journal.Active()) {
      UndoRun(script, journal);
      message += kUndoneNote;
    }
    FinalPart(View, CurrentPage);
    throw AppError(message);
  }
  FinalPart(View, CurrentPage);
  if (undone) View.ShowErrorMessage(failure + kUndoneNote);
}

}  // namespace setup
