#include "InstallRun.h"

#include <windows.h>

#include <exception>
#include <optional>

#include "archive/ZipArchive.h"
#include "EarlierVersion.h"
#include "InstallSteps.h"
#include "language/Language.h"
#include "record/MovedGame.h"
#include "record/MovedGame.win.h"
#include "record/ReplayRoots.h"
#include "record/ScriptDigest.h"
#include "record/ScriptJournal.h"
#include "record/UninstallScript.h"
#include "RunFolders.h"
#include "system/DebugLog.h"
#include "system/DiskSteps.h"
#include "system/File.h"
#include "system/FilePaths.h"
#include "system/FileVersionsInfo.h"
#include "system/Registry.h"
#include "system/RunLog.h"
#include "system/SystemErrors.h"
#include "system/WinHandle.h"
#include "system/WindowsVersion.h"
#include "system/WindowsVersion.win.h"
#include "text/AppError.h"
#include "text/PathText.h"
#include "text/ScopeGuard.h"
#include "text/Text.win.h"
#include "text/TextTools.h"

namespace setup {

namespace {

bool g_Running = false;

void ShowOutcome(TInstallView& View, bool Complete) {
  if (Complete) {
    View.SetResultLine(GetLangText(905, u"Installation erfolgreich fertig gestellt."), ResultColourSuccess);
    View.SetForwardButton(true, GetLangText(907, u"&Schließen"));
    View.SetCancelEnabled(false);
  } else {
    View.SetResultLine(GetLangText(906, u"Fehler während der Installation."), ResultColourFailure);
  }
}

// Runs on every way out of the run: shows the outcome.
void FinalPart(TInstallView& View, bool Complete) {
  View.RunStateChanged(false);
  ShowOutcome(View, Complete);
}

// The run's first step as the progress page shows it.
void ShowFirstStep(TInstallView& View) {
  View.SetStepLabel(u"Installiere Addon");
  View.SetStepText(u"Kopiere Dateien ... ");
}

}  // namespace

bool InstallationRunning() { return g_Running; }

void ShowRunRefused(TInstallView& View, const Text& Message) {
  View.RunStateChanged(true);
  View.ProcessMessages();
  ShowFirstStep(View);
  View.ShowErrorMessage(Message);
  FinalPart(View, false);
}

std::optional<RunOutcome> RunInstallation(const TInstallJob& Job, TInstallView& View) {
  if (g_Running) return std::nullopt;
  g_Running = true;
  const auto clearRunning = OnScopeExit([] { g_Running = false; });
  // Nothing has changed, nothing to take back.
  if (!FileExists(Job.DataFilePath())) {
    ShowRunRefused(View, u"Datendatei nicht gefunden!");
    return RunOutcome::Failed;
  }
  View.RunStateChanged(true);

  TInstallJob job = Job;
  UninstallScript script;
  ScriptJournal journal;
  Text uninstallFolder = job.UninstallFolder();
  Text failure;
  bool undone = false;
  bool finished = false;
  std::vector<Text> undoFailed;
  std::vector<Text> keptEarlier;
  // The older versions taken over, and their saved originals as they moved
  // into this run's uninstall folder.
  std::vector<OtherVersion> olderVersions;
  std::vector<Text> takenOver;
  // The new uninstall.dat once it is written: no record of the script, but
  // a run that fails from then on takes it away with the rest.
  std::vector<Text> writtenScript;
  RunFolders folders;
  try {
    // COM for the shell link of the shortcut step.
    win::ComScope com(COINIT_MULTITHREADED);
    View.ProcessMessages();

    ShowFirstStep(View);

    const Text dataFile = job.DataFilePath();
    job.Destination = EarlierSpelling(uninstallFolder + u"uninstall.dat", job.Destination,
                                      job.Product.UninstallFolderName);
    if (job.Destination != Job.Destination) {
      LogStep(u"Zielordner wie in der fr\u00FCheren Installation: " + job.Destination);
      uninstallFolder = job.UninstallFolder();
    }
    std::vector<Text> earlier = EarlierRecords(uninstallFolder + u"uninstall.dat", job.Product.ProductTitle);
    // The store moved the game, and this installation with it: its record
    // names the game folder where it was and continues here.
    if (!earlier.empty()) {
      Text why;
      if (const std::optional<GameFolderMove> moved =
              StoreMovedGame(uninstallFolder, job.Product.UninstallFolderName,
                             UninstallEntryKey(job.Product.UninstallFolderName), false, why)) {
        earlier = RebasedLines(earlier, moved->From, moved->To);
        LogStep(Fmt(u"Spielordner verschoben: %s -> %s (%s)", moved->From, moved->To, moved->Evidence));
      } else if (!why.empty()) {
        LogStep(why);
      }
    }
    // An update takes over what older versions of the add-on recorded.
    std::vector<Text> takenOverRecords, takenOverMoves;
    const std::optional<VersionedName> ownVersion = SplitVersionedName(job.Product.ProductFolderName);
    for (const OtherVersion& other : OtherVersionsIn(job.Destination, job.Product)) {
      if (!ownVersion || other.Version == ownVersion->Version) continue;
      if (ownVersion->Version < other.Version && !job.ReplacesNewer) continue;
      if (!OtherVersionTrusted(other)) {
        LogStep(u"Vorige Fassung nicht \u00FCbernommen, ihre Datei uninstall.dat passt nicht zu ihrem Eintrag: " +
                other.UninstallFolder);
        continue;
      }
      const std::vector<Text> records = EarlierRecords(other.UninstallFolder + u"uninstall.dat", job.Product.ProductTitle);
      if (records.empty()) continue;
      const std::vector<Text> taken = TakenOverRecords(other, records, uninstallFolder, takenOverMoves);
      takenOverRecords.insert(takenOverRecords.end(), taken.begin(), taken.end());
      olderVersions.push_back(other);
    }

    NoteChangesBegun();
    journal.Begin(ScriptJournal::PathFor(job.Product.UninstallFolderName), u"Journal=" + uninstallFolder);
    script.SetLineSink([&journal](const Text& Line) {
      journal.Add(Line);
      LogStep(u"Aufgezeichnet: " + Line);
    });
    script.Append(Fmt(u"Program=%s [Version=%s,  Windows=%s]", job.Product.ProductTitle, GetFileVersionText(u"0409", false),
                      GetWindowsVersionsStr(true, true)));
    script.Append(u"Quelle=" + job.SetupProgramPath);
    script.Append(u"Destination=" + uninstallFolder);
    script.ContinueRecord(earlier);
    script.ContinueRecord(takenOverRecords);

    // The game folder is opened once, here; every folder below it that
    // the run writes into is checked and held from now on (RunFolders.h).
    folders.Begin(job.Destination, uninstallFolder, [&] {
      return EarlierScriptTrusted(uninstallFolder, job.Product.UninstallFolderName);
    });
    folders.EnsureUninstallFolder(script);
    // The older versions' saved originals move into this uninstall folder;
    // a run taken back moves them back.
    for (const Text& move : takenOverMoves) {
      const ScriptRecord saved = ParseRecord(move);
      ForceDirectoriesLogged(FolderPart(saved.Field2), &script);
      script.Announce(move);
      takenOver.push_back(move);
      NoteDiskStep(DiskStep::Move, saved.Field1);
      if (!MoveFileExW(W(saved.Field1), W(saved.Field2), MOVEFILE_COPY_ALLOWED))
        throw AppError(Fmt(u"Die gesicherte Datei der vorigen Fassung\n%s\nkann nicht \u00FCbernommen werden. %s",
                           saved.Field1, LastErrorText(true)));
    }

    ZipArchive archive;
    const ZipResult opened = archive.Open(dataFile);
    bool complete = false;
    if (!opened.Ok()) {
      // A data file that is no readable archive is not one without
      // entries: installing nothing and showing success would hide it.
      script.AppendZipError(opened.SystemError, dataFile);
      failure = opened.Message;
    } else {
      archive.SetPassword(job.Product.ArchivePassword);
      RunFileNames placed;
      const bool extracted = ExtractEntries(job, archive, script, View, placed, keptEarlier, folders, failure);
      // The archive's directory and entry list are needed no more: their
      // memory (some hundred bytes an entry) is free again before the
      // script is written out.
      archive.Close();
      complete = extracted && RunLaterSteps(job, script, View, placed, keptEarlier, failure);
    }
    if (complete) {
      // The script file is no record of its own (the uninstaller removes
      // it with its folder), but a run killed from here on must take it
      // away too: the journal alone knows of it.
      const Text scriptPath = uninstallFolder + u"uninstall.dat";
      if (FileExists(scriptPath)) {
        // The earlier installation's script goes aside until the new one
        // and its digest are in place: a run killed in between gives it
        // back, so that the earlier installation can still be removed.
        const Text kept = FreeSavePath(uninstallFolder, u"uninstall.dat.vorher");
        const Text keep = JoinRecord(kKeyMove, {scriptPath, kept});
        script.Announce(keep);
        keptEarlier.push_back(keep);
        journal.Flush();
        NoteDiskStep(DiskStep::Move, scriptPath);
        if (!MoveFileExW(W(scriptPath), W(kept), MOVEFILE_COPY_ALLOWED))
          throw AppError(Fmt(u"Die Datei\n%s\nkann nicht ersetzt werden. %s", scriptPath, LastErrorText(true)));
      }
      // The older versions' scripts go aside as well: once this one is in
      // place, no older uninstaller may replay what this run took over.
      for (const OtherVersion& older : olderVersions) {
        const Text theirs = older.UninstallFolder + u"uninstall.dat";
        const Text kept = FreeSavePath(uninstallFolder, u"uninstall.dat V" + older.VersionText + u".vorher");
        const Text keep = JoinRecord(kKeyMove, {theirs, kept});
        script.Announce(keep);
        keptEarlier.push_back(keep);
        NoteDiskStep(DiskStep::Move, theirs);
        if (!MoveFileExW(W(theirs), W(kept), MOVEFILE_COPY_ALLOWED))
          throw AppError(Fmt(u"Die Datei\n%s\nkann nicht ersetzt werden. %s", theirs, LastErrorText(true)));
      }
      script.Announce(JoinRecord(kKeyDelete, {scriptPath}));
      writtenScript.push_back(JoinRecord(kKeyDelete, {scriptPath}));
      journal.Flush();
      const std::string written = SaveScriptFile(script.Lines(), scriptPath);
      // The uninstaller replays the file only as it was written here: the
      // digest of the bytes that SaveScriptFile wrote, not of a second read.
      // Once the digest is in the entry as well, the journal tells the next
      // start that this run finished, should it outlive the run.
      const Text digest = Sha256Hex(written);
      journal.Add(FinishedLine(digest));
      journal.Flush();
      WriteRegString(UninstallEntryKey(job.Product.UninstallFolderName), kScriptDigestValue, digest);
      // Before the journal goes, and with it the way back: the entry, its
      // digest and the product key on the disk, and every file that took the
      // place of an earlier version, before that version is deleted.
      FlushRegKey(UninstallEntryKey(job.Product.UninstallFolderName));
      FlushRegKey(job.Product.ProductRegistryKey);
      for (const Text& record : keptEarlier) FlushFileAt(ParseRecord(record).Field1);
      // The earlier installation's files that the run replaced are needed
      // no longer.
      for (const Text& record : keptEarlier) {
        const Text kept = ParseRecord(record).Field2;
        NoteDiskStep(DiskStep::Delete, kept);
        SetFileAttributesW(W(kept), FILE_ATTRIBUTE_NORMAL);
        if (!DeleteFileW(W(kept))) LogStep(u"Vorige Fassung nicht gel\u00F6scht: " + kept + u" (" + LastErrorText(true) + u")");
      }
      // What is left of the older versions: their registration and folders.
      for (const OtherVersion& older : olderVersions) RemoveTakenOverVersion(older);
      if (!journal.Discard()) {
        DebugLog(3, 0, Fmt(u"RunInstallation: Protokoll nicht gel\u00F6scht [%s, Error=%u]", journal.Path(),
                           static_cast<unsigned long long>(GetLastError())));
        LogStep(u"Das Protokoll der Installation l\u00E4sst sich nicht l\u00F6schen; der n\u00E4chste Start "
                u"verwirft es: " + journal.Path());
      }
      View.SetStepText(Text());
      View.SetProgress(100);
      finished = true;
    } else {
      std::vector<Text> back = keptEarlier;
      back.insert(back.end(), takenOver.begin(), takenOver.end());
      undoFailed = UndoRun(script, back, journal, folders, job.Product.StartMenuGroupFolder);
      undone = true;
    }
  } catch (...) {
    // Take the run back first; the error then goes on to the window, saying
    // that nothing of the run stayed. Whatever was thrown (not only a
    // std::exception) ends the same way.
    Text message = u"Ein unerwarteter Fehler ist aufgetreten.";
    try {
      throw;
    } catch (const AppError& e) {
      message = e.Message();
    } catch (const std::exception& e) {
      message = TextFromUtf8(e.what());
    } catch (...) {
    }
    if (journal.Active()) {
      std::vector<Text> kept = keptEarlier;
      kept.insert(kept.end(), takenOver.begin(), takenOver.end());
      kept.insert(kept.end(), writtenScript.begin(), writtenScript.end());
      message += UndoNote(UndoRun(script, kept, journal, folders, job.Product.StartMenuGroupFolder));
    }
    FinalPart(View, false);
    throw AppError(message);
  }
  FinalPart(View, finished);
  if (undone) View.ShowErrorMessage(failure + UndoNote(undoFailed));
  if (finished) return RunOutcome::Completed;
  return View.CancelRequested() ? RunOutcome::CancelledUndone : RunOutcome::Failed;
}

}  // namespace setup
