#include "InstallRun.h"

#include <windows.h>

#include <algorithm>
#include <deque>
#include <exception>
#include <functional>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "AddonIdentity.h"
#include "system/AccessLists.h"
#include "text/AppError.h"
#include "system/BusyFile.h"
#include "system/BusyFile.win.h"
#include "system/DebugLog.h"
#include "system/File.h"
#include "system/FilePaths.h"
#include "system/FileVersionsInfo.h"
#include "language/Language.h"
#include "system/Shortcut.h"
#include "record/RecordedShortcut.win.h"
#include "system/Registry.h"
#include "text/PathText.h"
#include "EarlierVersion.h"
#include "ProductSettings.h"
#include "record/Ownership.h"
#include "record/ReplayRoots.h"
#include "record/ReplayRoots.win.h"
#include "text/Rounding.h"
#include "system/RunLog.h"
#include "text/ScopeGuard.h"
#include "record/ScriptDigest.h"
#include "system/DiskSteps.h"
#include "record/ScriptJournal.h"
#include "record/ScriptReplay.h"
#include "record/UninstallScript.h"
#include "RunFolders.h"
#include "system/WinHandle.h"
#include "system/SystemErrors.h"
#include "system/WindowsVersion.h"
#include "system/WindowsVersion.win.h"
#include "text/TextTools.h"
#include "archive/ZipArchive.h"
#include "archive/ZipExtractPool.h"
#include "text/Text.win.h"

namespace setup {

namespace {

bool g_Running = false;

// The fixed second record of the product key: the same key as the stored
// ProductRegistryKey, written with a single trailing backslash.
const Text kProductKeyRecord = u"DelRegKey;" ADDON_ID_PRODUCT_KEY_PATH "\\";

// Appended to every message of a run that was taken back.
const char16_t kUndoneNote[] = u"\n\nAlle \u00C4nderungen der Installation wurden r\u00FCckg\u00E4ngig gemacht.";

// The first lines of a message that says which changes a rollback could not
// take back (at most five of them named) and that the next start tries again.
Text IncompleteUndoMessage(const std::vector<Text>& Failed) {
  Text message = Fmt(u"%u \u00C4nderungen der Installation konnten nicht r\u00FCckg\u00E4ngig gemacht werden:",
                     static_cast<unsigned long long>(Failed.size()));
  for (size_t i = 0; i < Failed.size() && i < 5; ++i) message += u"\n" + Failed[i];
  if (Failed.size() > 5) message += u"\n...";
  message += u"\nDas Setup versucht es bei seinem n\u00E4chsten Start noch einmal.";
  return message;
}

bool IsFileAt(const Text& Path) {
  const DWORD attributes = GetFileAttributesW(W(Path));
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// Carries out the records of a rollback and notes those that did not take
// effect: a file of the run that is still there, a saved original that is
// still in the save folder. (A record may also fail because its change was
// never made: a file announced and never written, an original that never
// left its place; the machine is then as it was.)
struct UndoCheck {
  std::vector<Text> Failed;
  RecordFilter Allowed;
  // What the run put at its paths: a file that holds something else by now
  // (a killed run taken back at a later start, after the store's update)
  // stays.
  Fingerprints Recorded;

  ReplayHooks Hooks() {
    ReplayHooks hooks;
    hooks.Allowed = Allowed;
    hooks.Apply = [this](const ScriptRecord& Record) {
      std::vector<Text> kept;
      const bool done = ApplyOwnedRecord(Record, ReplayMode::Rollback, Recorded, &kept);
      for (const Text& path : kept) LogStep(ChangedSinceText(path));
      if (done) return true;
      const uint32_t code = GetLastError();
      Text left;
      if ((Record.Kind == RecordKind::Delete || Record.Kind == RecordKind::RenDel) && IsFileAt(Record.Field1))
        left = Record.Field1;
      else if (Record.Kind == RecordKind::Move && IsFileAt(Record.Field2))
        left = Record.Field1 + u" (gesichert als " + Record.Field2 + u")";
      if (left.empty()) return false;
      LogStep(Fmt(u"Nicht r\u00FCckg\u00E4ngig gemacht: %s (%s)", left, ErrorCodeText(code, true)));
      Failed.push_back(left);
      return false;
    };
    return hooks;
  }
};

// What the entry loop learnt about the destination, so that an entry asks
// the file system only what its safety needs: the folders that exist
// (checked once, or made by the run), which of them the run made itself
// (nothing of anyone else's was in them), and the files the run put or saves
// there.
class DestinationFolders {
 public:
  // Run: the run's folders, held open from the game folder down; without
  // them folders are taken by their paths.
  explicit DestinationFolders(RunFolders* Run = nullptr) : run_(Run) {}

  // The folder exists afterwards, with its records when the run made it (the
  // rule of ForceDirectoriesLogged); asked about once per run. Through the
  // run's folders, every folder on the way is checked and held (raises
  // AppError when one is a link or leads out of the game folder).
  void Ensure(const Text& Folder, UninstallScript& Script) {
    if (known_.count(Folder) != 0) return;
    if (run_ && run_->Active()) {
      bool made = false;
      if (!run_->Ensure(Folder, &Script, &made)) return;
      known_.insert(Folder);
      if (made) made_.insert(Folder);
      return;
    }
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
  RunFolders* run_;
  std::unordered_set<Text> known_;
  std::unordered_set<Text> made_;
  std::unordered_set<Text> claimed_;
};

// Whether anything (a file or a folder) is at Path already, or the run has
// claimed the name for a file of its own.
bool SaveNameTaken(const Text& Path, const DestinationFolders* Folders) {
  return (Folders && Folders->Used(Path)) || GetFileAttributesW(W(Path)) != INVALID_FILE_ATTRIBUTES;
}

// Where a saved original goes: FilePart in SaveFolder, or, when that name is
// taken (a save of an earlier run that nothing records any more, say), the
// first free "name (2).ext", "name (3).ext" ... beside it. Nothing in the
// save folder is ever replaced: it may be the only copy of a user's file.
Text FreeSavePath(const Text& SaveFolder, const Text& FilePart, const DestinationFolders& Folders) {
  Text candidate = SaveFolder + FilePart;
  const Text stem = WithoutExtension(FilePart);
  const Text extension = FilePart.substr(stem.size());
  for (unsigned long long n = 2; SaveNameTaken(candidate, &Folders); ++n) {
    candidate = SaveFolder + Fmt(u"%s (%u)%s", stem.empty() ? FilePart : stem, n, stem.empty() ? Text() : extension);
  }
  return candidate;
}

Text FreeSavePath(const Text& SaveFolder, const Text& FilePart) {
  static const DestinationFolders kNone;
  return FreeSavePath(SaveFolder, FilePart, kNone);
}

// Moves a file that an entry would replace into the uninstall folder, where
// the uninstaller finds it again ("Move;" record, naming the place it went
// to). The record reaches the journal before the file moves. Returns the
// reason when it cannot be saved.
bool SaveOriginal(const Text& TargetPath, const Text& SaveFolder, const Text& FilePart, UninstallScript& Script,
                  DestinationFolders& Folders, const BusyFileDecision& Busy, Text& Failure) {
  Folders.Ensure(SaveFolder, Script);
  const Text savedPath = FreeSavePath(SaveFolder, FilePart, Folders);
  if (savedPath != SaveFolder + FilePart) LogStep(u"Sicherungsname belegt, gesichert als: " + savedPath);
  Folders.Claim(savedPath);
  Script.AppendMove(TargetPath, savedPath);
  // A file that the game holds open cannot be saved until the game lets go.
  const uint32_t code = RetryWhileBusy(TargetPath, [&]() -> uint32_t {
    NoteDiskStep(DiskStep::Move, TargetPath);
    if (MoveFileExW(W(TargetPath), W(savedPath), MOVEFILE_COPY_ALLOWED)) return 0;
    return GetLastError();
  }, Busy);
  if (code == 0) {
    // A moved file keeps its own list: the saved original gets the save
    // folder's, so that only administrators can change it. Its attributes
    // stay as they were (a system that keeps lists as mode bits, as Wine
    // does, would make a read-only original writable).
    const DWORD attributes = GetFileAttributesW(W(savedPath));
    if (!ApplyAccessList(savedPath, AccessList::AdminsChangeUsersRead))
      LogStep(u"Zugriffsrechte der Sicherung nicht gesetzt: " + savedPath + u" " + LastErrorText(true));
    if (attributes != INVALID_FILE_ATTRIBUTES && GetFileAttributesW(W(savedPath)) != attributes)
      SetFileAttributesW(W(savedPath), attributes);
    // What was saved, so that nothing else is ever put back in its name.
    if (const std::optional<Fingerprint> saved = FingerprintOfFile(savedPath))
      Script.Append(ContentRecord(savedPath, *saved));
    return true;
  }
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
            PlacedFileSizes& Placed, std::vector<Text>& KeptEarlier, RunFolders& Folders)
      : job_(Job),
        archive_(Archive),
        script_(Script),
        view_(View),
        placed_(Placed),
        keptEarlier_(KeptEarlier),
        uninstallFolder_(Job.UninstallFolder()),
        folders_(&Folders),
        pool_(Archive, ExtractionWorkerCount(Archive, Job.ExtractionWorkers)),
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
    bool ReplacesEarlier = false;  // the target is a file of the earlier installation
    std::exception_ptr Raised;
    bool Stops() const { return !Refusal.Ok() || !Failure.empty() || Raised; }
  };

  // Prepares entries up to the bound, stopping at one that ends the run, and
  // before one that must wait for every entry before it to be in place:
  // one whose name the run has used already (it replaces the run's own file,
  // which must be in place first), and one with a file of the run still with
  // the workers where its folders go.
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
      // A file of the earlier installation, or one that an earlier entry of
      // this run put there (the same name in another letter case), is the
      // add-on's own: its record stands, and what that record saved stays
      // the original.
      const bool runsOwn = !filePart.empty() && runFiles_.count(UpperCaseText(p.TargetPath)) != 0;
      if (!filePart.empty()) runFiles_.insert(UpperCaseText(p.TargetPath));
      // A file of the earlier installation that no longer holds what that
      // installation put there (the store's update or "verify" put the
      // game's file back, the user changed it) is the game's now: it is
      // saved as an original like any other.
      const bool earlierOwns = !runsOwn && script_.EarlierRecordOwns(p.TargetPath);
      const bool earlierChanged = earlierOwns && !filePart.empty() &&
                                  OwnershipOf(p.TargetPath, earlierContent_) == Ownership::ChangedSince;
      if (earlierChanged) LogStep(u"Seit der fr\u00FCheren Installation ver\u00E4ndert, gesichert: " + p.TargetPath);
      if (!runsOwn && (!earlierOwns || earlierChanged)) {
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
        p.ReplacesEarlier = !runsOwn;
      }
      // What the entry puts there, as the archive's directory says.
      if (!entry.IsFolder && entry.HasCrc) script_.Append(ContentRecord(p.TargetPath, {entry.Size, entry.Crc}));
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
      if (Entry.ReplacesEarlier && !KeepEarlierVersion(Entry.TargetPath, Failure)) return Outcome::Failed;
      RetryWhileBusy(Entry.TargetPath, [&]() -> uint32_t {
        result = staged.Place();
        return result.Ok() ? 0 : GetLastError();
      }, busy_);
      if (result.Ok()) {
        placed_[Entry.Pending] = archive_.Entry(Index).Size;
        // An entry whose directory holds no CRC: what was written.
        if (!archive_.Entry(Index).HasCrc) {
          if (const std::optional<Fingerprint> placed = FingerprintOfFile(Entry.TargetPath))
            script_.Append(ContentRecord(Entry.TargetPath, *placed));
        }
      }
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

  // The earlier installation's file at Target moves aside into the
  // uninstall folder before its successor takes its place, so that a run
  // that is taken back can put it back. Its record reaches the journal (a
  // killed run puts it back too) and the run's list of them, never
  // uninstall.dat: a complete run deletes the kept file.
  bool KeepEarlierVersion(const Text& Target, Text& Failure) {
    if (GetFileAttributesW(W(Target)) == INVALID_FILE_ATTRIBUTES) return true;
    const Text kept = FreeSavePath(uninstallFolder_, LastSegment(Target) + u".vorher", folders_);
    folders_.Claim(kept);
    const Text record = JoinRecord(kKeyMove, {Target, kept});
    script_.Announce(record);
    keptEarlier_.push_back(record);
    const uint32_t code = RetryWhileBusy(Target, [&]() -> uint32_t {
      NoteDiskStep(DiskStep::Move, Target);
      return MoveFileExW(W(Target), W(kept), MOVEFILE_COPY_ALLOWED) ? 0 : GetLastError();
    }, busy_);
    if (code == 0) return true;
    DebugLog(3, 0, Fmt(u"RunInstallation: Datei der fr\u00FCheren Installation nicht ersetzbar [%s, Error=%u]", Target,
                       static_cast<unsigned long long>(code)));
    Failure = Fmt(u"Die Datei der fr\u00FCheren Installation\n%s\nkann nicht ersetzt werden. %s", Target,
                  ErrorCodeText(code, true));
    return false;
  }

  const TInstallJob& job_;
  ZipArchive& archive_;
  UninstallScript& script_;
  TInstallView& view_;
  PlacedFileSizes& placed_;
  std::vector<Text>& keptEarlier_;
  const Text uninstallFolder_;
  // What the earlier installation (whose record this run continues) put at
  // each path.
  const Fingerprints earlierContent_{script_.Lines()};
  DestinationFolders folders_;
  std::deque<Prepared> prepared_;
  std::unordered_map<Text, int> pending_;
  std::unordered_set<Text> runFiles_;  // the entries' target files, upper-cased
  size_t next_ = 0;
  bool stopped_ = false;
  ZipExtractPool pool_;
  const size_t ahead_;  // entries prepared and not yet placed, at most
  const BusyFileDecision busy_;
};

// KeptEarlier receives a "Move;" record for every file of the earlier
// installation that the entries moved aside before replacing it.
bool ExtractEntries(const TInstallJob& Job, ZipArchive& Archive, UninstallScript& Script, TInstallView& View,
                    PlacedFileSizes& Placed, std::vector<Text>& KeptEarlier, RunFolders& Folders, Text& Failure) {
  EntryLoop loop(Job, Archive, Script, View, Placed, KeptEarlier, Folders);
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

// The product's own registry key with its install path, and its records.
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
                   std::vector<Text>& KeptEarlier, Text& Failure) {
  const Text cancelled = u"Die Installation wurde abgebrochen.";
  View.SetStepText(u"Installiere Uninstaller ... ");
  if (View.CancelRequested()) {
    Failure = cancelled;
    return false;
  }
  if (!InstallUninstaller(Job, Script, View, &Failure, Placed, &KeptEarlier)) return false;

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

void ShowOutcome(TInstallView& View, bool Complete) {
  if (Complete) {
    View.SetResultLine(GetLangText(905, u"Installation erfolgreich fertig gestellt."), ResultColourSuccess);
    View.SetForwardButton(true, GetLangText(907, u"&Schließen"));
    View.SetCancelEnabled(false);
  } else {
    View.SetResultLine(GetLangText(906, u"Fehler während der Installation."), ResultColourFailure);
  }
}

}  // namespace

DestinationCheck CheckDestination(const Text& Raw) {
  DestinationCheck check;
  const auto refuse = [&](const Text& Reason) {
    check.Folder.clear();
    check.Problem = Fmt(u"Der Zielordner kann nicht verwendet werden:\n%s\n%s.", Raw, Reason);
    return check;
  };
  Text text = Raw;
  if (text.find(u'%') != Text::npos) {
    std::vector<wchar_t> buffer(32768, L'\0');
    const DWORD length = ExpandEnvironmentStringsW(W(text), buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0 || length > buffer.size()) return refuse(u"Seine Umgebungsvariablen lassen sich nicht einsetzen");
    text = FromW(buffer.data());
    if (text.find(u'%') != Text::npos) return refuse(u"Er nennt eine Umgebungsvariable, die nicht gesetzt ist");
  }
  for (char16_t& c : text) {
    if (c == u'/') c = u'\\';
  }
  while (!text.empty() && text.front() == u' ') text.erase(0, 1);
  if (text.size() < 3 || !((text[0] >= u'A' && text[0] <= u'Z') || (text[0] >= u'a' && text[0] <= u'z')) ||
      text[1] != u':' || text[2] != u'\\')
    return refuse(u"Er ist kein vollst\u00E4ndiger Pfad mit Laufwerk");
  std::vector<Text> segments;
  size_t start = 3;
  while (start <= text.size()) {
    size_t end = text.find(u'\\', start);
    if (end == Text::npos) end = text.size();
    Text segment = text.substr(start, end - start);
    start = end + 1;
    if (segment.empty() || segment == u".") continue;
    if (segment == u"..") {
      if (segments.empty()) return refuse(u"Er f\u00FChrt \u00FCber sein Laufwerk hinaus");
      segments.pop_back();
      continue;
    }
    // Windows reads "Spiel. " as "Spiel".
    while (!segment.empty() && (segment.back() == u'.' || segment.back() == u' ')) segment.pop_back();
    if (segment.empty()) return refuse(u"Ein Ordnername besteht nur aus Punkten oder Leerzeichen");
    segments.push_back(segment);
  }
  Text folder = text.substr(0, 3);
  for (const Text& segment : segments) folder += segment + u"\\";
  if (const Refusal verdict = JudgePathText(folder); verdict != Refusal::None) return refuse(RefusalText(verdict));
  if (WithSeparator(SystemFullPath(folder)) != folder || !FitsPathLimits(folder, true))
    return refuse(u"Windows liest ihn anders, als er geschrieben ist");
  check.Folder = folder;
  if (folder != WithSeparator(Raw)) LogStep(Fmt(u"Zielordner bereinigt: %s -> %s", Raw, folder));
  return check;
}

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

namespace {

// The uninstaller's copy where no earlier installation's is (or one that no
// record of this add-on knows): recorded first, then copied.
bool InstallFreshUninstaller(const Text& Target, const Text& Source, const Text& Record, UninstallScript& Script,
                             DWORD& CopyError) {
  if (FileExists(Target)) {
    // An earlier installation's uninstaller: out of the way under a name of
    // its own first, so that a copy still held open elsewhere cannot block
    // the fresh one.
    const Text renamed = Target + u".ren";
    MoveFileW(W(Target), W(renamed));
    DeleteFileW(W(renamed));
  }

  return RecordedChange(Script, Record, [&] {
    if (CopyFileW(W(Source), W(Target), FALSE)) return true;
    CopyError = GetLastError();
    return false;
  });
}

// Registers the uninstaller at Target with Windows: the uninstall entry and
// its records.
bool RegisterUninstaller(const TInstallJob& Job, const Text& Target, UninstallScript& Script, TInstallView& View,
                         const PlacedFileSizes& Placed) {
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
  text(u"UninstallString", u"\"" + Target + u"\"");
  text(u"Publisher", Job.Product.PublisherText);
  text(u"QuietUninstallString", u"\"" + Target + u"\" /SILENT /SUPPRESSMSGBOXES");
  // What the system's list of installed programs shows besides.
  text(u"DisplayVersion", AddonIdentity::Version);
  text(u"DisplayIcon", Target);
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

}  // namespace

bool InstallUninstaller(const TInstallJob& Job, UninstallScript& Script, TInstallView& View, Text* Failure,
                        const PlacedFileSizes& Placed, std::vector<Text>* KeptEarlier) {
  const Text target = WithSeparator(WithSeparator(Job.Destination) + Job.Product.UninstallFolderName) + u"uninstall.exe";
  const Text source = Job.SetupFolder + u"uninstall.exe";
  const Text record = JoinRecord(kKeyRenDel, {target});

  DWORD copyError = ERROR_SUCCESS;
  bool copied = false;
  if (KeptEarlier && FileExists(target) && Script.EarlierRecordHolds(record)) {
    // The earlier installation's uninstaller, which its record removes: it
    // moves aside (a copy still held open elsewhere cannot block the fresh
    // one) and comes back when the run is taken back.
    // What an earlier run left under the name that its removal uses goes.
    DeleteFileW(W(target + u".ren"));
    const Text kept = FreeSavePath(FolderPart(target), u"uninstall.exe.vorher");
    const Text keep = JoinRecord(kKeyMove, {target, kept});
    Script.Announce(keep);
    KeptEarlier->push_back(keep);
    NoteDiskStep(DiskStep::Move, target);
    if (MoveFileExW(W(target), W(kept), MOVEFILE_COPY_ALLOWED)) {
      copied = CopyFileW(W(source), W(target), TRUE) != FALSE;
    }
    if (!copied) copyError = GetLastError();
  } else {
    copied = InstallFreshUninstaller(target, source, record, Script, copyError);
  }
  if (!copied) {
    SetLastError(copyError);
    const Text reason = LastErrorText(true);
    Script.AppendErrorCopyUninstall(reason, target, source);
    if (Failure)
      *Failure = Fmt(u"Das Deinstallationsprogramm kann nicht nach\n%s\nkopiert werden. %s", target, reason);
    View.ProcessMessages();
    return false;
  }
  return RegisterUninstaller(Job, target, Script, View, Placed);
}

namespace {

// The manual's shortcut in the start-menu group folder.
bool CreateManualShortcut(const TInstallJob& Job, const Text& Folder, const Text& FileName, const Text& LinkName,
                          UninstallScript& Script, TInstallView& View) {
  const Text target = WithSeparator(Folder) + FileName;
  if (!FileName.empty() && FileExists(target)) {
    Text linkPath;
    // The windows stay responsive between the shell's calls.
    CreateShortcutLogged(target, LinkName, LinkInFolder, Job.Product.StartMenuGroupFolder, Text(), Text(), Text(),
                         Script, linkPath, [&View] { View.ProcessMessages(); });
  } else {
    Script.AppendCreateError(GetLastError(), target);
  }
  return true;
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

// Takes back every change the run recorded, last folder first, and puts the
// earlier installation's files that the run moved aside back. Each record is
// judged as the recovery at the next start judges a journal's (RecordJudge
// over the roots of the uninstall folder, and the run's start-menu group),
// with the game folder's final path as the run opened it: a record that a
// link planted since would lead out of the add-on's folders is not carried
// out, and counts as not taken back. The run's folders are let go before the
// folders are removed. The journal goes only when everything was taken back;
// otherwise it stays for the next start, and the paths that are not yet as
// they were come back. Never raises: the run's own error is the one to
// report.
std::vector<Text> UndoRun(const UninstallScript& Script, const std::vector<Text>& KeptEarlier, ScriptJournal& Journal,
                          RunFolders& Folders, const Text& StartMenuGroupFolder) {
  UndoCheck check;
  std::vector<Text> refused;
  try {
    OwnedRoots roots = InstallationRoots(Folders.UninstallFolder());
    const Text group = WithSeparator(StartMenuGroupFolder);
    if (!StartMenuGroupFolder.empty() &&
        std::none_of(roots.Folders.begin(), roots.Folders.end(),
                     [&](const Text& Root) { return UpperCaseText(WithSeparator(Root)) == UpperCaseText(group); }))
      roots.Folders.push_back(group);
    RecordJudge judge(roots);
    if (Folders.Active()) judge.PinRootFinalPath(roots.Folders.front(), Folders.GameFinalPath());
    check.Allowed = [&](const ScriptRecord& Record) {
      const Refusal verdict = judge.Judge(Record);
      if (verdict == Refusal::None) return true;
      if (verdict != Refusal::NoPath) {
        refused.push_back(RefusedRecordText(Record, verdict));
        LogStep(u"Nicht r\u00FCckg\u00E4ngig gemacht, abgewiesen: " + refused.back());
      }
      return false;
    };
    ReplayHooks hooks = check.Hooks();
    hooks.BeforeFolders = [&] {
      judge.ReleaseFolders();
      Folders.Release();
    };
    // The earlier installation's files come back once the run's own are gone.
    std::vector<Text> lines = Script.AddedLines();
    lines.insert(lines.end(), KeptEarlier.begin(), KeptEarlier.end());
    check.Recorded = Fingerprints(lines);
    ReplayScriptLines(lines, 0, ReplayMode::Rollback, hooks);
  } catch (const std::exception& e) {
    DebugLog(3, 0, Fmt(u"RunInstallation: R\u00FCckg\u00E4ngig machen unvollst\u00E4ndig [%s]", TextFromUtf8(e.what())));
    check.Failed.push_back(TextFromUtf8(e.what()));
  }
  Folders.Release();
  check.Failed.insert(check.Failed.end(), refused.begin(), refused.end());
  if (!check.Failed.empty()) {
    LogStep(u"Protokoll bleibt f\u00FCr den n\u00E4chsten Start: " + Journal.Path());
    Journal.Release();
    return check.Failed;
  }
  try {
    if (!Journal.Discard()) LogStep(u"Protokoll kann nicht gel\u00F6scht werden: " + Journal.Path());
  } catch (const std::exception& e) {
    DebugLog(3, 0, Fmt(u"RunInstallation: Protokoll nicht verworfen [%s]", TextFromUtf8(e.what())));
  }
  return {};
}

// What a message adds after a run was taken back: that nothing of it stayed,
// or which changes could not be taken back yet.
Text UndoNote(const std::vector<Text>& Failed) {
  if (Failed.empty()) return kUndoneNote;
  return u"\n\n" + IncompleteUndoMessage(Failed);
}

// Deletes the files that a finished run had moved aside of the earlier
// installation: the "Move;" records of its journal that its uninstall.dat
// does not hold, judged against the run's roots like every record.
void RemoveEarlierVersionsKept(const std::vector<Text>& JournalLines, const Text& UninstallFolder) {
  const std::vector<Text> script = LoadScriptFile(UninstallFolder + u"uninstall.dat");
  const std::unordered_set<Text> recorded(script.begin(), script.end());
  RecordJudge judge(InstallationRoots(UninstallFolder));
  for (size_t i = 1; i < JournalLines.size(); ++i) {
    const ScriptRecord record = ParseRecord(JournalLines[i]);
    if (record.Kind != RecordKind::Move || recorded.count(JournalLines[i]) != 0) continue;
    if (judge.Judge(record) != Refusal::None || !IsFileAt(record.Field2)) continue;
    SetFileAttributesW(W(record.Field2), FILE_ATTRIBUTE_NORMAL);
    if (!DeleteFileW(W(record.Field2)))
      LogStep(u"Vorige Fassung nicht gel\u00F6scht: " + record.Field2 + u" (" + LastErrorText(true) + u")");
  }
  judge.ReleaseFolders();
}

// The journal's last line once the run has written uninstall.dat: the
// file's digest, which the run then stores in the uninstall entry.
const Text kFinishedHead = u"Fertig=";

// Whether the journal's run is complete: its last line names the digest of
// the uninstall.dat it wrote, and both that file and the digest value of the
// uninstall entry are in place and match it.
bool RunFinished(const std::vector<Text>& Lines, const Text& UninstallFolder, const Text& UninstallFolderName) {
  if (Lines.size() < 2 || Lines.back().rfind(kFinishedHead, 0) != 0) return false;
  const Text digest = Lines.back().substr(kFinishedHead.size());
  if (digest.empty()) return false;
  return FileSha256Hex(UninstallFolder + u"uninstall.dat") == digest &&
         ReadRegStringNoThrow(UninstallEntryKey(UninstallFolderName), kScriptDigestValue) == digest;
}

// Whether two paths name the same folder: the same text in any letter case,
// or the same folder on the same volume however the path reaches it (a short
// name, a path through a link).
bool SameFolder(const Text& A, const Text& B) {
  if (UpperCaseText(WithoutSeparator(A)) == UpperCaseText(WithoutSeparator(B))) return true;
  const auto open = [](const Text& Path) {
    return win::UniqueHandle(CreateFileW(W(WithoutSeparator(Path)), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  };
  const win::UniqueHandle a = open(A), b = open(B);
  if (!a || !b) return false;
  BY_HANDLE_FILE_INFORMATION infoA{}, infoB{};
  if (GetFileInformationByHandle(a.Get(), &infoA) && GetFileInformationByHandle(b.Get(), &infoB) &&
      (infoA.nFileIndexHigh != 0 || infoA.nFileIndexLow != 0) && infoA.dwVolumeSerialNumber == infoB.dwVolumeSerialNumber &&
      infoA.nFileIndexHigh == infoB.nFileIndexHigh && infoA.nFileIndexLow == infoB.nFileIndexLow)
    return true;
  const auto final = [](const win::UniqueHandle& Handle) {
    std::vector<wchar_t> buffer(32768, L'\0');
    const DWORD length = GetFinalPathNameByHandleW(Handle.Get(), buffer.data(), static_cast<DWORD>(buffer.size()), 0);
    return (length == 0 || length >= buffer.size()) ? Text() : UpperCaseText(FromW(buffer.data(), length));
  };
  const Text finalA = final(a);
  return !finalA.empty() && finalA == final(b);
}

// The destination as the earlier installation in the same folder recorded
// it, when it spelt the same folder differently; Destination otherwise. The
// run then continues that record in the earlier spelling, so that it finds
// the earlier files as the add-on's own instead of saving them as
// originals.
Text EarlierSpelling(const Text& ScriptPath, const Text& Destination, const Text& UninstallFolderName) {
  if (!ScriptFileExists(ScriptPath)) return Destination;
  std::vector<Text> lines;
  try {
    lines = LoadScriptFile(ScriptPath);
  } catch (const std::exception&) {
    return Destination;
  }
  static const Text kHead = u"Destination=";
  for (const Text& line : lines) {
    if (line.rfind(kHead, 0) != 0) continue;
    const Text folder = line.substr(kHead.size());
    if (folder.size() <= UninstallFolderName.size()) return Destination;
    const Text game = folder.substr(0, folder.size() - UninstallFolderName.size());
    if (UpperCaseText(folder.substr(game.size())) != UpperCaseText(UninstallFolderName)) return Destination;
    if (game == Destination || JudgePathText(game) != Refusal::None || game.back() != u'\\') return Destination;
    return SameFolder(game, Destination) ? game : Destination;
  }
  return Destination;
}

}  // namespace

bool InstallShortcuts(const TInstallJob& Job, UninstallScript& Script, TInstallView& View) {
  ForceDirectoriesLogged(Job.Product.StartMenuGroupFolder, &Script);
  View.ProcessMessages();
  const Text linkName = Fmt(GetLangText(986, u"%s PDF Handbuch ansehen.lnk"), Job.Product.ProductFullTitle);
  CreateManualShortcut(Job, Job.Destination + Job.Product.ManualSubfolder, Job.Product.ManualFileName, linkName, Script,
                       View);
  View.ProcessMessages();
  return true;
}

namespace {

// The recovery from the journal at path (see RecoverInterruptedInstallation).
Recovery RecoverFromJournal(const Text& path, const Text& UninstallFolderName) {
  JournalContents journal = ScriptJournal::Read(path);
  Recovery result;
  if (journal.Kind == JournalContents::State::Missing) {
    // A key whose run was killed before its journal was made.
    ScriptJournal::Remove(path);
    return result;
  }
  if (journal.Kind == JournalContents::State::InUse) {
    // A setup that runs now (of another account: the single-instance lock
    // holds for one session) writes it. It is left alone, and nothing may
    // be installed beside that run.
    DebugLog(2, 0, Fmt(u"Protokoll wird von einem laufenden Setup geschrieben [%s]", path));
    LogStep(u"Protokoll eines laufenden Setups: " + path);
    result.Kind = Recovery::Outcome::Incomplete;
    result.Message = Fmt(u"Ein anderes Setup installiert gerade dieses Addon (sein Protokoll \"%s\" ist in Gebrauch). "
                         u"Bitte warten Sie, bis es beendet ist, und starten Sie das Setup dann erneut.",
                         path);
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

  if (RunFinished(journal.Lines, uninstallFolder, UninstallFolderName)) {
    // The run wrote uninstall.dat and its digest and only could not let its
    // journal go: the installation is complete and stays. What it had put
    // aside of the earlier installation (the journal's moves that its
    // uninstall.dat does not hold) is needed no longer.
    RemoveEarlierVersionsKept(journal.Lines, uninstallFolder);
    const bool removed = ScriptJournal::Remove(path);
    DebugLog(2, 0, Fmt(u"Protokoll einer abgeschlossenen Installation verworfen [%s]", path));
    LogStep(u"Protokoll einer abgeschlossenen Installation verworfen: " + path +
            (removed ? Text() : Text(u" (die Datei l\u00E4sst sich nicht l\u00F6schen)")));
    result.Kind = Recovery::Outcome::Finished;
    return result;
  }

  RecordJudge judge(InstallationRoots(uninstallFolder));
  std::vector<Text> refused;
  UndoCheck check;
  check.Allowed = [&](const ScriptRecord& Record) {
    const Refusal verdict = judge.Judge(Record);
    if (verdict == Refusal::None) return true;
    if (verdict != Refusal::NoPath) {
      refused.push_back(RefusedRecordText(Record, verdict));
      LogStep(u"Eintrag des Protokolls abgewiesen: " + refused.back());
    }
    return false;
  };
  check.Recorded = Fingerprints(journal.Lines);
  ReplayHooks hooks = check.Hooks();
  hooks.BeforeFolders = [&] { judge.ReleaseFolders(); };
  ReplayScriptLines(journal.Lines, 1, ReplayMode::Rollback, hooks);
  if (!refused.empty()) result.Message = RefusedRecordsMessage(refused, u"des Protokolls");
  if (!check.Failed.empty()) {
    // The journal stays, so that the next start takes the rest back.
    DebugLog(3, 0, Fmt(u"Unterbrochene Installation nicht vollst\u00E4ndig r\u00FCckg\u00E4ngig gemacht [%s]", path));
    result.Kind = Recovery::Outcome::Incomplete;
    const Text incomplete = u"Eine unterbrochene Installation konnte nicht vollst\u00E4ndig r\u00FCckg\u00E4ngig gemacht "
                            u"werden.\n" + IncompleteUndoMessage(check.Failed);
    result.Message = result.Message.empty() ? incomplete : incomplete + u"\n\n" + result.Message;
    return result;
  }
  if (!ScriptJournal::Remove(path)) LogStep(u"Protokoll kann nicht gel\u00F6scht werden: " + path);
  DebugLog(2, 0, Fmt(u"Unterbrochene Installation r\u00FCckg\u00E4ngig gemacht [%s]", path));
  result.Kind = Recovery::Outcome::TakenBack;
  return result;
}

}  // namespace

Recovery RecoverInterruptedInstallation(const Text& UninstallFolderName) {
  // A journal that an earlier version of the setup left in the user's
  // temporary folder is taken back first, once; nothing is written there
  // any more. While it cannot all be taken back, nothing else is done.
  const Recovery earlier = RecoverFromJournal(ScriptJournal::EarlierPathFor(UninstallFolderName), UninstallFolderName);
  if (earlier.Kind == Recovery::Outcome::Incomplete) return earlier;
  Recovery found = RecoverFromJournal(ScriptJournal::PathFor(UninstallFolderName), UninstallFolderName);
  if (found.Kind == Recovery::Outcome::Nothing) return earlier;
  if (!earlier.Message.empty())
    found.Message = found.Message.empty() ? earlier.Message : earlier.Message + u"\n\n" + found.Message;
  return found;
}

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
    const std::vector<Text> earlier = EarlierRecords(uninstallFolder + u"uninstall.dat", job.Product.ProductTitle);
    // An update takes over what older versions of the add-on recorded.
    std::vector<Text> takenOverRecords, takenOverMoves;
    const std::optional<VersionedName> ownVersion = SplitVersionedName(job.Product.ProductFolderName);
    for (const OtherVersion& other : OtherVersionsIn(job.Destination, job.Product)) {
      if (!ownVersion || !(other.Version < ownVersion->Version)) continue;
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
      PlacedFileSizes placed;
      complete = ExtractEntries(job, archive, script, View, placed, keptEarlier, folders, failure) &&
                 RunLaterSteps(job, script, View, placed, keptEarlier, failure);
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
      journal.Add(kFinishedHead + digest);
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
