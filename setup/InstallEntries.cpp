// The entry loop: every entry of the data file judged, its folder made, the
// file it replaces saved as the original, its records written, and the file
// put in place by the extraction workers.
#include "InstallSteps.h"

#include <windows.h>

#include <deque>
#include <exception>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "archive/ZipArchive.h"
#include "archive/ZipExtractPool.h"
#include "record/Ownership.h"
#include "record/ReplayRoots.h"
#include "record/UninstallScript.h"
#include "RunFolders.h"
#include "system/AccessLists.h"
#include "system/BusyFile.h"
#include "system/BusyFile.win.h"
#include "system/DebugLog.h"
#include "system/DiskSteps.h"
#include "system/File.h"
#include "system/FilePaths.h"
#include "system/RunLog.h"
#include "system/SystemErrors.h"
#include "text/PathText.h"
#include "text/Rounding.h"
#include "text/Text.win.h"
#include "text/TextTools.h"

namespace setup {

namespace {

// What the entry loop learnt about the destination, so that an entry asks
// the file system only what its safety needs: the folders that exist
// (checked once, or made by the run), which of them the run made itself
// (nothing of anyone else's was in them), and the files the run put or saves
// there.
class DestinationFolders {
 public:
  // Run: the run's folders, held open from the game folder down; without
  // them folders are taken by their paths. Names: the run's table of names.
  explicit DestinationFolders(RunFolders* Run = nullptr, RunFileNames* Names = nullptr) : run_(Run), names_(Names) {}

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
    const bool used = (names_->Mark(Target, RunFileNames::kUsed) & RunFileNames::kUsed) != 0;
    return used || made_.count(Folder) == 0;
  }
  // A file the run puts at Path by other means (a saved original).
  void Claim(const Text& Path) { names_->Mark(Path, RunFileNames::kUsed); }
  // Whether the run has used the name at Path (in any letter case) already.
  bool Used(const Text& Path) const { return names_ && (names_->MarksOf(Path) & RunFileNames::kUsed) != 0; }
  // Whether an earlier entry of the run has Target as its file (in any
  // letter case); Target counts as an entry's file from now.
  bool TakeEntryTarget(const Text& Target) {
    return (names_->Mark(Target, RunFileNames::kEntryTarget) & RunFileNames::kEntryTarget) != 0;
  }

 private:
  RunFolders* run_;
  // The run's table of the names it knows a file at (the sizes of the files
  // it placed beside them).
  RunFileNames* names_;
  std::unordered_set<Text> known_;
  std::unordered_set<Text> made_;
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

}  // namespace

Text FreeSavePath(const Text& SaveFolder, const Text& FilePart) {
  static const DestinationFolders kNone;
  return FreeSavePath(SaveFolder, FilePart, kNone);
}

namespace {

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
            RunFileNames& Placed, std::vector<Text>& KeptEarlier, RunFolders& Folders)
      : job_(Job),
        archive_(Archive),
        script_(Script),
        view_(View),
        placed_(Placed),
        keptEarlier_(KeptEarlier),
        uninstallFolder_(Job.UninstallFolder()),
        folders_(&Folders, &Placed),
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
    bool Unchanged = false;        // it holds this entry's bytes already: nothing is written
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
      const bool runsOwn = !filePart.empty() && folders_.TakeEntryTarget(p.TargetPath);
      // A file of the earlier installation that no longer holds what that
      // installation put there (the store's update or "verify" put the
      // game's file back, the user changed it) is the game's now: it is
      // saved as an original like any other.
      const bool earlierOwns = !runsOwn && script_.EarlierRecordOwns(p.TargetPath);
      // Read once: what is there now, against what the earlier installation
      // put there and what this entry would put there.
      const Fingerprint* earlierPut = earlierOwns && !filePart.empty() ? earlierContent_.Of(p.TargetPath) : nullptr;
      const std::optional<Fingerprint> now = earlierPut ? FingerprintOfFile(p.TargetPath) : std::nullopt;
      const bool earlierChanged = now && *now != *earlierPut;
      // A repair writes only what no longer holds the add-on's bytes: a file
      // of the earlier installation that still holds them, and holds what
      // this entry brings, stays as it is (an entry whose directory gives no
      // CRC is written again).
      p.Unchanged = !earlierChanged && now && !entry.IsFolder && entry.HasCrc &&
                    *now == Fingerprint{entry.Size, entry.Crc};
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
        p.ReplacesEarlier = !runsOwn && !p.Unchanged;
      }
      // What the entry puts there, as the archive's directory says.
      if (!entry.IsFolder && entry.HasCrc) script_.Append(ContentRecord(p.TargetPath, {entry.Size, entry.Crc}));
    } catch (...) {
      p.Raised = std::current_exception();
      return p;
    }
    if (p.Unchanged) {
      placed_.SetPlaced(p.TargetPath, entry.Size);
    } else if (!entry.IsFolder) {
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
        placed_.SetPlaced(Entry.TargetPath, archive_.Entry(Index).Size);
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
    LogStep((Entry.Unchanged ? u"Unver\u00E4ndert, nicht neu geschrieben: " : u"Entpackt: ") + Entry.TargetPath);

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
  RunFileNames& placed_;
  std::vector<Text>& keptEarlier_;
  const Text uninstallFolder_;
  // What the earlier installation (whose record this run continues) put at
  // each path.
  const Fingerprints earlierContent_{script_.Lines()};
  DestinationFolders folders_;
  std::deque<Prepared> prepared_;
  std::unordered_map<Text, int> pending_;
  size_t next_ = 0;
  bool stopped_ = false;
  ZipExtractPool pool_;
  const size_t ahead_;  // entries prepared and not yet placed, at most
  const BusyFileDecision busy_;
};


}  // namespace

RunFileNames::Known& RunFileNames::At(const Text& Path) {
  const uint32_t number = index_.Insert(store_, UpperCaseText(Path));
  if (number == known_.size()) known_.emplace_back();
  return known_[number];
}

const RunFileNames::Known* RunFileNames::Find(const Text& Path) const {
  const uint32_t number = index_.Find(store_, UpperCaseText(Path));
  return number == TextIndex::kNone ? nullptr : &known_[number];
}

uint8_t RunFileNames::Mark(const Text& Path, uint8_t Marks) {
  Known& known = At(Path);
  const uint8_t before = known.Marks;
  known.Marks |= Marks;
  return before;
}

uint8_t RunFileNames::MarksOf(const Text& Path) const {
  const Known* known = Find(Path);
  return known ? known->Marks : 0;
}

void RunFileNames::SetPlaced(const Text& Path, uint64_t Size) {
  Known& known = At(Path);
  known.Size = Size;
  known.Placed = true;
}

std::optional<uint64_t> RunFileNames::PlacedSize(const Text& Path) const {
  const Known* known = Find(Path);
  if (!known || !known->Placed) return std::nullopt;
  return known->Size;
}

void RunFileNames::Reserve(size_t Count) {
  index_.Reserve(Count);
  known_.reserve(Count);
}

// KeptEarlier receives a "Move;" record for every file of the earlier
// installation that the entries moved aside before replacing it.
bool ExtractEntries(const TInstallJob& Job, ZipArchive& Archive, UninstallScript& Script, TInstallView& View,
                    RunFileNames& Placed, std::vector<Text>& KeptEarlier, RunFolders& Folders, Text& Failure) {
  // A name for every entry's file, and for the few originals it saves.
  Placed.Reserve(Archive.Count());
  EntryLoop loop(Job, Archive, Script, View, Placed, KeptEarlier, Folders);
  return loop.Run(Failure);
}

}  // namespace setup
