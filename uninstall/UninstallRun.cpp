#include "UninstallRun.h"

#include <windows.h>
#include <shlobj.h>

#include <algorithm>
#include <cstddef>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "AddonIdentity.h"
#include "text/AppError.h"
#include "system/BusyFile.h"
#include "system/BusyFile.win.h"
#include "system/FilePaths.h"
#include "system/FilePaths.win.h"
#include "language/Language.h"
#include "system/Registry.h"
#include "system/Registry.win.h"
#include "text/PathText.h"
#include "text/Rounding.h"
#include "system/RunLog.h"
#include "text/ScopeGuard.h"
#include "record/DeletionPool.win.h"
#include "record/Ownership.h"
#include "record/MovedGame.h"
#include "record/MovedGame.win.h"
#include "record/ReplayProgress.h"
#include "record/SharedGameFolder.h"
#include "record/ScriptDigest.h"
#include "record/ScriptReplay.h"
#include "system/SystemErrors.h"
#include "system/WinHandle.h"
#include "archive/ZipArchive.h"
#include "system/DebugLog.h"
#include "text/Text.win.h"
#include "text/TextTools.h"
#include "record/ReplayRoots.win.h"

namespace uninstall {

namespace Uninstaller {
const Text ProductFullTitle = AddonIdentity::ProductFullTitle;
}  // namespace Uninstaller

namespace {

// One run at a time: a click handled while the run processes messages must
// not start a second one over the same script.
bool RunActive = false;

// The file that Record left in place because another program holds it, or
// empty text: a file to delete, or the add-on's file over which the saved
// original goes back. ("RenDel;" is the installed uninstaller, which waits
// for its temporary copy while this runs; the copy removes it afterwards.)
Text HeldFileOf(const ScriptRecord& Record) {
  switch (Record.Kind) {
    case RecordKind::Delete:
      return FileIsBusy(Record.Field1) ? Record.Field1 : Text();
    case RecordKind::Move:
      return FileExists(Record.Field2) && FileIsBusy(Record.Field1) ? Record.Field1 : Text();
    default:
      return Text();
  }
}

// What the user gave up on goes at the next start of Windows: the file is
// removed then, or the saved original put back over it (and the folders
// it was saved in, up to SaveFolder, go once empty). False when the system
// refuses to note it.
bool LeaveToRestart(const ScriptRecord& Record, const Text& Held, const Text& SaveFolder) {
  if (Record.Kind != RecordKind::Move) return MoveFileExW(W(Held), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT) != FALSE;
  if (!MoveFileExW(W(Record.Field2), W(Record.Field1), MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_REPLACE_EXISTING))
    return false;
  for (Text folder = FolderPart(Record.Field2); !SaveFolder.empty() && PathInside(folder, SaveFolder);
       folder = WithSeparator(ParentFolder(folder))) {
    MoveFileExW(W(WithoutSeparator(folder)), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
    if (folder.size() <= SaveFolder.size()) break;
  }
  return true;
}

Text LowerAscii(Text Value) {
  for (char16_t& c : Value)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
  return Value;
}

bool SameKey(const Text& A, const Text& B) {
  return !A.empty() && LowerAscii(WithoutSeparator(A)) == LowerAscii(WithoutSeparator(B));
}

// A record of the uninstaller's own: its program file, or a value or the key
// of its uninstall entry EntryKey.
bool UninstallersOwn(const ScriptRecord& Record, const Text& EntryKey) {
  switch (Record.Kind) {
    case RecordKind::RenDel:
      return true;
    case RecordKind::DelRegKey:
      return SameKey(Record.Field1, EntryKey);
    case RecordKind::DelRegValue: {
      const size_t cut = Record.Field1.rfind(u'\\');
      return cut != Text::npos && SameKey(Record.Field1.substr(0, cut), EntryKey);
    }
    default:
      return false;
  }
}

std::function<bool(const Text&)>& KillSwitch() {
  static std::function<bool(const Text&)> sw;
  return sw;
}

// Tests: the run ends here as a killed process would, leaving the disk as it
// is at this step.
void KillWhenSwitched(const Text& Step) {
  if (KillSwitch() && KillSwitch()(Step)) throw KilledForTests();
}

// A rewrite of uninstall.dat that died between storing the new file's digest
// and moving it to ScriptDigest: the value that covers the file becomes the
// digest, and the other goes.
void SettleScriptDigest(const std::string& Bytes, const UninstallScope& Scope) {
  if (Scope.DigestKey.empty()) return;
  const Text next = LowerAscii(ReadRegStringNoThrow(Scope.DigestKey, kScriptDigestNextValue));
  if (next.empty()) return;
  if (next == Sha256Hex(Bytes)) WriteRegString(Scope.DigestKey, kScriptDigestValue, next);
  DeleteRegValue(Scope.DigestKey + kScriptDigestNextValue);
  FlushRegKey(Scope.DigestKey);
}

// Why a script or game folder is not trusted, or empty text.
Text UntrustedReason(const std::string& Bytes, const UninstallScope& Scope, const Text& ScriptFolder) {
  if (Scope.DigestKey.empty()) return Text();
  const Text stored = LowerAscii(ReadRegStringNoThrow(Scope.DigestKey, kScriptDigestValue));
  if (!stored.empty() && stored == Sha256Hex(Bytes)) return Text();
  // The entry is one per add-on: installed in a second game folder, the
  // add-on's entry (and its digest) went to that installation.
  const Text registered = UninstallerNamedBy(Scope.DigestKey);
  const Text here = WithoutSeparator(ParentFolder(WithoutSeparator(ScriptFolder)));
  if (!registered.empty() &&
      LowerAscii(WithSeparator(FolderPart(registered))) != LowerAscii(WithSeparator(ScriptFolder))) {
    const Text there = WithoutSeparator(ParentFolder(WithoutSeparator(FolderPart(registered))));
    return Fmt(u"Das Addon ist in der Liste der installierten Programme f\u00FCr den Spielordner \"%s\" eingetragen, "
               u"nicht f\u00FCr \"%s\", in dem diese Deinstallation liegt. Die Datei uninstall.dat hier l\u00E4sst "
               u"sich deshalb nicht mit dem Eintrag pr\u00FCfen.",
               there, here);
  }
  if (stored.empty() && !RegKeyExists(Scope.DigestKey))
    return u"Das Addon ist nicht in der Liste der installierten Programme eingetragen. Ohne diesen Eintrag l\u00E4sst "
           u"sich nicht pr\u00FCfen, ob die Datei uninstall.dat noch die ist, die das Setup geschrieben hat.";
  if (stored.empty())
    return u"Der Eintrag des Addons in der Liste der installierten Programme stammt von einer \u00E4lteren "
           u"Installation ohne Pr\u00FCfsumme der Datei uninstall.dat. Ob die Datei noch die ist, die das Setup "
           u"geschrieben hat, l\u00E4sst sich deshalb nicht pr\u00FCfen.";
  return u"Die Datei uninstall.dat wurde nach der Installation ver\u00E4ndert.";
}

// The installation's entry follows the game that the store moved: the
// uninstaller and the game folder where they are now, so that Windows'
// list starts this uninstaller and the next run finds the game folder
// where it led.
void RepointEntry(const Text& EntryKey, const GameFolderMove& Move) {
  const Text program = RebasedPath(UninstallerNamedBy(EntryKey), Move.From, Move.To);
  WriteRegString(EntryKey, u"UninstallString", u"\"" + program + u"\"");
  WriteRegString(EntryKey, u"QuietUninstallString", u"\"" + program + u"\" /SILENT /SUPPRESSMSGBOXES");
  WriteRegString(EntryKey, u"DisplayIcon", program);
  WriteRegString(EntryKey, u"InstallLocation", Move.To);
  WriteRegString(EntryKey, kGameFolderFinalValue, WithSeparator(FinalPathOf(Move.To)));
}

// Where the game folder leads must be where it led at installation (the
// setup stored its final path); without that value it must lead to itself.
Text GameFolderReason(const UninstallScope& Scope, Text& Final) {
  if (Scope.DigestKey.empty() || Scope.Roots.Folders.empty()) return Text();
  const Text game = Scope.Roots.Folders.front();
  Final = FinalPathOf(game);
  Text expected = ReadRegStringNoThrow(Scope.DigestKey, kGameFolderFinalValue);
  if (expected.empty()) expected = game;
  if (!Final.empty() && LowerAscii(WithoutSeparator(Final)) == LowerAscii(WithoutSeparator(expected))) return Text();
  return Fmt(u"Der Spielordner \"%s\" f\u00FChrt nicht mehr dorthin, wo das Addon installiert wurde (\"%s\"), sondern "
             u"nach \"%s\".",
             game, WithoutSeparator(expected), Final.empty() ? Text(u"?") : Final);
}

// What the result line says is left: the paths of the records still to do.
Text LeftOverText(const std::vector<ScriptRecord>& Failed) {
  constexpr size_t kShown = 5;
  Text text = Failed.size() == 1 ? Text(u"1 \u00C4nderung konnte nicht r\u00FCckg\u00E4ngig gemacht werden:")
                                 : Fmt(u"%u \u00C4nderungen konnten nicht r\u00FCckg\u00E4ngig gemacht werden:",
                                       static_cast<unsigned long long>(Failed.size()));
  for (size_t i = 0; i < Failed.size() && i < kShown; ++i) text += u"\n" + Failed[i].Field1;
  if (Failed.size() > kShown) text += u"\n...";
  return text;
}

// The records that the setup writes into the uninstall entry and the product
// key; without a script they are all that the uninstaller can name.
const char16_t* const kEntryValues[] = {
    u"DisplayName",    u"UninstallString",     u"Publisher",   u"QuietUninstallString", u"DisplayVersion",
    u"DisplayIcon",    u"InstallLocation",     u"InstallDate", u"EstimatedSize",        u"NoModify",
    u"NoRepair",       kGameFolderFinalValue,  kScriptDigestValue, kScriptDigestNextValue};

// Without uninstall.dat nothing tells which files are the add-on's: they
// stay. The registration that the add-on's identity names goes, when it is
// this installation's (the entry names the uninstaller in ScriptFolder, the
// product key the game folder): its uninstall entry, so that Windows' list
// no longer offers a removal that cannot work, and the product key with its
// value, each key only when nothing else is left in it. The same add-on
// installed in another game folder keeps its registration. Returns what the
// end page says.
Text RemoveRegistrationWithoutScript(const UninstallScope& Scope, const Text& ScriptFolder, RecordJudge& Judge) {
  const Text program = UninstallerNamedBy(Scope.DigestKey);
  const bool ours = !Scope.DigestKey.empty() && !program.empty() &&
                    LowerAscii(WithSeparator(FolderPart(program))) == LowerAscii(WithSeparator(ScriptFolder));
  const Text game = Scope.Roots.Folders.empty() ? Text() : Scope.Roots.Folders.front();
  std::vector<Text> records;
  for (const Text& key : Scope.Roots.RegistryKeys) {
    if (!ours || SameKey(key, Scope.DigestKey)) continue;
    // The setup writes the product key with two closing separators.
    const Text base = WithoutSeparator(key);
    const Text installPath = ReadRegStringNoThrow(base + u"\\\\", u"InstallPath");
    if (LowerAscii(WithSeparator(installPath)) != LowerAscii(WithSeparator(game))) continue;
    records.push_back(JoinRecord(kKeyDelRegValue, {base + u"\\\\InstallPath"}));
    records.push_back(JoinRecord(kKeyDelRegKey, {base + u"\\\\"}));
    records.push_back(JoinRecord(kKeyDelRegKey, {base + u"\\"}));
  }
  if (ours) {
    if (!Scope.Roots.VendorKey.empty())
      records.push_back(JoinRecord(kKeyDelRegKey, {WithSeparator(Scope.Roots.VendorKey)}));
    for (const char16_t* value : kEntryValues) records.push_back(JoinRecord(kKeyDelRegValue, {Scope.DigestKey + value}));
    records.push_back(JoinRecord(kKeyDelRegKey, {Scope.DigestKey}));
  }
  for (const Text& line : records) {
    const ScriptRecord record = ParseRecord(line);
    if (Judge.Judge(record) != Refusal::None) continue;
    LogStep(u"Ausgef\u00FChrt: " + line);
    ApplyRecord(record, ReplayMode::Uninstall);
  }
  const Text lead = u"Die Datei uninstall.dat fehlt: welche Dateien zum Addon geh\u00F6ren, l\u00E4sst sich ohne sie "
                    u"nicht bestimmen, sie bleiben im Spielordner.";
  if (!ours)
    return lead + u" Der Eintrag in der Liste der installierten Programme geh\u00F6rt nicht zu diesem Ordner; es "
                  u"wurde nichts entfernt.";
  return lead + u" Entfernt wurden nur der Eintrag in der Liste der installierten Programme und die Registrierung "
                u"des Addons.";
}

// The end page's note on files that stay because the store or the user
// changed them since the installation.
Text ChangedSinceNote(const std::vector<Text>& Files) {
  constexpr size_t kShown = 5;
  Text text = Files.size() == 1
                  ? Text(u"1 Datei wurde seit der Installation ver\u00E4ndert und bleibt, wie sie ist:")
                  : Fmt(u"%u Dateien wurden seit der Installation ver\u00E4ndert und bleiben, wie sie sind:",
                        static_cast<unsigned long long>(Files.size()));
  for (size_t i = 0; i < Files.size() && i < kShown; ++i) text += u"\n" + Files[i];
  if (Files.size() > kShown) text += u"\n...";
  return text;
}

}  // namespace

void SetKillSwitchForTests(std::function<bool(const Text& Step)> Switch) { KillSwitch() = std::move(Switch); }

bool ProcessIsElevated() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  win::UniqueHandle owner(token);
  TOKEN_ELEVATION elevation{};
  DWORD size = 0;
  return GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size) && elevation.TokenIsElevated;
}

bool UninstallRunning() { return RunActive; }

Text RestartNote(size_t Files) {
  return Files == 1 ? Text(u"Eine Datei war in Benutzung und wird beim n\u00E4chsten Neustart von Windows entfernt.")
                    : IntToText(static_cast<long long>(Files)) +
                          u" Dateien waren in Benutzung und werden beim n\u00E4chsten Neustart von Windows entfernt.";
}

UninstallScope InstalledScope(const Text& UninstallFolder) {
  UninstallScope scope;
  scope.Roots = InstallationRoots(UninstallFolder);
  scope.DigestKey = AddonIdentity::UninstallEntryKey;
  scope.StopWhenUntrusted = ProcessIsElevated();
  return scope;
}

RunOutcome RunUninstall(const Text& ScriptFolder, const Text& ScriptName, TUninstallView& View) {
  return RunUninstall(ScriptFolder, ScriptName, View, InstalledScope(ScriptFolder));
}

RunOutcome RunUninstall(const Text& ScriptFolder, const Text& ScriptName, TUninstallView& View,
                        const UninstallScope& Scope) {
  if (RunActive) return RunOutcome::Declined;
  RunActive = true;
  const auto clearActive = OnScopeExit([] { RunActive = false; });

  View.SetStepLabel(Fmt(GetLangText(33, u"Deinstalliere %s"), Uninstaller::ProductFullTitle));

  bool success = false;
  bool declined = false;
  bool ended = false;
  std::exception_ptr error;
  std::vector<Text> refused;
  std::vector<Text> atRestart;
  std::vector<Text> changedSince;
  Text failureNote;
  try {
    std::vector<Text> lines;
    std::string bytes;
    const Text scriptPath = ScriptFolder + ScriptName;
    bool goOn = true;
    if (!ScriptFileExists(scriptPath)) {
      const Text question = GetLangText(32, u"Uninstall-Script Datei nicht vorhanden!\\\\Uninstall fortsetzen?");
      if (!View.AskContinueWithoutScript(question)) {
        declined = true;
        View.MarkRunEnded();
        ended = true;
        View.CloseMainWindow();
      } else {
        NoteChangesBegun();
        RecordJudge judge(Scope.Roots);
        failureNote = RemoveRegistrationWithoutScript(Scope, ScriptFolder, judge);
        LogStep(failureNote);
        View.MarkRunEnded();
        ended = true;
      }
      goOn = false;
    } else {
      // Read once: the digest and the lines come from the same bytes.
      bytes = ReadScriptFileBytes(scriptPath);
      lines = DecodeScript(bytes, AnsiCodePage());
      SettleScriptDigest(bytes, Scope);
    }
    Text gameFinal;
    // The store moved the game, this uninstall folder with it: the records
    // name the game folder where it was, and are read where it is now.
    std::optional<GameFolderMove> moved;
    if (goOn && !lines.empty() && !Scope.DigestKey.empty() && !Scope.Roots.Folders.empty()) {
      Text why;
      moved = StoreMovedGame(ScriptFolder, LastSegment(WithoutSeparator(ScriptFolder)), Scope.DigestKey, bytes, lines,
                             Scope.StopWhenUntrusted, why);
      if (moved) {
        lines = RebasedLines(lines, moved->From, moved->To);
        LogStep(Fmt(u"Spielordner verschoben: %s -> %s (%s)", moved->From, moved->To, moved->Evidence));
      } else if (!why.empty()) {
        LogStep(why);
      }
    }
    if (goOn && !lines.empty()) {
      // Read before the replay: the script's own records remove the values.
      Text reason = UntrustedReason(bytes, Scope, ScriptFolder);
      if (reason.empty() && moved) gameFinal = FinalPathOf(moved->To);
      else if (reason.empty()) reason = GameFolderReason(Scope, gameFinal);
      if (!reason.empty() && Scope.StopWhenUntrusted) {
        const Text message = reason + u" Die Deinstallation f\u00FChrt deshalb keinen Eintrag aus; es wurde nichts "
                                      u"ver\u00E4ndert.";
        LogStep(message);
        DebugLog(3, 0, u"Uninstall: " + message);
        failureNote = message;
        View.ShowWarning(message);
        goOn = false;
      } else if (!reason.empty()) {
        View.ShowWarning(reason + u" Es werden nur die Eintr\u00E4ge ausgef\u00FChrt, die das Addon selbst "
                                  u"betreffen.");
      }
    }
    if (goOn) {
      NoteChangesBegun();
      View.SetStepText(GetLangText(34, u"Stelle Ursprung wieder her ..."));
      RecordJudge judge(Scope.Roots);
      // The game folder was checked above: its records are judged against
      // the final path seen then.
      if (!gameFinal.empty()) judge.PinRootFinalPath(Scope.Roots.Folders.front(), gameFinal);
      RunLog& log = TheRunLog();
      // Line 0 is the header that names the product; it is never replayed.
      const auto refuse = [&](const ScriptRecord& Record, Refusal Verdict) {
        refused.push_back(RefusedRecordText(Record, Verdict));
        DebugLog(3, 0, u"Uninstall: Eintrag abgewiesen [" + refused.back() + u"]");
      };
      size_t step = 0;
      size_t current = 0;
      std::vector<bool> refusedLine(lines.size(), false);
      std::vector<size_t> deferred;
      std::vector<ScriptRecord> lost;
      std::vector<ScriptRecord> swapped;
      std::vector<Text> madeFolders;
      const Fingerprints recorded(lines);
      // The other add-ons in the game folder, read at the first file that
      // may be shared.
      std::optional<OtherLayers> layers;
      ReplayProgress progress;
      progress.Open(ReplayProgress::PathFor(ScriptFolder), Sha256Hex(bytes));
      const auto before = [&](size_t i) {
        current = i;
        if (log.IsOpen()) log.Write(u"Ausgef\u00FChrt: " + lines[i]);
        View.SetProgress(ProgressPercent(++step, lines.size()));
        View.ProcessMessages();
      };
      // Carries out one record; false when it did not take effect.
      const auto apply = [&](const ScriptRecord& Record) {
        if (Record.Kind == RecordKind::Move) {
          const bool begun = progress.Begun(current, lines[current]);
          if (!FileExists(Record.Field2)) {
            // An earlier run of this script put the original back, and died
            // before it could note the rest: it is in its place.
            if (begun) {
              LogStep(u"Bereits ausgef\u00FChrt: " + lines[current]);
              return true;
            }
            // The store or the user has put another file there since: it is
            // theirs, and nothing is left to put back.
            if (OwnershipOf(Record.Field1, recorded) == Ownership::ChangedSince) {
              changedSince.push_back(Record.Field1);
              LogStep(ChangedSinceText(Record.Field1));
              return true;
            }
            // The saved original is gone: what is at the installed path is
            // not provably the add-on's, so it stays, and the run says so.
            lost.push_back(Record);
            LogStep(u"Gesicherte Originaldatei fehlt: " + Record.Field2 + u" (f\u00FCr " + Record.Field1 + u")");
            return false;
          }
        }
        // A file that no longer holds what the add-on put there stays as it
        // is; a saved original it replaced is not needed any more.
        const bool namesFile = Record.Kind == RecordKind::Move ||
                               (Record.Kind == RecordKind::Delete && !Record.Field1.empty() &&
                                Record.Field1.back() != u'\\');
        // Another add-on of this setup replaced the file and saved ours as
        // its original: the file is its (also when it holds the same bytes),
        // and what we had saved (or, where we had made the file, none)
        // becomes its original.
        const Fingerprint* ours = namesFile ? recorded.Of(Record.Field1) : nullptr;
        if (ours && !Scope.Roots.Folders.empty()) {
          if (!layers) layers.emplace(Scope.Roots.Folders.front(), ScriptFolder);
          const Text ourSaved = Record.Kind == RecordKind::Move ? Record.Field2 : Text();
          if (layers->HandsUp(Record.Field1, *ours, ourSaved, recorded))
            return layers->PassUp(Record.Field1, *ours, ourSaved, recorded,
                                  [&] { KillWhenSwitched(kHandedUpStep + Record.Field1); });
        }
        if (namesFile && OwnershipOf(Record.Field1, recorded) == Ownership::ChangedSince) {
          changedSince.push_back(Record.Field1);
          LogStep(ChangedSinceText(Record.Field1));
          if (Record.Kind == RecordKind::Move) {
            SetFileAttributesW(W(Record.Field2), FILE_ATTRIBUTE_NORMAL);
            DeleteFileW(W(Record.Field2));
          }
          return true;
        }
        if (Record.Kind == RecordKind::Move) {
          // Someone has put another file in the saved original's name: it
          // is not what was saved, and it does not go over the game's file.
          if (!SavedOriginalIntact(Record.Field2, recorded)) {
            swapped.push_back(Record);
            LogStep(u"Gesicherte Originaldatei ver\u00E4ndert, nicht zur\u00FCckgelegt: " + Record.Field2);
            return false;
          }
          // On the disk before the original moves: a run that dies after the
          // move leaves the next one the proof that it went back.
          if (!progress.Begun(current, lines[current])) progress.Begin(current, lines[current]);
          // The folder it goes back into is gone (a game update reorganised
          // its folders, the user tidied): it is made again, and recorded as
          // this run's own, so that it goes again once empty.
          const Text folder = FolderPart(Record.Field1);
          if (!FolderExists(folder)) {
            UninstallScript made;
            ForceDirectoriesLogged(folder, &made);
            for (const Text& line : made.Lines()) {
              madeFolders.push_back(line);
              LogStep(u"Ordner f\u00FCr das Original neu angelegt: " + ParseRecord(line).Field1);
            }
          }
        }
        for (;;) {
          bool done = false;
          const Refusal verdict = judge.Carry(Record, &done);
          if (verdict != Refusal::None) {
            refuse(Record, verdict);
            refusedLine[current] = true;
            return true;
          }
          if (done) return true;
          // A file that another program holds (the game still running):
          // the user may close it and try again, or leave it to the restart.
          const Text held = HeldFileOf(Record);
          if (held.empty()) {
            LogStep(u"Nicht ausgef\u00FChrt: " + lines[current] + u" " + LastErrorText(true));
            return false;
          }
          if (View.RetryBusyFile(held, ProgramsHoldingFile(held))) continue;
          if (LeaveToRestart(Record, held, Scope.Roots.SaveFolder)) {
            atRestart.push_back(held);
            LogStep(u"Beim n\u00E4chsten Neustart: " + held);
            return true;
          }
          DebugLog(3, 0, u"Uninstall: Datei bleibt, auch kein Neustart-Eintrag [" + held + u"] " + LastErrorText(true));
          return false;
        }
      };
      // The deletions of files in folders that the judge holds go to the
      // pool; their results are taken up in the order of the records, each
      // before any other kind of record is carried out.
      std::vector<size_t> failed;
      DeletionPool pool(ReplayWorkerCount());
      constexpr size_t kMostUnderWay = 256;
      const auto takeDeletion = [&] {
        const DeletionPool::Result result = pool.Next();
        current = result.Tag;
        bool done = true;
        if (result.Outcome == HeldDeletion::ChangedSince) {
          const Text path = ParseRecord(lines[result.Tag]).Field1;
          changedSince.push_back(path);
          LogStep(ChangedSinceText(path));
        } else if (result.Outcome != HeldDeletion::Deleted) {
          // Missing from its folder, held by another program, a link: the
          // record goes its own way, by its path, with its questions. It
          // was judged while its folder was held; that may have changed
          // since (an earlier record found its folder moved away), so it is
          // judged again first.
          const ScriptRecord record = ParseRecord(lines[result.Tag]);
          const Refusal verdict = judge.Judge(record);
          if (verdict != Refusal::None) {
            refuse(record, verdict);
            refusedLine[result.Tag] = true;
          } else {
            done = apply(record);
          }
        }
        if (!done) failed.push_back(result.Tag);
        KillWhenSwitched(lines[result.Tag]);
      };
      const auto takeDeletions = [&] {
        while (pool.Waiting() > 0) takeDeletion();
      };
      // A "Delete;" of a file in a held folder that no other add-on's record
      // names: checked and deleted by the pool.
      const auto pooled = [&](const ScriptRecord& Record) -> std::optional<HeldName> {
        if (Record.Kind != RecordKind::Delete) return std::nullopt;
        std::optional<HeldName> target = judge.HeldTarget(Record);
        if (!target) return std::nullopt;
        if (const Fingerprint* ours = recorded.Of(Record.Field1); ours && !Scope.Roots.Folders.empty()) {
          if (!layers) layers.emplace(Scope.Roots.Folders.front(), ScriptFolder);
          if (layers->Above(Record.Field1, *ours)) return std::nullopt;
        }
        return target;
      };
      std::vector<bool> ownLine(lines.size(), false);
      std::vector<bool> deletionLine(lines.size(), false);
      for (size_t i = 1; i < lines.size(); ++i) {
        const ScriptRecord record = ParseRecord(lines[i]);
        ownLine[i] = UninstallersOwn(record, Scope.DigestKey);
        deletionLine[i] = record.Kind == RecordKind::Delete;
      }
      ReplayHooks hooks;
      hooks.BeforeLine = [&](size_t i) {
        if (!deletionLine[i]) takeDeletions();
        current = i;
        // The uninstaller's own records show their step when they run.
        if (!ownLine[i]) before(i);
      };
      hooks.Allowed = [&](const ScriptRecord& Record) {
        const bool own = UninstallersOwn(Record, Scope.DigestKey);
        const Refusal verdict = judge.Judge(Record);
        if (verdict != Refusal::None) {
          if (own) before(current);
          refusedLine[current] = true;
          // A record naming no path acts on nothing anyway; not worth a word.
          if (verdict != Refusal::NoPath) refuse(Record, verdict);
          return false;
        }
        if (own) {
          deferred.push_back(current);
          return false;
        }
        return true;
      };
      hooks.Apply = [&](const ScriptRecord& Record) {
        if (std::optional<HeldName> target = pooled(Record)) {
          const Fingerprint* ours = recorded.Of(Record.Field1);
          pool.Add(current, std::move(*target), ours ? std::optional<Fingerprint>(*ours) : std::nullopt);
          if (!pool.Threaded() || pool.Waiting() >= kMostUnderWay) takeDeletion();
          return true;
        }
        const size_t here = current;
        takeDeletions();
        current = here;
        const bool done = apply(Record);
        if (!done) failed.push_back(current);
        KillWhenSwitched(lines[current]);
        return done;
      };
      hooks.BeforeFolders = [&] {
        takeDeletions();
        // The uninstaller and its entry go only when nothing else is left.
        if (failed.empty()) {
          std::sort(deferred.begin(), deferred.end());
          size_t carried = 0;
          for (const size_t i : deferred) {
            // The entry goes only once the uninstaller's file is away; what
            // is not carried out stays on record.
            if (!failed.empty()) break;
            before(i);
            if (!apply(ParseRecord(lines[i]))) failed.push_back(i);
            ++carried;
            KillWhenSwitched(lines[i]);
          }
          deferred.erase(deferred.begin(), deferred.begin() + static_cast<std::ptrdiff_t>(carried));
        }
        judge.ReleaseFolders();
      };
      ReplayScriptLines(lines, 1, ReplayMode::Uninstall, hooks);
      std::sort(failed.begin(), failed.end());
      // The publisher's start-menu folder and key are shared by its add-ons:
      // only the first recorded them, the last to go removes them, once
      // empty.
      if (failed.empty()) {
        // Folders of ours that still hold another add-on's files go with it.
        std::vector<Text> leftFolders;
        for (size_t i = 1; i < lines.size(); ++i) {
          const ScriptRecord record = ParseRecord(lines[i]);
          if (record.Kind == RecordKind::RmDir && !refusedLine[i] && FolderExists(record.Field1))
            leftFolders.push_back(record.Field1);
        }
        if (!leftFolders.empty() && !Scope.Roots.Folders.empty()) {
          if (!layers) layers.emplace(Scope.Roots.Folders.front(), ScriptFolder);
          layers->PassUpFolders(leftFolders);
        }
        if (Scope.Roots.Folders.size() > 1 && !FolderExists(Scope.Roots.Folders[1])) {
          const Text publisher = WithoutSeparator(ParentFolder(Scope.Roots.Folders[1]));
          if (UpperCaseText(LastSegment(publisher)) == UpperCaseText(AddonIdentity::PublisherFolder))
            RemoveDirectoryW(W(publisher));
        }
        if (!Scope.Roots.VendorKey.empty()) DeleteRegKey(WithSeparator(Scope.Roots.VendorKey), true);
      }

      if (failed.empty()) {
        success = true;
        progress.Remove();
      } else {
        // What is left stays on record: the header lines, the records that
        // failed, the uninstaller's own (not carried out), and the folders
        // and keys that are still there.
        std::vector<Text> rest;
        std::vector<ScriptRecord> left;
        rest.push_back(lines[0]);
        for (size_t i = 1; i < lines.size() && i < 3 && ParseRecord(lines[i]).Kind == RecordKind::None; ++i)
          rest.push_back(lines[i]);
        for (size_t i = 1; i < lines.size(); ++i) {
          const ScriptRecord record = ParseRecord(lines[i]);
          if (record.Kind == RecordKind::None || refusedLine[i]) continue;
          const bool failedHere = std::binary_search(failed.begin(), failed.end(), i);
          const bool waiting = std::find(deferred.begin(), deferred.end(), i) != deferred.end();
          const bool stillThere = (record.Kind == RecordKind::RmDir && FolderExists(record.Field1)) ||
                                  (record.Kind == RecordKind::DelRegKey && RegKeyExists(record.Field1));
          if (failedHere) left.push_back(record);
          if (failedHere || waiting || stillThere) rest.push_back(lines[i]);
        }
        for (const Text& line : madeFolders)
          if (FolderExists(ParseRecord(line).Field1)) rest.push_back(line);
        // What the add-on put (or saved) at the paths still on record stays
        // known to the next run.
        std::unordered_set<Text> named;
        for (const Text& line : rest) {
          const ScriptRecord record = ParseRecord(line);
          if (record.Kind != RecordKind::Delete && record.Kind != RecordKind::Move) continue;
          named.insert(UpperCaseText(record.Field1));
          if (!record.Field2.empty()) named.insert(UpperCaseText(record.Field2));
        }
        for (const Text& line : lines) {
          const std::optional<ContentLine> content = ParseContentRecord(line);
          if (content && named.count(UpperCaseText(content->Path)) != 0) rest.push_back(line);
        }
        failureNote = LeftOverText(left);
        for (const ScriptRecord& record : lost)
          failureNote += u"\nDie gesicherte Originaldatei " + record.Field2 + u" fehlt; die Datei " + record.Field1 +
                         u" bleibt, wie sie ist.";
        for (const ScriptRecord& record : swapped)
          failureNote += u"\nDie gesicherte Originaldatei " + record.Field2 +
                         u" ist nicht mehr die gesicherte Datei und wird nicht zur\u00FCckgelegt.";
        std::string written;
        Text writeError;
        try {
          // The new file's digest is on the disk before the file: a run that
          // dies in between leaves a file that one of the two values covers.
          if (!Scope.DigestKey.empty()) {
            WriteRegString(Scope.DigestKey, kScriptDigestNextValue, Sha256Hex(EncodeScript(rest, AnsiCodePage())));
            FlushRegKey(Scope.DigestKey);
          }
          KillWhenSwitched(kScriptDigestNextValue);
          written = SaveScriptFile(rest, scriptPath);
          KillWhenSwitched(u"uninstall.dat");
        } catch (const AppError& e) {
          writeError = e.Message();
        }
        if (writeError.empty()) {
          if (!Scope.DigestKey.empty()) {
            // What is left is on record at the new place now.
            if (moved) RepointEntry(Scope.DigestKey, *moved);
            WriteRegString(Scope.DigestKey, kScriptDigestValue, Sha256Hex(written));
            DeleteRegValue(Scope.DigestKey + kScriptDigestNextValue);
            FlushRegKey(Scope.DigestKey);
          }
          // The rewritten file holds just what is left: the note of what was
          // begun belonged to the old one.
          progress.Remove();
          failureNote += u"\nSie bleiben in der Datei uninstall.dat vermerkt, und das Addon bleibt in der Liste der "
                         u"installierten Programme: die Deinstallation kann wiederholt werden.";
        } else {
          failureNote += u"\nDie Datei uninstall.dat kann nicht neu geschrieben werden. " + writeError;
        }
        LogStep(failureNote);
      }
      View.MarkRunEnded();
      ended = true;
    }
  } catch (const KilledForTests&) {
    throw;
  } catch (...) {
    error = std::current_exception();
  }

  View.SetProgress(0);
  if (!ended) View.MarkRunEnded();
  View.EnableCloseButton(GetLangText(7, u"&Schlie\u00DFen"));
  View.DisableCancel();
  Text restartNote = atRestart.empty() ? Text() : u"\n" + RestartNote(atRestart.size());
  if (!changedSince.empty()) restartNote += u"\n" + ChangedSinceNote(changedSince);
  if (success)
    View.ShowResult(true, Fmt(GetLangText(35, u"Deinstallation von \"%s\" erfolgreich"), Uninstaller::ProductFullTitle) +
                              restartNote);
  else
    View.ShowResult(false, GetLangText(36, u"Fehler bei der Deinstallation") +
                               (failureNote.empty() ? Text() : u"\n" + failureNote) + restartNote);
  if (!refused.empty()) View.ShowWarning(RefusedRecordsMessage(refused, u"der Datei uninstall.dat"));
  if (error) std::rethrow_exception(error);
  if (success) return RunOutcome::Completed;
  return declined ? RunOutcome::Declined : RunOutcome::Failed;
}

}  // namespace uninstall
