// Taking a run back: at once when it fails or is cancelled, and at the next
// start from its journal when it was killed.
#include "InstallSteps.h"

#include <windows.h>

#include <algorithm>
#include <exception>
#include <unordered_set>

#include "record/Ownership.h"
#include "record/ReplayRoots.h"
#include "record/ReplayRoots.win.h"
#include "record/ScriptDigest.h"
#include "record/ScriptJournal.h"
#include "record/ScriptReplay.h"
#include "record/UninstallScript.h"
#include "RunFolders.h"
#include "system/DebugLog.h"
#include "system/FilePaths.h"
#include "system/Registry.h"
#include "system/RunLog.h"
#include "system/SystemErrors.h"
#include "text/PathText.h"
#include "text/Text.win.h"
#include "text/TextTools.h"

namespace setup {

namespace {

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

// The records that Judge lets through; every other record that names a
// path (one leading out of the add-on's folders, say) goes into Refused and
// the log, after LogHead.
RecordFilter JudgedBy(RecordJudge& Judge, std::vector<Text>& Refused, const Text& LogHead) {
  return [&Judge, &Refused, LogHead](const ScriptRecord& Record) {
    const Refusal verdict = Judge.Judge(Record);
    if (verdict == Refusal::None) return true;
    if (verdict != Refusal::NoPath) {
      Refused.push_back(RefusedRecordText(Record, verdict));
      LogStep(LogHead + Refused.back());
    }
    return false;
  };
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
  check.Allowed = JudgedBy(judge, refused, u"Eintrag des Protokolls abgewiesen: ");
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
    check.Allowed = JudgedBy(judge, refused, u"Nicht r\u00FCckg\u00E4ngig gemacht, abgewiesen: ");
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

Text FinishedLine(const Text& Digest) { return kFinishedHead + Digest; }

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

}  // namespace setup
