#include "uSetupInstall.h"

#include <windows.h>

#include <deque>
#include <exception>
#include <functional>
#include <unordered_map>
#include <unordered_set>

#include "AddonIdentity.h"
#include "AppError.h"
#include "BusyFile.h"
#include "DebugLog.h"
#include "FilePaths.h"
#include "FileVersionsInfo.h"
#include "Language.h"
#include "MyCreateShortCut.h"
#include "MyRegistryIO.h"
#include "PathText.h"
#include "ProductSettings.h"
#include "ReplayRoots.h"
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
#include "StringRo.h"
#include "ZipArchive.h"
#include "ZipExtractPool.h"

namespace setup {

namespace {

bool g_Running = false;

// The fixed second record of the product key: the same key as the stored
// ProductRegistryKey, written with a single trailing backslash.
const Text kProductKeyRecord = u"DelRegKey;" ADDON_ID_PRODUCT_KEY_PATH "\\";

// Appended to every message of a run that was taken back.
const char16_t kUndoneNote[] = u"\n\nAlle \u00C4nderungen der Installation wurden r\u00FCckg\u00E4ngig gemacht.";

// What the entry loop learnt about the destination, so that an entry asks
// the file system only what its safety needs: the folders that exist
// (checked once, or made by the run), which of them the run made itself
// (nothing of anyone else's was in them), and the files the run put or saves
// there.
class DestinationFolders {
 public:
  // The folder exists afterwards, with its records when the run made it (the
  // rule of ForceDirectoriesLogged); asked about once per run.
  void Ensure(const Text& Folder, UninstallScript& Script) {
    if (known_.count(Folder) != 0) return;
    if (FolderExists(Folder)) {
      known_.insert(Folder);
      return;
    }
    if (ForceDirectoriesLogged(Folder, &Script)) {
      known_.insert(Folder);
      made_.insert(Folder);
    }
  }
  bool Known(const Text& Folder) const { return known_.count(Folder) != 0; }

  // Whether a file may already be at Target in Folder, as a name of any
  // letter case: false only for a folder that the run made and a name that
  // it has not used there yet. Either way the name counts as used from now.
  bool MayHoldFile(const Text& Folder, const Text& Target) {
    const bool used = !claimed_.insert(UpperCaseText(Target)).second;
    return used || made_.count(Folder) == 0;
  }
  // A file the run puts at Path by other means (a saved original).
  void Claim(const Text& Path) { claimed_.insert(UpperCaseText(Path)); }
  // Whether the run has used the name at Path (in any letter case) already.
  bool Used(const Text& Path) const { return claimed_.count(UpperCaseText(Path)) != 0; }

 private:
  std::unordered_set<Text> known_;
  std::unordered_set<Text> made_;
  std::unordered_set<Text> claimed_;
};

// Moves a file that an entry would replace into the uninstall folder, where
// the uninstaller finds it again ("Move;" record). The record reaches the
// journal before the file moves. Returns the reason when it cannot be saved.
bool SaveOriginal(const Text& TargetPath, const Text& SaveFolder, const Text& FilePart, UninstallScript& Script,
                  DestinationFolders& Folders, const BusyFileDecision& Busy, Text& Failure) {
  const Text savedPath = SaveFolder + FilePart;
  Folders.Ensure(SaveFolder, Script);
  Folders.Claim(savedPath);
  Script.AppendMove(TargetPath, savedPath);
  // A file that the game holds open cannot be saved until the game lets go.
  const uint32_t code = RetryWhileBusy(TargetPath, [&]() -> uint32_t {
    if (MoveFileExW(W(TargetPath), W(savedPath), MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED)) return 0;
    return GetLastError();
  }, Busy);
  if (code == 0) return true;
  DebugLog(3, 0, Fmt(u"RunInstallation: Sichern fehlgeschlagen [%s, Error=%u]", TargetPath,
                     static_cast<unsigned long long>(code)));
  Failure = Fmt(u"Die vorhandene Datei\n%s\nkann nicht gesichert werden. %s", TargetPath, ErrorCodeText(code, true));
  return false;
}

// The entry loop. Every entry passes two steps on the run's own thread, both
// in entry order: it is prepared (its name judged, its folder made, the file
// it replaces saved, its records written: everything that comes before the
// extraction) and handed to the extraction workers; and, once the workers
// are done with it, it is put in place and counted. Preparation runs ahead of
// placement by a bounded number of entries, so the workers always have work.
// The records come in the same order as when one entry is done after the
// other; a failure, an exception or a cancel is acted on when placement
// reaches its entry, and whatever was prepared beyond it is taken back by the
// undo like everything else of the run.
class EntryLoop {
 public:
  EntryLoop(const TInstallJob& Job, ZipArchive& Archive, UninstallScript& Script, TInstallView& View,
            PlacedFileSizes& Placed)
      : job_(Job),
        archive_(Archive),
        script_(Script),
        view_(View),
        placed_(Placed),
        uninstallFolder_(Job.UninstallFolder()),
        pool_(Archive, ExtractionWorkerCount(Job.ExtractionWorkers)),
        ahead_(kEntriesAheadPerWorker * pool_.Workers()),
        busy_([&View](const Text& Path, const Text& Holders) { return View.RetryBusyFile(Path, Holders); }) {}

  // Returns false once an entry failed, with the reason in Failure.
  bool Run(Text& Failure) {
    const size_t count = archive_.Count();
    for (size_t i = 0; i < count; ++i) {
      PrepareAhead(count);
      Prepared entry = std::move(prepared_.front());
      prepared_.pop_front();
      const Outcome outcome = Place(i, entry, Failure);
      if (outcome == Outcome::Failed) return false;
      if (outcome == Outcome::Cancelled) break;
    }
    return true;
  }

 private:
  static constexpr size_t kEntriesAheadPerWorker = 32;

  enum class Outcome { Placed, Failed, Cancelled };

  struct Prepared {
    Text Name;        // the entry's name with Windows separators
    Text TargetPath;
    Text EntryFolder;
    Text Pending;     // the target in the workers' hands (folded); empty: none
    EntryNameVerdict Refusal;
    Text Failure;     // the original could not be saved
    std::exception_ptr Raised;
    bool Stops() const { return !Refusal.Ok() || !Failure.empty() || Raised; }
  };

  // Prepares entries up to the bound, stopping at one that ends the run, and
  // before one that must wait for every entry before it to be in place:
  // one whose name the run has used already (it replaces the run's own file,
  // which it must find there and save, and which must not be saved before a
  // failure of an earlier entry would end the run), and one with a file of
  // the run still with the workers where its folders go.
  void PrepareAhead(size_t Count) {
    while (next_ < Count && !stopped_ && prepared_.size() < ahead_) {
      const Text name = ZipWindowsName(archive_.Entry(next_).Name);
      if (!prepared_.empty() && WaitsForEarlierEntries(name)) break;
      prepared_.push_back(Prepare(next_, name));
      stopped_ = prepared_.back().Stops();
      ++next_;
    }
  }

  bool WaitsForEarlierEntries(const Text& Name) const {
    if (folders_.Used(job_.Destination + Name)) return true;
    if (pending_.empty()) return false;
    const Text folded = UpperCaseText(job_.Destination + Name);
    const size_t base = job_.Destination.size();
    for (size_t cut = folded.find(u'\\', base); cut != Text::npos; cut = folded.find(u'\\', cut + 1)) {
      if (pending_.count(folded.substr(0, cut)) != 0) return true;
    }
    return false;
  }

  Prepared Prepare(size_t Index, const Text& Name) {
    const ZipEntry& entry = archive_.Entry(Index);
    const Text& destination = job_.Destination;
    Prepared p;
    p.Name = Name;
    const Text folderPart = FolderPart(Name);
    const Text filePart = LastSegment(Name);
    p.EntryFolder = destination + folderPart;
    p.TargetPath = p.EntryFolder + filePart;

    // Nothing is created or recorded for a refused name: a "Delete;" record
    // of a path outside the destination would let the uninstaller delete a
    // file that the add-on never put there.
    p.Refusal = JudgeEntryName(entry.Name, destination);
    if (!p.Refusal.Ok()) return p;
    // Whether nothing is at the target once its record is written: then the
    // workers write the file there directly. Only a file of the earlier
    // installation stays where it is until its successor is complete.
    bool targetIsFree = false;
    try {
      folders_.Ensure(p.EntryFolder, script_);
      // A file of the earlier installation is the add-on's own: its record
      // stands, and what that record saved stays the original.
      if (!script_.EarlierRecordOwns(p.TargetPath)) {
        if (!filePart.empty() && folders_.MayHoldFile(p.EntryFolder, p.TargetPath) && FileExists(p.TargetPath)) {
          if (!SaveOriginal(p.TargetPath, uninstallFolder_ + folderPart, filePart, script_, folders_, busy_,
                            p.Failure)) {
            return p;
          }
        } else {
          script_.AppendDelete(p.TargetPath);
        }
        targetIsFree = true;
      } else if (!filePart.empty()) {
        folders_.Claim(p.TargetPath);
      }
    } catch (...) {
      p.Raised = std::current_exception();
      return p;
    }
    if (!entry.IsFolder) {
      p.Pending = UpperCaseText(p.TargetPath);
      ++pending_[p.Pending];
      pool_.Submit(Index, p.TargetPath, targetIsFree);
    }
    return p;
  }

  Outcome Place(size_t Index, const Prepared& Entry, Text& Failure) {
    if (Entry.Raised) std::rethrow_exception(Entry.Raised);
    if (!Entry.Refusal.Ok()) {
      DebugLog(3, 0, Fmt(u"RunInstallation: Archiveintrag abgewiesen [%s]", EntryNameForMessage(Entry.Name)));
      // A line break in the name must not open a record of its own.
      script_.AppendZipError(Entry.Refusal.SystemError, WithVisibleControls(Entry.TargetPath));
      Failure = Fmt(u"Ungültiger Eintrag in der Datendatei:\n%s\n%s.", EntryNameForMessage(Entry.Name),
                    Entry.Refusal.Reason);
      return Outcome::Failed;
    }
    if (!Entry.Failure.empty()) {
      Failure = Entry.Failure;
      return Outcome::Failed;
    }

    ZipResult result;
    if (!Entry.Pending.empty()) {
      ZipStagedEntry staged = pool_.TakeNext();
      if (--pending_[Entry.Pending] == 0) pending_.erase(Entry.Pending);
      RetryWhileBusy(Entry.TargetPath, [&]() -> uint32_t {
        result = staged.Place();
        return result.Ok() ? 0 : GetLastError();
      }, busy_);
      if (result.Ok()) placed_[Entry.Pending] = archive_.Entry(Index).Size;
    } else if (!folders_.Known(Entry.EntryFolder)) {
      // A folder entry whose folder could not be made: the archive layer
      // says why.
      result = archive_.Extract(Index, Entry.EntryFolder);
    }
    if (!result.Ok()) {
      const uint32_t code = GetLastError();
      DebugLog(3, 0, Fmt(u"RunInstallation: Entpacken fehlgeschlagen [%s, Error=%u]", Entry.TargetPath,
                         static_cast<unsigned long long>(code)));
      script_.AppendZipError(code, Entry.TargetPath);
      Failure = result.Message;
      return Outcome::Failed;
    }
    LogStep(u"Entpackt: " + Entry.TargetPath);

    view_.SetProgress(ProgressPercent(Index, archive_.Count()));
    view_.ProcessMessages();
    // A cancel ends the loop; the later steps notice it at their checks.
    // The entries still with the workers are given up with their temporary
    // files (the pool's end), and the undo takes back what was prepared.
    return view_.CancelRequested() ? Outcome::Cancelled : Outcome::Placed;
  }

  const TInstallJob& job_;
  ZipArchive& archive_;
  UninstallScript& script_;
  TInstallView& view_;
  PlacedFileSizes& placed_;
  const Text uninstallFolder_;
  DestinationFolders folders_;
  std::deque<Prepared> prepared_;
  std::unordered_map<Text, int> pending_;
  size_t next_ = 0;
  bool stopped_ = false;
  ZipExtractPool pool_;
  const size_t ahead_;  // entries prepared and not yet placed, at most
  const BusyFileDecision busy_;
};

bool ExtractEntries(const TInstallJob& Job, ZipArchive& Archive, UninstallScript& Script, TInstallView& View,
                    PlacedFileSizes& Placed, Text& Failure) {
  EntryLoop loop(Job, Archive, Script, View, Placed);
  return loop.Run(Failure);
}

// Record first, for every change of the later steps: Record reaches the
// journal before Change touches the machine, so that a run killed in
// between leaves a record of it; it joins the script (and so uninstall.dat)
// once the change was made, or in any case with AlwaysRecorded (steps whose
// record the script has always kept, made or not). Returns what Change
// returned.
bool RecordedChange(UninstallScript& Script, const Text& Record, const std::function<bool()>& Change,
                    bool AlwaysRecorded = false) {
  Script.Announce(Record);
  const bool made = Change();
  if (made || AlwaysRecorded) Script.Append(Record);
  return made;
}

// Step 10.3: the product's own registry value and its records.
void RegisterProduct(const TInstallJob& Job, UninstallScript& Script) {
  // The publisher's key holds the products of every add-on of the
  // publisher; it goes with this one only when this run created it (and
  // then only once it is empty).
  const bool vendorKeyExisted = RegKeyExists(AddonIdentity::VendorKeyPath);
  // The keys are made with the value: their records go to the journal
  // first (the undo of a killed run removes keys after their values).
  Script.Announce(JoinRecord(kKeyDelRegKey, {Job.Product.ProductRegistryKey}));
  if (!vendorKeyExisted) Script.Announce(JoinRecord(kKeyDelRegKey, {WithSeparator(AddonIdentity::VendorKeyPath)}));
  RecordedChange(Script, JoinRecord(kKeyDelRegValue, {WithSeparator(Job.Product.ProductRegistryKey) + u"InstallPath"}),
                 [&] { return WriteRegString(Job.Product.ProductRegistryKey, u"InstallPath", Job.Destination); });
  Script.AppendDelRegKey(Job.Product.ProductRegistryKey);
  Script.Append(kProductKeyRecord);
  if (!vendorKeyExisted && RegKeyExists(AddonIdentity::VendorKeyPath))
    Script.AppendDelRegKey(WithSeparator(AddonIdentity::VendorKeyPath));
}

// The steps that follow the archive; false when the run ends early, with
// the reason in Failure.
bool RunLaterSteps(const TInstallJob& Job, UninstallScript& Script, TInstallView& View, const PlacedFileSizes& Placed,
                   Text& Failure) {
  const Text cancelled = u"Die Installation wurde abgebrochen.";
  View.SetStepText(u"Installiere Uninstaller ... ");
  if (View.CancelRequested()) {
    Failure = cancelled;
    return false;
  }
  if (!InstallUninstaller(Job, Script, View, &Failure, Placed)) return false;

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
// The run knows the sizes of the files it placed; only the others are read.
uint32_t InstalledKiB(const std::vector<Text>& Lines, const PlacedFileSizes& Placed) {
  uint64_t bytes = 0;
  for (const Text& line : Lines) {
    const ScriptRecord record = ParseRecord(line);
    if (record.Kind != RecordKind::Delete && record.Kind != RecordKind::Move && record.Kind != RecordKind::RenDel)
      continue;
    const auto known = Placed.find(UpperCaseText(record.Field1));
    if (known != Placed.end()) {
      bytes += known->second;
      continue;
    }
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

bool InstallUninstaller(const TInstallJob& Job, UninstallScript& Script, TInstallView& View, Text* Failure,
                        const PlacedFileSizes& Placed) {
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

  DWORD copyError = ERROR_SUCCESS;
  const bool copied = RecordedChange(Script, JoinRecord(kKeyRenDel, {target}), [&] {
    if (CopyFileW(W(source), W(target), FALSE)) return true;
    copyError = GetLastError();
    return false;
  });
  if (!copied) {
    SetLastError(copyError);
    const Text reason = LastErrorText(true);
    Script.AppendErrorCopyUninstall(reason, target, source);
    if (Failure)
      *Failure = Fmt(u"Das Deinstallationsprogramm kann nicht nach\n%s\nkopiert werden. %s", target, reason);
    View.ProcessMessages();
    return false;
  }

  const Text key = UninstallEntryKey(Job.Product.UninstallFolderName);
  // The entry's key is made with its first value: its record goes to the
  // journal first (the undo of a killed run removes keys after values).
  Script.Announce(JoinRecord(kKeyDelRegKey, {key}));
  // Every value is recorded, written or not, as it always was.
  const auto text = [&](const Text& Name, const Text& Value) {
    RecordedChange(Script, JoinRecord(kKeyDelRegValue, {key + Name}), [&] { return WriteRegString(key, Name, Value); },
                   true);
  };
  const auto number = [&](const Text& Name, uint32_t Value) {
    RecordedChange(Script, JoinRecord(kKeyDelRegValue, {key + Name}), [&] { return WriteRegDword(key, Name, Value); },
                   true);
  };
  text(u"DisplayName", Job.Product.ProductTitle);
  text(u"UninstallString", u"\"" + target + u"\"");
  text(u"Publisher", Job.Product.PublisherText);
  text(u"QuietUninstallString", u"\"" + target + u"\" /SILENT /SUPPRESSMSGBOXES");
  // What the system's list of installed programs shows besides.
  text(u"DisplayVersion", AddonIdentity::Version);
  text(u"DisplayIcon", target);
  text(u"InstallLocation", Job.Destination);
  // Where the game folder leads now: the uninstaller, which runs elevated,
  // does nothing when the folder leads elsewhere by then (a link put in
  // its place).
  text(kGameFolderFinalValue, WithSeparator(FinalPathOf(Job.Destination)));
  text(u"InstallDate", InstallDateText());
  number(u"EstimatedSize", InstalledKiB(Script.Lines(), Placed));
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

Recovery RecoverInterruptedInstallation(const Text& UninstallFolderName) {
  const Text path = ScriptJournal::PathFor(UninstallFolderName);
  JournalContents journal = ScriptJournal::Read(path);
  Recovery result;
  if (journal.Kind == JournalContents::State::Missing) {
    // A key whose run was killed before its journal was made.
    ScriptJournal::Remove(path);
    return result;
  }
  // Line 0 names the run and its uninstall folder; every later line is one
  // of its records.
  static const Text kHead = u"Journal=";
  Text uninstallFolder;
  if (journal.Kind == JournalContents::State::Sealed) {
    if (journal.Lines[0].rfind(kHead, 0) == 0) uninstallFolder = journal.Lines[0].substr(kHead.size());
    if (JudgePathText(uninstallFolder) != Refusal::None || uninstallFolder.back() != u'\\' ||
        ParentFolder(uninstallFolder).empty()) {
      journal.Kind = JournalContents::State::Rejected;
      journal.Reason = u"Es nennt keinen Ordner einer Installation.";
    }
  }
  if (journal.Kind == JournalContents::State::Rejected) {
    const Text aside = ScriptJournal::SetAside(path);
    result.Kind = Recovery::Outcome::Refused;
    result.Message = Fmt(u"Das Protokoll einer unterbrochenen Installation wurde nicht ausgef\u00FChrt, weil es nicht "
                         u"von diesem Setup stammt oder ver\u00E4ndert wurde:\n%s\n%s",
                         path, journal.Reason);
    if (!aside.empty()) result.Message += u"\n" + Fmt(u"Es liegt jetzt unter \"%s\".", aside);
    DebugLog(3, 0, Fmt(u"Protokoll der unterbrochenen Installation abgewiesen [%s: %s]", path, journal.Reason));
    LogStep(u"Protokoll abgewiesen: " + path + u" (" + journal.Reason + u")");
    return result;
  }

  RecordJudge judge(InstallationRoots(uninstallFolder));
  std::vector<Text> refused;
  ReplayHooks hooks;
  hooks.Allowed = [&](const ScriptRecord& Record) {
    const Refusal verdict = judge.Judge(Record);
    if (verdict == Refusal::None) return true;
    if (verdict != Refusal::NoPath) {
      refused.push_back(RefusedRecordText(Record, verdict));
      LogStep(u"Eintrag des Protokolls abgewiesen: " + refused.back());
    }
    return false;
  };
  hooks.BeforeFolders = [&] { judge.ReleaseFolders(); };
  ReplayScriptLines(journal.Lines, 1, ReplayMode::Rollback, hooks);
  ScriptJournal::Remove(path);
  DebugLog(2, 0, Fmt(u"Unterbrochene Installation r\u00FCckg\u00E4ngig gemacht [%s]", path));
  result.Kind = Recovery::Outcome::TakenBack;
  if (!refused.empty()) result.Message = RefusedRecordsMessage(refused, u"des Protokolls");
  return result;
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

      NoteChangesBegun();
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
        PlacedFileSizes placed;
        complete = ExtractEntries(Job, archive, script, View, placed, failure) &&
                   RunLaterSteps(Job, script, View, placed, failure);
      }
      if (complete) {
        // The script file is no record of its own (the uninstaller removes
        // it with its folder), but a run killed from here on must take it
        // away too: the journal alone knows of it.
        script.Announce(JoinRecord(kKeyDelete, {uninstallFolder + u"uninstall.dat"}));
        journal.Flush();
        SaveScriptFile(script.Lines(), uninstallFolder + u"uninstall.dat");
        // The uninstaller replays the file only as it was written here: the
        // digest of the bytes that SaveScriptFile wrote, not of a second read.
        WriteRegString(UninstallEntryKey(Job.Product.UninstallFolderName), kScriptDigestValue,
                       Sha256Hex(EncodeScript(script.Lines(), AnsiCodePage())));
        journal.Discard();
        View.SetStepText(Text());
        View.SetProgress(100);
        CurrentPage = 0;
      } else {
        UndoRun(script, journal);
        undone = true;
      }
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
