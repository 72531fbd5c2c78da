// Nothing of the user's is lost: originals saved before an entry replaces
// them, a reinstall that continues the earlier record, and the undo of a
// run that fails, is cancelled or was killed.
#include <windows.h>
#include <bcrypt.h>

#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "text/AppError.h"
#include "text/PathText.h"
#include "text/TextTools.h"
#include "support/InstallRunFixture.h"
#include "support/KeptAccessLists.h"
#include "InstallPreparation.h"
#include "record/Ownership.h"
#include "record/JournalFolder.win.h"
#include "record/ScriptDigest.h"
#include "record/ScriptJournal.h"
#include "record/ScriptReplay.h"
#include "text/Text.win.h"

using namespace installtest;
using setup::InstallationRunning;
using setup::Preparation;
using setup::PrepareUnattendedInstallation;
using setup::PrepareWizardInstallation;
using setup::RecoverInterruptedInstallation;
using setup::Recovery;
using setup::ResultColourFailure;
using setup::RunInstallation;
using setup::ShowRunRefused;
using setup::TInstallJob;

namespace {

const Text kUndone = u"Alle \u00C4nderungen der Installation wurden r\u00FCckg\u00E4ngig gemacht.";

// What the machine holds that a run may touch: every file and folder of the
// game and the start menu, and the product's registry keys.
struct MachineState {
  Tree Files;
  RegistryTree Registry;
  bool operator==(const MachineState&) const = default;
};

// Compares file by file and value by value, so a failure names the difference.
#define EXPECT_SAME_MACHINE(Actual, Expected)          \
  do {                                                 \
    const MachineState a_ = (Actual), e_ = (Expected); \
    EXPECT_EQ(a_.Files, e_.Files);                     \
    EXPECT_EQ(a_.Registry, e_.Registry);               \
  } while (false)

MachineState Snapshot(const Sandbox& Box) {
  MachineState state;
  for (const Text& folder : {Box.Game, Box.Programs}) {
    for (auto& entry : SnapshotTree(folder)) state.Files[folder + entry.first] = entry.second;
  }
  for (const Text& key : {expected::UninstallKey.substr(1), expected::ProductRegistryKey.substr(1)}) {
    Text trimmed = key;
    while (!trimmed.empty() && trimmed.back() == u'\\') trimmed.pop_back();
    for (auto& entry : SnapshotRegistry(trimmed)) state.Registry.insert(entry);
  }
  return state;
}

// The machine without the uninstall folder that an uninstall leaves behind
// (its script stays beside the program that replayed it).
MachineState WithoutUninstallFolder(MachineState State, const Sandbox& Box) {
  const Text prefix = Box.UninstallFolder();
  for (auto it = State.Files.begin(); it != State.Files.end();) {
    it = it->first.rfind(prefix, 0) == 0 ? State.Files.erase(it) : std::next(it);
  }
  return State;
}

// The uninstaller's replay of the saved script.
void Uninstall(const Sandbox& Box) { ReplayScriptLines(LoadScriptFile(Box.ScriptPath()), 1, ReplayMode::Uninstall); }

bool EndsWith(const Text& S, const Text& Tail) {
  return S.size() >= Tail.size() && S.compare(S.size() - Tail.size(), Tail.size(), Tail) == 0;
}

// A game folder that holds the game's own files, one of them read-only.
void PutGameFiles(const Sandbox& Box) {
  CreateDirectoryW(W(Box.Game + u"Objekte\\"), nullptr);
  WriteBytes(Box.Game + u"Objekte\\Bus.cfg", "Original des Spiels");
  WriteBytes(Box.Game + u"Spiel.ini", "[Spiel]\r\nSprache=de\r\n");
  SetFileAttributesW(W(Box.Game + u"Spiel.ini"), FILE_ATTRIBUTE_READONLY);
  WriteBytes(Box.Game + u"Spiel.exe", "MZ das Spiel");
}

// The game's files and a first installation of the add-on over them
// ("Addon 1" in Objekte/Bus.cfg, "a1" in Neu/a.txt).
void InstallFirstVersion(const Sandbox& Box) {
  PutGameFiles(Box);
  ASSERT_TRUE(WriteArchive(Box.DataFile(), {{"Objekte/Bus.cfg", "Addon 1"}, {"Neu/a.txt", "a1"}}));
  RecordingView first;
  std::optional<RunOutcome> outcome;
  outcome = RunInstallation(Box.Job(), first);
  ASSERT_EQ(outcome, RunOutcome::Completed);
}

int Count(const std::vector<Text>& Lines, const Text& Line) {
  return static_cast<int>(std::count(Lines.begin(), Lines.end(), Line));
}

}  // namespace

TEST(InstallUndo, OverwrittenGameFilesAreSavedAndComeBackOnUninstall) {
  Sandbox box;
  PutGameFiles(box);
  ASSERT_TRUE(WriteArchive(box.DataFile(), {{"Objekte/Bus.cfg", "vom Addon"},
                                            {"Spiel.ini", "[Spiel]\r\nAddon=1\r\n"},
                                            {"Neu/Linie 5.txt", "neu"}}));
  const MachineState before = Snapshot(box);
  RecordingView view;
  std::optional<RunOutcome> outcome;

  outcome = RunInstallation(box.Job(), view);

  ASSERT_EQ(outcome, RunOutcome::Completed);
  EXPECT_TRUE(view.Errors.empty());
  const Text bus = box.Game + u"Objekte\\Bus.cfg";
  const Text savedBus = box.UninstallFolder() + u"Objekte\\Bus.cfg";
  const Text ini = box.Game + u"Spiel.ini";
  EXPECT_EQ(ReadBytes(bus), "vom Addon");
  EXPECT_EQ(ReadBytes(ini), "[Spiel]\r\nAddon=1\r\n");
  EXPECT_EQ(ReadBytes(savedBus), "Original des Spiels");
  const std::vector<Text> script = LoadScriptFile(box.ScriptPath());
  EXPECT_EQ(Count(script, u"Move;" + bus + u";" + savedBus), 1);
  EXPECT_EQ(Count(script, u"Move;" + ini + u";" + box.UninstallFolder() + u"Spiel.ini"), 1);
  EXPECT_EQ(Count(script, u"Delete;" + bus), 0);
  EXPECT_EQ(Count(script, u"Delete;" + box.Game + u"Neu\\Linie 5.txt"), 1);
  EXPECT_FALSE(IsFile(ScriptJournal::PathFor(expected::UninstallFolderName)));

  Uninstall(box);

  // The originals' bytes and attributes are back; only the script stays.
  EXPECT_SAME_MACHINE(WithoutUninstallFolder(Snapshot(box), box), before);
  EXPECT_EQ(SnapshotTree(box.UninstallFolder()).size(), 1u);
}

TEST(InstallUndo, ReinstallContinuesTheRecordAndUninstallRestoresTheStateBeforeTheFirst) {
  Sandbox box;
  PutGameFiles(box);
  const MachineState before = Snapshot(box);
  ASSERT_TRUE(WriteArchive(box.DataFile(), {{"Objekte/Bus.cfg", "Addon 1"}, {"Neu/a.txt", "a1"}}));
  RecordingView first;
  std::optional<RunOutcome> outcome;
  outcome = RunInstallation(box.Job(), first);
  ASSERT_EQ(outcome, RunOutcome::Completed);
  const std::vector<Text> firstScript = LoadScriptFile(box.ScriptPath());

  // The same add-on again, now also replacing a game file and adding one.
  ASSERT_TRUE(WriteArchive(
      box.DataFile(),
      {{"Objekte/Bus.cfg", "Addon 2"}, {"Neu/a.txt", "a2"}, {"Neu/Tief/b.txt", "b2"}, {"Spiel.exe", "MZ vom Addon"}}));
  RecordingView second;
  outcome.reset();
  outcome = RunInstallation(box.Job(), second);
  ASSERT_EQ(outcome, RunOutcome::Completed);

  // The first run's saved original is still the game's, not the first add-on.
  EXPECT_EQ(ReadBytes(box.UninstallFolder() + u"Objekte\\Bus.cfg"), "Original des Spiels");
  const std::vector<Text> script = LoadScriptFile(box.ScriptPath());
  for (size_t i = 3; i < script.size(); ++i) {
    EXPECT_EQ(Count(script, script[i]), 1) << TextToUtf8(script[i]);
  }
  // Everything the first run recorded is recorded still.
  for (size_t i = 3; i < firstScript.size(); ++i) {
    EXPECT_EQ(Count(script, firstScript[i]), 1) << TextToUtf8(firstScript[i]);
  }
  EXPECT_EQ(Count(script, u"rmDir;" + box.Game + u"Neu\\Tief\\"), 1);
  EXPECT_EQ(Count(script, u"Move;" + box.Game + u"Spiel.exe;" + box.UninstallFolder() + u"Spiel.exe"), 1);
  // Every key's record still comes after its values.
  const auto position = [&script](const Text& Line) { return std::find(script.begin(), script.end(), Line); };
  EXPECT_LT(position(u"DelRegValue;" + expected::UninstallKey + u"Publisher"),
            position(u"DelRegKey;" + expected::UninstallKey));
  EXPECT_LT(position(u"DelRegValue;" + expected::ProductRegistryKey + u"InstallPath"),
            position(u"DelRegKey;" + expected::ProductRegistryKey));

  Uninstall(box);

  EXPECT_SAME_MACHINE(WithoutUninstallFolder(Snapshot(box), box), before);
}

TEST(InstallUndo, FailedOrCancelledRunTakesBackEverything) {
  struct Case {
    const char* What;
    std::vector<ArchiveEntry> Entries;
    bool RemoveUninstaller = false;
    bool CancelAfterSecondEntry = false;
    bool ThrowInShortcutStep = false;
    bool NoArchive = false;
  };
  const std::vector<ArchiveEntry> good = {{"Objekte/Bus.cfg", "vom Addon"}, {"Neu/Tief/a.txt", "a"}};
  auto with = [&good](ArchiveEntry Last) {
    std::vector<ArchiveEntry> entries = good;
    entries.push_back(Last);
    entries.push_back({"Neu/danach.txt", "nie"});
    return entries;
  };
  const Case cases[] = {
      {"wrong password", with({"Neu/falsch.txt", std::string(5000, 'f'), "falsches Passwort"})},
      {"hostile entry", with({"../Flucht.txt", "boese"})},
      {"uninstaller missing", good, true},
      {"cancel confirmed", with({"Neu/b.txt", "b"}), false, true},
      {"error raised in a later step", good, false, false, true},
      {"data file is no archive", {}, false, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    Sandbox box;
    PutGameFiles(box);
    if (c.NoArchive)
      WriteBytes(box.DataFile(), "kein Archiv");
    else
      ASSERT_TRUE(WriteArchive(box.DataFile(), c.Entries));
    if (c.RemoveUninstaller) DeleteFileW(W(box.Setup + u"uninstall.exe"));
    const MachineState before = Snapshot(box);
    RecordingView view;
    if (c.CancelAfterSecondEntry)
      view.OnProcessMessages = [&view] {
        if (view.MessageRounds == 3) view.Cancel = true;
      };
    if (c.ThrowInShortcutStep)
      view.OnStepText = [](const Text& Value) {
        if (Value == u"Installiere Shortcuts ... ") throw AppError(u"Zugriff verweigert");
      };
    std::optional<RunOutcome> outcome;

    Text raised;
    try {
      outcome = RunInstallation(box.Job(), view);
    } catch (const AppError& e) {
      raised = e.Message();
    }

    if (c.ThrowInShortcutStep)
      EXPECT_FALSE(outcome.has_value()) << "the error passed on";
    else
      EXPECT_EQ(outcome, c.CancelAfterSecondEntry ? RunOutcome::CancelledUndone : RunOutcome::Failed);
    EXPECT_EQ(view.ResultLine, u"Fehler während der Installation.");
    EXPECT_EQ(view.ResultColour, ResultColourFailure);
    EXPECT_SAME_MACHINE(Snapshot(box), before);
    EXPECT_FALSE(IsFile(ScriptJournal::PathFor(expected::UninstallFolderName)));
    EXPECT_FALSE(InstallationRunning());
    if (c.ThrowInShortcutStep) {
      EXPECT_TRUE(view.Errors.empty());
      EXPECT_EQ(raised.substr(0, 18), u"Zugriff verweigert");
      EXPECT_TRUE(EndsWith(raised, kUndone)) << TextToUtf8(raised);
    } else {
      EXPECT_TRUE(raised.empty());
      ASSERT_EQ(view.Errors.size(), 1u);
      EXPECT_TRUE(EndsWith(view.Errors[0], kUndone)) << TextToUtf8(view.Errors[0]);
      EXPECT_GT(view.Errors[0].size(), kUndone.size() + 2) << "the reason comes first";
    }
  }
}

// A reinstall that fails, is cancelled or is killed leaves the first
// installation as it was: its files with the bytes the first run put there
// (the second add-on's differ), its script, keys and saved originals.
TEST(InstallUndo, FailedReinstallLeavesTheFirstInstallationAsItWas) {
  enum class Ending { EntryFails, Cancelled, Killed };
  const struct {
    const char* What;
    Ending How;
  } cases[] = {{"an entry fails", Ending::EntryFails}, {"cancelled", Ending::Cancelled}, {"killed", Ending::Killed}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    Sandbox box;
    ASSERT_NO_FATAL_FAILURE(InstallFirstVersion(box));
    const MachineState installed = Snapshot(box);

    std::vector<ArchiveEntry> entries = {{"Objekte/Bus.cfg", "Addon 2"},
                                         {"Spiel.exe", "MZ vom Addon"},
                                         {"Neu/a.txt", "a2"},
                                         {"Neu/Tief/b.txt", "b2"}};
    if (c.How == Ending::EntryFails) entries.push_back({"Neu/kaputt.txt", "x", "falsches Passwort"});
    ASSERT_TRUE(WriteArchive(box.DataFile(), entries));
    RecordingView second;
    if (c.How == Ending::Cancelled)
      second.OnProcessMessages = [&second] {
        if (second.MessageRounds == 4) second.Cancel = true;
      };
    // Killed once both files of the first installation were replaced.
    bool killed = false;
    if (c.How == Ending::Killed)
      ScriptJournal::SetKillSwitchForTests([&, replaced = 0](const Text&) mutable {
        if (ReadBytes(box.Game + u"Neu\\a.txt") == "a2" && ++replaced == 2) killed = true;
        return killed;
      });
    std::optional<RunOutcome> outcome;
    try {
      outcome = RunInstallation(box.Job(), second);
    } catch (const AppError&) {
    }
    ScriptJournal::SetKillSwitchForTests(nullptr);
    if (c.How == Ending::Killed)
      EXPECT_FALSE(outcome.has_value()) << "the kill passed on as an error";
    else
      EXPECT_EQ(outcome, c.How == Ending::Cancelled ? RunOutcome::CancelledUndone : RunOutcome::Failed);
    if (c.How == Ending::Killed) {
      ASSERT_TRUE(killed);
      EXPECT_EQ(ReadBytes(box.Game + u"Objekte\\Bus.cfg"), "Addon 2") << "the run had replaced the file";
      EXPECT_EQ(RecoverInterruptedInstallation(expected::UninstallFolderName).Kind, Recovery::Outcome::TakenBack);
    } else {
      ASSERT_EQ(second.Errors.size(), 1u);
      EXPECT_TRUE(EndsWith(second.Errors[0], kUndone)) << TextToUtf8(second.Errors[0]);
    }

    EXPECT_EQ(ReadBytes(box.Game + u"Objekte\\Bus.cfg"), "Addon 1");
    EXPECT_EQ(ReadBytes(box.Game + u"Neu\\a.txt"), "a1");
    EXPECT_SAME_MACHINE(Snapshot(box), installed);  // the first run's script, files, keys and saved originals
    EXPECT_FALSE(IsFile(ScriptJournal::PathFor(expected::UninstallFolderName)));

    Uninstall(box);
    EXPECT_EQ(ReadBytes(box.Game + u"Objekte\\Bus.cfg"), "Original des Spiels");
    EXPECT_EQ(ReadBytes(box.Game + u"Spiel.exe"), "MZ das Spiel");
    EXPECT_FALSE(IsFolder(box.Game + u"Neu\\"));
  }
}

// A step that fails once the new uninstall.dat is written (the journal's
// last line, the digest in the entry) takes that file back with the rest:
// a first installation leaves nothing, a reinstall its earlier script.
TEST(InstallUndo, AFailureAfterUninstallDatIsWrittenTakesTheScriptBackToo) {
  const struct {
    const char* What;
    bool Reinstall;
  } cases[] = {{"first installation", false}, {"reinstall", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    Sandbox box;
    if (c.Reinstall) {
      ASSERT_NO_FATAL_FAILURE(InstallFirstVersion(box));
    } else {
      PutGameFiles(box);
    }
    const MachineState before = Snapshot(box);
    ASSERT_TRUE(WriteArchive(box.DataFile(), {{"Objekte/Bus.cfg", "Addon 2"}, {"Neu/b.txt", "b2"}}));
    bool failed = false;
    ScriptJournal::SetFailSwitchForTests([&](const Text& Line) {
      if (Line.rfind(u"Fertig=", 0) != 0) return false;
      EXPECT_TRUE(IsFile(box.ScriptPath())) << "the new script is written when the journal ends";
      return failed = true;
    });
    RecordingView view;
    EXPECT_THROW(RunInstallation(box.Job(), view), AppError);
    ScriptJournal::SetFailSwitchForTests(nullptr);
    ASSERT_TRUE(failed);
    EXPECT_SAME_MACHINE(Snapshot(box), before);
    EXPECT_EQ(IsFile(box.ScriptPath()), c.Reinstall);
    EXPECT_FALSE(IsFile(ScriptJournal::PathFor(expected::UninstallFolderName)));
    if (c.Reinstall) Uninstall(box);
    EXPECT_EQ(ReadBytes(box.Game + u"Objekte\\Bus.cfg"), "Original des Spiels");
  }
}

// A reinstall killed in its later steps (the uninstall entry, the product
// key, the new uninstall.dat) leaves the first installation whole at the
// next start: its files, its uninstall.dat with the digest in its entry, so
// that it can still be removed; the entry's and the key's records belong to
// the first installation and stay.
TEST(InstallUndo, ReinstallKilledInItsLaterStepsKeepsTheFirstInstallationRemovable) {
  const auto ends = [](const Text& Line, const Text& Tail) { return EndsWith(Line, Tail); };
  const struct {
    const char* Step;
    std::function<bool(const Text& Line)> IsStep;
  } cases[] = {
      // Killed at the next line of the journal: once the entry's values, the
      // shortcut and the product key were written again.
      {"the earlier uninstaller set aside",
       [&](const Text& L) { return L.rfind(u"Move;", 0) == 0 && ends(L, u"\\uninstall.exe.vorher"); }},
      {"the earlier uninstall.dat set aside",
       [&](const Text& L) { return L.rfind(u"Move;", 0) == 0 && ends(L, u"\\uninstall.dat.vorher"); }},
      {"the new uninstall.dat, not yet its digest",
       [&](const Text& L) { return L.rfind(u"Delete;", 0) == 0 && ends(L, u"\\uninstall.dat"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Step);
    Sandbox box;
    ASSERT_NO_FATAL_FAILURE(InstallFirstVersion(box));
    const Tree installed = Snapshot(box).Files;
    const std::string firstScript = ReadBytes(box.ScriptPath());

    ASSERT_TRUE(
        WriteArchive(box.DataFile(), {{"Objekte/Bus.cfg", "Addon 2"}, {"Neu/a.txt", "a2"}, {"Neu/b.txt", "b2"}}));
    bool stepDone = false, killed = false;
    ScriptJournal::SetKillSwitchForTests([&](const Text& Line) {
      if (stepDone) return killed = true;
      stepDone = c.IsStep(Line);
      return false;
    });
    RecordingView second;
    std::optional<RunOutcome> outcome;
    EXPECT_THROW(outcome = RunInstallation(box.Job(), second), AppError);
    ScriptJournal::SetKillSwitchForTests(nullptr);
    ASSERT_TRUE(killed) << "the step came and the run was killed after it";

    EXPECT_EQ(RecoverInterruptedInstallation(expected::UninstallFolderName).Kind, Recovery::Outcome::TakenBack);
    EXPECT_EQ(Snapshot(box).Files, installed);
    EXPECT_EQ(ReadBytes(box.ScriptPath()), firstScript);
    EXPECT_TRUE(KeyExists(expected::UninstallKey));
    EXPECT_EQ(ReadValue(expected::UninstallKey, kScriptDigestValue), FileSha256Hex(box.ScriptPath()));
    EXPECT_NE(ReadValue(expected::UninstallKey, u"UninstallString"), u"<missing>");
    EXPECT_TRUE(KeyExists(expected::ProductKeyPath));

    Uninstall(box);
    EXPECT_EQ(ReadBytes(box.Game + u"Objekte\\Bus.cfg"), "Original des Spiels");
    EXPECT_FALSE(IsFolder(box.Game + u"Neu\\"));
  }
}

// A complete reinstall keeps no copy of the files it replaced.
TEST(InstallUndo, CompleteReinstallLeavesNoEarlierVersionBehind) {
  Sandbox box;
  PutGameFiles(box);
  ASSERT_TRUE(WriteArchive(box.DataFile(), {{"Objekte/Bus.cfg", "Addon 1"}, {"Neu/a.txt", "a1"}}));
  RecordingView first;
  std::optional<RunOutcome> outcome;
  outcome = RunInstallation(box.Job(), first);
  ASSERT_EQ(outcome, RunOutcome::Completed);
  const Tree savedBefore = SnapshotTree(box.UninstallFolder());
  const std::vector<Text> firstScript = LoadScriptFile(box.ScriptPath());

  ASSERT_TRUE(WriteArchive(box.DataFile(), {{"Objekte/Bus.cfg", "Addon 2"}, {"Neu/a.txt", "a2"}}));
  RecordingView second;
  outcome.reset();
  outcome = RunInstallation(box.Job(), second);
  ASSERT_EQ(outcome, RunOutcome::Completed);

  EXPECT_EQ(ReadBytes(box.Game + u"Objekte\\Bus.cfg"), "Addon 2");
  EXPECT_EQ(ReadBytes(box.Game + u"Neu\\a.txt"), "a2");
  Tree saved = SnapshotTree(box.UninstallFolder());
  Tree expectedSaved = savedBefore;
  saved.erase(u"uninstall.dat");
  expectedSaved.erase(u"uninstall.dat");
  EXPECT_EQ(saved, expectedSaved) << "nothing but the game's originals, the uninstaller and the script";
  // Beside what the new version puts at its paths, no record of the versions
  // put aside.
  const auto records = [](const std::vector<Text>& Lines) {
    return std::count_if(Lines.begin(), Lines.end(), [](const Text& L) { return !ParseContentRecord(L); });
  };
  EXPECT_EQ(records(LoadScriptFile(box.ScriptPath())), records(firstScript)) << "no record of the versions put aside";
}

TEST(InstallUndo, LockedGameFileNamesTheFileAndTheRunIsTakenBack) {
  Sandbox box;
  PutGameFiles(box);
  ASSERT_TRUE(WriteArchive(box.DataFile(), {{"Neu/a.txt", "a"}, {"Objekte/Bus.cfg", "vom Addon"}}));
  const MachineState before = Snapshot(box);
  // The game runs and holds its file open without sharing.
  win::UniqueHandle held(
      CreateFileW(W(box.Game + u"Objekte\\Bus.cfg"), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(held);
  RecordingView view;
  std::optional<RunOutcome> outcome;

  outcome = RunInstallation(box.Job(), view);
  held.Reset();

  EXPECT_EQ(outcome, RunOutcome::Failed);
  ASSERT_EQ(view.Errors.size(), 1u);
  EXPECT_NE(view.Errors[0].find(box.Game + u"Objekte\\Bus.cfg"), Text::npos) << TextToUtf8(view.Errors[0]);
  EXPECT_TRUE(EndsWith(view.Errors[0], kUndone));
  EXPECT_SAME_MACHINE(Snapshot(box), before);
}

TEST(InstallUndo, JournalOfAKilledRunIsTakenBackAtTheNextStart) {
  Sandbox box;
  PutGameFiles(box);
  const MachineState before = Snapshot(box);
  const Text uninstallFolder = box.UninstallFolder();
  const Text bus = box.Game + u"Objekte\\Bus.cfg";
  const Text ini = box.Game + u"Spiel.ini";
  // What a run had done when it was killed: its folders, one original saved
  // and replaced, the next original recorded but not yet moved, a finished
  // file, and an entry half-written to its temporary file.
  {
    ScriptJournal journal;
    journal.Begin(ScriptJournal::PathFor(expected::UninstallFolderName), u"Journal=" + uninstallFolder);
    for (const Text& line : std::vector<Text>{
             u"Program=x", u"Quelle=y", u"Destination=" + uninstallFolder, u"rmDir;" + uninstallFolder,
             u"rmDir;" + box.Game + u"Neu\\", u"Delete;" + box.Game + u"Neu\\a.txt",
             u"rmDir;" + uninstallFolder + u"Objekte\\", u"Move;" + bus + u";" + uninstallFolder + u"Objekte\\Bus.cfg",
             u"Move;" + ini + u";" + uninstallFolder + u"Spiel.ini", u"Delete;" + box.Game + u"Neu\\b.txt"})
      journal.Add(line);
    journal.Flush();
    journal.Release();  // the process is gone; its file stays
  }
  CreateDirectoryW(W(uninstallFolder), nullptr);
  CreateDirectoryW(W(box.Game + u"Neu\\"), nullptr);
  WriteBytes(box.Game + u"Neu\\a.txt", "a");
  CreateDirectoryW(W(uninstallFolder + u"Objekte\\"), nullptr);
  ASSERT_TRUE(MoveFileW(W(bus), W(uninstallFolder + u"Objekte\\Bus.cfg")));
  WriteBytes(bus, "vom Addon");
  WriteBytes(box.Game + u"Neu\\b.txt.~1f-2.tmp", "halb");

  const Recovery found = RecoverInterruptedInstallation(expected::UninstallFolderName);
  EXPECT_EQ(found.Kind, Recovery::Outcome::TakenBack);
  EXPECT_EQ(found.Message, Text());

  EXPECT_SAME_MACHINE(Snapshot(box), before);
  const Text journal = ScriptJournal::PathFor(expected::UninstallFolderName);
  EXPECT_FALSE(IsFile(journal));
  EXPECT_FALSE(KeyExists(ScriptJournal::KeyPathFor(journal))) << "the seal's key goes with the journal";
  EXPECT_EQ(RecoverInterruptedInstallation(expected::UninstallFolderName).Kind, Recovery::Outcome::Nothing);
}

namespace {

// What a program without administrator rights could aim at through a
// journal in the user's temporary folder (where earlier versions kept it and
// the setup still reads it): a file outside the game folder and a value
// outside the add-on's keys.
struct Victims {
  Text File;
  Text Key = u"SOFTWARE\\Addon-Test Fremd";
  Text ValuePath() const { return u"\\" + Key + u"\\Keep"; }

  explicit Victims(const Sandbox& Box) : File(Box.Root.Path() + u"Fremd\\wichtig.txt") {
    MakeFolder(Box.Root.Path() + u"Fremd\\");
    WriteBytes(File, "des Benutzers");
    SetValue(Key, u"Keep", u"bleibt");
  }
  ~Victims() { RemoveKeyTree(Key); }
  void ExpectUntouched() const {
    EXPECT_EQ(ReadBytes(File), "des Benutzers");
    EXPECT_EQ(ReadValue(Key, u"Keep"), u"bleibt");
  }
};

void WriteUtf8Journal(const Text& Path, const std::string& Body) { WriteBytes(Path, "\xEF\xBB\xBF" + Body); }

std::string Utf8(const Text& Value) { return TextToUtf8(Value); }

}  // namespace

// A journal that no run of this setup wrote, or one that was changed after
// it was written, is set aside with its reason and not obeyed at all; a
// killed run's journal in the same place is still taken back in full. So in
// the journal folder and at the earlier place in the user's temporary
// folder; there a refused journal's key stays (its name is the same for the
// journal of every account, so it may be another's).
namespace {

void ExpectPlantedOrChangedJournalsRefused(bool earlierPlace) {
  Sandbox box;
  PutGameFiles(box);
  const Text path = earlierPlace ? ScriptJournal::EarlierPathFor(expected::UninstallFolderName)
                                 : ScriptJournal::PathFor(expected::UninstallFolderName);
  Text problem;
  ASSERT_TRUE(PrepareJournalFolder(JournalFolderPath(), problem)) << TextToUtf8(problem);
  const Text uninstallFolder = box.UninstallFolder();
  const Text added = box.Game + u"Neu.txt";

  struct Case {
    const char* Name;
    // Leaves a journal at the path; Victims' records are in it.
    std::function<void(const Victims&)> Plant;
    const char16_t* Reason;
  };
  const auto sealedRun = [&](const Victims&) {
    ScriptJournal journal;
    journal.Begin(path, u"Journal=" + uninstallFolder);
    journal.Add(u"Program=x");
    journal.Add(u"Delete;" + added);
    journal.Flush();
    journal.Release();
  };
  const Case cases[] = {
      {"written by hand, no key",
       [&](const Victims& V) {
         WriteUtf8Journal(path, Utf8(u"Journal=" + uninstallFolder + u"\r\nDelete;" + V.File + u"\r\nDelRegValue;" +
                                     V.ValuePath() + u"\r\n"));
       },
       u"keinen Schl\u00FCssel"},
      {"seals copied from nowhere, no key",
       [&](const Victims& V) {
         WriteUtf8Journal(path, "0123456789abcdef0123456789abcdef " + Utf8(u"Journal=" + uninstallFolder) +
                                    "\r\n0123456789abcdef0123456789abcdef " + Utf8(u"Delete;" + V.File) + "\r\n");
       },
       u"keinen Schl\u00FCssel"},
      {"a line added to a sealed journal",
       [&](const Victims& V) {
         sealedRun(V);
         const std::string body = ReadBytes(path);
         WriteBytes(path, body + "0123456789abcdef0123456789abcdef " + Utf8(u"Delete;" + V.File) + "\r\n");
       },
       u"Zeile 4 tr\u00E4gt nicht das Siegel"},
      {"a sealed line changed",
       [&](const Victims& V) {
         sealedRun(V);
         std::string body = ReadBytes(path);
         const std::string from = Utf8(u"Delete;" + added), to = Utf8(u"Delete;" + V.File);
         body.replace(body.find(from), from.size(), to);
         WriteBytes(path, body);
       },
       u"Zeile 3 tr\u00E4gt nicht das Siegel"},
      {"a sealed line removed",
       [&](const Victims& V) {
         sealedRun(V);
         std::string body = ReadBytes(path);
         const size_t second = body.find("\r\n") + 2;
         body.erase(second, body.find("\r\n", second) + 2 - second);
         WriteBytes(path, body);
       },
       u"Zeile 2 tr\u00E4gt nicht das Siegel"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Victims victims(box);
    WriteBytes(added, "vom Addon");
    c.Plant(victims);
    const bool hadKey = KeyExists(ScriptJournal::KeyPathFor(path));
    const MachineState before = Snapshot(box);

    const Recovery found = RecoverInterruptedInstallation(expected::UninstallFolderName);

    EXPECT_EQ(found.Kind, Recovery::Outcome::Refused);
    EXPECT_NE(found.Message.find(path), Text::npos) << TextToUtf8(found.Message);
    EXPECT_NE(found.Message.find(c.Reason), Text::npos) << TextToUtf8(found.Message);
    victims.ExpectUntouched();
    EXPECT_SAME_MACHINE(Snapshot(box), before);
    EXPECT_TRUE(IsFile(added)) << "nothing of a refused journal is obeyed";
    EXPECT_FALSE(IsFile(path));
    EXPECT_TRUE(IsFile(path + u".abgewiesen")) << "set aside";
    EXPECT_EQ(KeyExists(ScriptJournal::KeyPathFor(path)), earlierPlace && hadKey);
    EXPECT_EQ(RecoverInterruptedInstallation(expected::UninstallFolderName).Kind, Recovery::Outcome::Nothing);
    DeleteFileW(W(path + u".abgewiesen"));
    RemoveKeyTree(ScriptJournal::KeyPathFor(path));
  }
  // The same journal left as the run wrote it is obeyed.
  Victims victims(box);
  sealedRun(victims);
  EXPECT_EQ(RecoverInterruptedInstallation(expected::UninstallFolderName).Kind, Recovery::Outcome::TakenBack);
  EXPECT_FALSE(IsFile(added));
  EXPECT_FALSE(IsFile(path));
  EXPECT_FALSE(KeyExists(ScriptJournal::KeyPathFor(path)));
  victims.ExpectUntouched();
}

}  // namespace

TEST(InstallUndo, PlantedOrChangedJournalIsSetAsideAndNothingOfItIsObeyed) {
  for (const bool earlierPlace : {false, true}) {
    SCOPED_TRACE(earlierPlace ? "at the earlier place" : "in the journal folder");
    ExpectPlantedOrChangedJournalsRefused(earlierPlace);
  }
}

// Even a journal that carries its seals is held to the roots of the run
// that wrote it: records outside the game folder, the start-menu group and
// the add-on's keys, or through a folder that leads out of the game folder,
// are passed over and named; the add-on's own records are taken back.
TEST(InstallUndo, SealedJournalIsHeldToTheRootsOfItsRun) {
  Sandbox box;
  PutGameFiles(box);
  Victims victims(box);
  const Text uninstallFolder = box.UninstallFolder();
  const Text added = box.Game + u"Neu.txt";
  WriteBytes(added, "vom Addon");
  {
    ScriptJournal journal;
    journal.Begin(ScriptJournal::PathFor(expected::UninstallFolderName), u"Journal=" + uninstallFolder);
    for (const Text& line :
         std::vector<Text>{u"Program=x", u"Delete;" + victims.File, u"Delete;" + added,
                           u"DelRegValue;" + victims.ValuePath(), u"Delete;" + box.Game + u"..\\Fremd\\wichtig.txt"})
      journal.Add(line);
    journal.Flush();
    journal.Release();
  }
  const Recovery found = RecoverInterruptedInstallation(expected::UninstallFolderName);
  EXPECT_EQ(found.Kind, Recovery::Outcome::TakenBack);
  EXPECT_FALSE(IsFile(added));
  victims.ExpectUntouched();
  EXPECT_NE(found.Message.find(u"3 Eintr\u00E4ge des Protokolls wurden nicht ausgef\u00FChrt"), Text::npos)
      << TextToUtf8(found.Message);
  EXPECT_NE(found.Message.find(victims.File), Text::npos);
}

// A run killed after any kind of step is taken back in full at the next
// start: folders, new files, saved originals, the uninstaller's copy, every
// value and key of the uninstall entry, the shortcut in the start menu, the
// product key, and uninstall.dat written before its digest. The journal's
// kill switch ends the run the moment the line after the step reaches the
// journal (so the step itself was done), or when the finished run would let
// its journal go, and leaves the journal as a killed process would. The
// recovery finds every record of a real run inside the add-on's roots. A run
// killed only when it lets its journal go had finished (uninstall.dat and
// its digest in place): its installation stays and the journal goes.
TEST(InstallUndo, RunKilledAfterEachKindOfStepIsTakenBackAtTheNextStart) {
  struct Case {
    const char* Step;
    std::function<bool(const Text& Line)> IsStep;  // the journal line of the step; empty text: the journal's end
    bool Finished = false;                         // the run had finished: the recovery keeps it
  };
  const auto starts = [](const Text& Line, const Text& Head) { return Line.rfind(Head, 0) == 0; };
  const auto ends = [](const Text& Line, const Text& Tail) { return EndsWith(Line, Tail); };
  const Case cases[] = {
      {"a folder of the game", [&](const Text& L) { return starts(L, u"rmDir;") && ends(L, u"Neu\\"); }},
      {"a new file", [&](const Text& L) { return starts(L, u"Delete;") && ends(L, u"Linie 5.txt"); }},
      {"a saved original", [&](const Text& L) { return starts(L, u"Move;"); }},
      {"the uninstaller's copy", [&](const Text& L) { return starts(L, u"RenDel;"); }},
      {"the entry's first value", [&](const Text& L) { return ends(L, u"\\DisplayName"); }},
      {"the entry's last value", [&](const Text& L) { return ends(L, u"\\NoRepair"); }},
      {"the start-menu folder",
       [&](const Text& L) { return starts(L, u"rmDir;") && ends(L, expected::StartMenuGroup); }},
      {"the shortcut", [&](const Text& L) { return starts(L, u"Delete;") && ends(L, u".lnk"); }},
      {"the product key", [&](const Text& L) { return ends(L, u"\\InstallPath"); }},
      {"uninstall.dat, not yet its digest",
       [&](const Text& L) { return starts(L, u"Delete;") && ends(L, u"\\uninstall.dat"); }},
      {"uninstall.dat and its digest", [&](const Text& L) { return L.empty(); }, true},
  };
  const Text programs = CommonProgramsFolder();
  const Text publisherFolder = programs + expected::PublisherFolder + u"\\";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Step);
    Sandbox box;
    PutGameFiles(box);
    RemoveTree(publisherFolder);
    ASSERT_TRUE(WriteArchive(box.DataFile(), {{"Objekte/Bus.cfg", "vom Addon"},
                                              {"Neu/Linie 5.txt", "neu"},
                                              {TextToUtf8(expected::ManualFileName), "%PDF Handbuch"}}));
    MachineState before = Snapshot(box);
    const Tree menuBefore = SnapshotTree(programs);
    TInstallJob job = box.Job();
    job.Product.StartMenuGroupFolder = programs + expected::StartMenuGroup;

    bool stepDone = false, killed = false;
    ScriptJournal::SetKillSwitchForTests([&](const Text& Line) {
      // The end of the journal is a step of its own: the kill comes there.
      if (stepDone || (Line.empty() && c.IsStep(Line))) return killed = true;
      stepDone = c.IsStep(Line);
      return false;
    });
    RecordingView view;
    std::optional<RunOutcome> outcome;
    EXPECT_THROW(outcome = RunInstallation(job, view), AppError);
    ScriptJournal::SetKillSwitchForTests(nullptr);
    ASSERT_TRUE(killed) << "the step came and the run was killed after it";
    EXPECT_NE(Snapshot(box).Files, before.Files) << "the run had changed the game folder";
    const Text journal = ScriptJournal::PathFor(expected::UninstallFolderName);
    ASSERT_TRUE(IsFile(journal));
    if (c.Finished) {
      const MachineState installed = Snapshot(box);
      const Tree menuInstalled = SnapshotTree(programs);
      const Recovery found = RecoverInterruptedInstallation(expected::UninstallFolderName);
      EXPECT_EQ(found.Kind, Recovery::Outcome::Finished);
      EXPECT_EQ(found.Message, Text());
      EXPECT_SAME_MACHINE(Snapshot(box), installed);
      EXPECT_EQ(SnapshotTree(programs), menuInstalled);
      EXPECT_FALSE(IsFile(journal));
      EXPECT_FALSE(KeyExists(ScriptJournal::KeyPathFor(journal)));
      Uninstall(box);
      RemoveProductKeys();
      RemoveTree(publisherFolder);
      continue;
    }

    const Recovery found = RecoverInterruptedInstallation(expected::UninstallFolderName);
    EXPECT_EQ(found.Kind, Recovery::Outcome::TakenBack);
    EXPECT_EQ(found.Message, Text()) << "every record of the run lies in its roots";
    EXPECT_SAME_MACHINE(Snapshot(box), before);
    EXPECT_EQ(SnapshotTree(programs), menuBefore);
    EXPECT_FALSE(KeyExists(expected::UninstallKey));
    EXPECT_FALSE(KeyExists(expected::ProductKeyPath));
    EXPECT_FALSE(KeyExists(u"SOFTWARE\\" + expected::PublisherFolder));
    RemoveTree(publisherFolder);
  }
}

// A game file that the game holds open is asked about before the run goes
// on: once the game has let go, "Wiederholen" saves and replaces it and the
// run completes; the run without boxes waits a few seconds by itself.
TEST(InstallUndo, HeldGameFileIsRetriedOnceTheGameLetsGo) {
  Sandbox box;
  PutGameFiles(box);
  ASSERT_TRUE(WriteArchive(box.DataFile(), {{"Neu/a.txt", "a"}, {"Objekte/Bus.cfg", "vom Addon"}}));
  const Text bus = box.Game + u"Objekte\\Bus.cfg";
  win::UniqueHandle held(CreateFileW(W(bus), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(held);
  RecordingView view;
  view.OnBusyFile = [&](const Text&, const Text&) {
    held.Reset();
    return true;
  };
  std::optional<RunOutcome> outcome;

  outcome = RunInstallation(box.Job(), view);

  EXPECT_EQ(outcome, RunOutcome::Completed);
  EXPECT_TRUE(view.Errors.empty());
  EXPECT_EQ(view.BusyFiles, std::vector<Text>{bus});
  EXPECT_EQ(ReadBytes(bus), "vom Addon");
  EXPECT_EQ(ReadBytes(box.UninstallFolder() + u"Objekte\\Bus.cfg"), "Original des Spiels");
}

// A saved original is never replaced, however the run comes to the same save
// name again: an archive that holds a name twice in another letter case (the
// second replaces the add-on's own first file, which needs no saving), and a
// save folder that already holds a file of that name that no record knows of
// (left by a run whose journal went missing, or by a restore that failed):
// the original then goes to a free name beside it, which its "Move;" record
// names. The uninstall brings the game's files back.
TEST(InstallUndo, SavedOriginalsAreNeverReplaced) {
  struct Case {
    const char* What;
    std::vector<ArchiveEntry> Entries;
    bool LeftoverSave = false;
    Text SavedAs;  // where the original of Objekte\Bus.cfg goes, below the uninstall folder
  };
  const Case cases[] = {
      {"one name twice in another letter case",
       {{"Objekte/Bus.cfg", "Addon erste Fassung"}, {"OBJEKTE/BUS.CFG", "Addon zweite Fassung"}},
       false,
       u"Objekte\\Bus.cfg"},
      {"a save of that name is there already", {{"Objekte/Bus.cfg", "vom Addon"}}, true, u"Objekte\\Bus (2).cfg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    Sandbox box;
    PutGameFiles(box);
    const Text leftover = box.UninstallFolder() + u"Objekte\\Bus.cfg";
    // The uninstall folder of an earlier run of this setup, as the setup
    // makes it (only administrators can change it).
    KeptAccessLists lists;
    if (c.LeftoverSave) {
      ASSERT_TRUE(KeptAccessLists::MakeOwnFolder(box.UninstallFolder()));
      MakeFolders(box.UninstallFolder() + u"Objekte\\");
      WriteBytes(leftover, "Sicherung eines fr\xC3\xBChren Laufs");
    }
    ASSERT_TRUE(WriteArchive(box.DataFile(), c.Entries));
    const MachineState before = Snapshot(box);
    RecordingView view;
    std::optional<RunOutcome> outcome;

    outcome = RunInstallation(box.Job(), view);

    ASSERT_EQ(outcome, RunOutcome::Completed);
    const Text bus = box.Game + u"Objekte\\Bus.cfg";
    const Text saved = box.UninstallFolder() + c.SavedAs;
    EXPECT_EQ(ReadBytes(saved), "Original des Spiels");
    EXPECT_EQ(ReadBytes(bus), c.Entries.back().Data);
    if (c.LeftoverSave) EXPECT_EQ(ReadBytes(leftover), "Sicherung eines fr\xC3\xBChren Laufs");
    const std::vector<Text> script = LoadScriptFile(box.ScriptPath());
    EXPECT_EQ(Count(script, u"Move;" + bus + u";" + saved), 1);
    EXPECT_EQ(std::count_if(script.begin(), script.end(), [](const Text& L) { return L.rfind(u"Move;", 0) == 0; }), 1);

    Uninstall(box);

    EXPECT_SAME_MACHINE(WithoutUninstallFolder(Snapshot(box), box), WithoutUninstallFolder(before, box));
    if (c.LeftoverSave) EXPECT_EQ(ReadBytes(leftover), "Sicherung eines fr\xC3\xBChren Laufs");
  }
}

// A reinstall into the same game folder spelt differently (other letter
// case, the short 8.3 name, a path through a link) is a reinstall: it finds
// the earlier installation's files as the add-on's own, keeps the game's
// saved originals, and the uninstall restores the game as it was before the
// first installation.
TEST(InstallUndo, ReinstallThroughAnotherSpellingOfTheGameFolderKeepsTheOriginals) {
  struct Case {
    const char* What;
    std::function<Text(const Sandbox&)> Spelling;  // the game folder, with its closing backslash
  };
  const Case cases[] = {
      {"other letter case", [](const Sandbox& B) { return UpperCaseText(B.Game); }},
      {"short name",
       [](const Sandbox& B) {
         wchar_t buffer[MAX_PATH] = {};
         const DWORD length = GetShortPathNameW(W(B.Game), buffer, MAX_PATH);
         return (length == 0 || length >= MAX_PATH) ? Text() : FromW(buffer, length);
       }},
      {"through a link",
       [](const Sandbox& B) {
         const Text link = B.Root.Path() + u"Verkn\u00FCpfung";
         return MakeFolderLink(link, WithoutSeparator(B.Game)) ? link + u"\\" : Text();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    Sandbox box;
    PutGameFiles(box);
    const MachineState before = Snapshot(box);
    ASSERT_TRUE(WriteArchive(box.DataFile(), {{"Objekte/Bus.cfg", "Addon 1"}, {"Neu/a.txt", "a1"}}));
    RecordingView first;
    std::optional<RunOutcome> outcome;
    outcome = RunInstallation(box.Job(), first);
    ASSERT_EQ(outcome, RunOutcome::Completed);

    const Text spelling = c.Spelling(box);
    ASSERT_FALSE(spelling.empty());
    ASSERT_NE(spelling, box.Game);
    ASSERT_TRUE(IsFile(spelling + u"Objekte\\Bus.cfg"));
    ASSERT_TRUE(
        WriteArchive(box.DataFile(), {{"Objekte/Bus.cfg", "Addon 2"}, {"Neu/a.txt", "a2"}, {"Neu/b.txt", "b2"}}));
    TInstallJob job = box.Job();
    job.Destination = spelling;
    RecordingView second;
    outcome.reset();
    outcome = RunInstallation(job, second);
    ASSERT_EQ(outcome, RunOutcome::Completed);

    EXPECT_EQ(ReadBytes(box.Game + u"Objekte\\Bus.cfg"), "Addon 2");
    EXPECT_EQ(ReadBytes(box.UninstallFolder() + u"Objekte\\Bus.cfg"), "Original des Spiels");
    // The records keep the earlier installation's spelling of the folder.
    const std::vector<Text> script = LoadScriptFile(box.ScriptPath());
    EXPECT_EQ(Count(script, u"Delete;" + box.Game + u"Neu\\b.txt"), 1);
    EXPECT_EQ(ReadValue(expected::UninstallKey, u"InstallLocation"), box.Game);

    Uninstall(box);

    EXPECT_SAME_MACHINE(WithoutUninstallFolder(Snapshot(box), box), before);
    RemoveDirectoryW(W(box.Root.Path() + u"Verkn\u00FCpfung"));
  }
}

// A complete run whose journal cannot be deleted (another program holds it
// open) is still a success; the next start finds uninstall.dat and the
// digest of that run in place, keeps the installation and lets the journal
// go.
TEST(InstallUndo, JournalThatOutlivesACompleteRunIsDiscardedAtTheNextStart) {
  Sandbox box;
  PutGameFiles(box);
  ASSERT_TRUE(WriteArchive(box.DataFile(), {{"Objekte/Bus.cfg", "vom Addon"}, {"Neu/a.txt", "a"}}));
  const Text journal = ScriptJournal::PathFor(expected::UninstallFolderName);
  win::UniqueHandle held;
  ScriptJournal::SetKillSwitchForTests([&](const Text& Line) {
    // The run is about to let its journal go: another program opens it.
    if (Line.empty())
      held.Reset(CreateFileW(W(journal), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                             nullptr));
    return false;
  });
  RecordingView view;
  std::optional<RunOutcome> outcome;
  outcome = RunInstallation(box.Job(), view);
  ScriptJournal::SetKillSwitchForTests(nullptr);
  ASSERT_TRUE(held);
  EXPECT_EQ(outcome, RunOutcome::Completed);
  EXPECT_TRUE(view.Errors.empty());
  EXPECT_TRUE(IsFile(journal)) << "the journal could not be deleted";
  held.Reset();
  const MachineState installed = Snapshot(box);

  const Recovery found = RecoverInterruptedInstallation(expected::UninstallFolderName);

  EXPECT_EQ(found.Kind, Recovery::Outcome::Finished);
  EXPECT_EQ(found.Message, Text());
  EXPECT_SAME_MACHINE(Snapshot(box), installed);
  EXPECT_EQ(ReadBytes(box.Game + u"Objekte\\Bus.cfg"), "vom Addon");
  EXPECT_FALSE(IsFile(journal));
  EXPECT_FALSE(KeyExists(ScriptJournal::KeyPathFor(journal)));
  EXPECT_EQ(RecoverInterruptedInstallation(expected::UninstallFolderName).Kind, Recovery::Outcome::Nothing);
}

// An undo that cannot take everything back (a file of the run that another
// program holds open) does not say that everything was taken back: the
// message names what stays, the journal stays, a start while it cannot be
// taken back either says so again and installs nothing, and once the file
// is free the next start takes the rest back.
TEST(InstallUndo, UndoThatCannotTakeEverythingBackKeepsItsJournalAndSaysSo) {
  Sandbox box;
  PutGameFiles(box);
  ASSERT_TRUE(WriteArchive(box.DataFile(), {{"Neu/a.txt", "a"},
                                            {"Objekte/Bus.cfg", "vom Addon"},
                                            {"Neu/kaputt.txt", "x", "falsches Passwort"}}));
  const MachineState before = Snapshot(box);
  const Text added = box.Game + u"Neu\\a.txt";
  const Text journal = ScriptJournal::PathFor(expected::UninstallFolderName);
  win::UniqueHandle held;
  const auto hold = [&] {
    held.Reset(CreateFileW(W(added), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  };
  RecordingView view;
  view.OnProcessMessages = [&] {
    if (!held && IsFile(added)) hold();
  };
  std::optional<RunOutcome> outcome;

  outcome = RunInstallation(box.Job(), view);

  ASSERT_TRUE(held) << "the test held the run's first file";
  EXPECT_EQ(outcome, RunOutcome::Failed);
  ASSERT_EQ(view.Errors.size(), 1u);
  const Text& message = view.Errors[0];
  EXPECT_EQ(message.find(kUndone), Text::npos) << TextToUtf8(message);
  EXPECT_NE(message.find(u"nicht r\u00FCckg\u00E4ngig gemacht werden"), Text::npos) << TextToUtf8(message);
  EXPECT_NE(message.find(added), Text::npos) << TextToUtf8(message);
  EXPECT_EQ(ReadBytes(box.Game + u"Objekte\\Bus.cfg"), "Original des Spiels") << "the rest was taken back";
  EXPECT_TRUE(IsFile(journal)) << "the journal stays for the next start";

  // Still held: the start cannot finish the undo and says so; no run may
  // then begin (the wizard's progress page shows the message again, the
  // unattended run ends with code 3), nothing is installed and the journal
  // stays.
  const Recovery stillHeld = RecoverInterruptedInstallation(expected::UninstallFolderName);
  EXPECT_EQ(stillHeld.Kind, Recovery::Outcome::Incomplete);
  EXPECT_NE(stillHeld.Message.find(added), Text::npos) << TextToUtf8(stillHeld.Message);
  EXPECT_TRUE(IsFile(journal));
  ASSERT_TRUE(WriteArchive(box.DataFile(), {{"Objekte/Bus.cfg", "vom Addon"}}));
  const TInstallJob job = box.Job();
  const Preparation refused = PrepareWizardInstallation(job.Product, stillHeld, job.Destination, job.SourceFolder);
  EXPECT_FALSE(refused.Ok());
  EXPECT_EQ(refused.Code, ExitCode::FailedUndone);
  RecordingView blocked;
  ShowRunRefused(blocked, refused.Message);
  EXPECT_EQ(blocked.ResultColour, ResultColourFailure);
  ASSERT_EQ(blocked.Errors.size(), 1u);
  EXPECT_NE(blocked.Errors[0].find(added), Text::npos) << TextToUtf8(blocked.Errors[0]);
  const Preparation unattended = PrepareUnattendedInstallation(job.Product, stillHeld, CommandLineOptions{});
  EXPECT_FALSE(unattended.Ok());
  EXPECT_EQ(unattended.Code, ExitCode::CouldNotPrepare);
  EXPECT_EQ(ReadBytes(box.Game + u"Objekte\\Bus.cfg"), "Original des Spiels");
  EXPECT_FALSE(IsFolder(box.UninstallFolder()));
  EXPECT_TRUE(IsFile(journal));

  held.Reset();
  const Recovery found = RecoverInterruptedInstallation(expected::UninstallFolderName);
  EXPECT_EQ(found.Kind, Recovery::Outcome::TakenBack);
  EXPECT_EQ(found.Message, Text());
  EXPECT_SAME_MACHINE(Snapshot(box), before);
  EXPECT_FALSE(IsFile(journal));
  EXPECT_FALSE(KeyExists(ScriptJournal::KeyPathFor(journal)));
}

// Every seal is the HMAC-SHA-256 (its first 16 bytes, in hex) of the seal
// before it and the line, under the journal's key: computed here for each
// line with a hash of its own, whatever the journal does to seal many lines
// fast, so that journals of earlier and later versions read alike.
TEST(InstallUndo, EverySealIsTheKeyedHashOfTheSealBeforeItAndItsLine) {
  Sandbox box;
  const Text path = ScriptJournal::PathFor(expected::UninstallFolderName);
  const std::vector<Text> lines = {u"Journal=" + box.UninstallFolder(), u"Program=x",
                                   u"Delete;" + box.Game + u"a.txt",    u"Delete;" + box.Game + u"\u00FCber b.txt",
                                   u"rmDir;" + box.Game + u"Neu\\",     u"Delete;" + box.Game + u"a.txt"};
  {
    ScriptJournal journal;
    journal.Begin(path, lines.front());
    for (size_t i = 1; i < lines.size(); ++i) journal.Add(lines[i]);
    journal.Flush();
    journal.Release();
  }
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, W(ScriptJournal::KeyPathFor(path)), 0, KEY_QUERY_VALUE | KEY_WOW64_32KEY,
                          &key),
            ERROR_SUCCESS);
  std::string secret(256, '\0');
  DWORD size = static_cast<DWORD>(secret.size());
  const LSTATUS read = RegQueryValueExW(key, L"JournalKey", nullptr, nullptr, reinterpret_cast<BYTE*>(secret.data()),
                                        &size);
  RegCloseKey(key);
  ASSERT_EQ(read, ERROR_SUCCESS);
  secret.resize(size);
  ASSERT_FALSE(secret.empty());

  BCRYPT_ALG_HANDLE algorithm = nullptr;
  ASSERT_GE(BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, BCRYPT_ALG_HANDLE_HMAC_FLAG), 0);
  const auto seal = [&](const std::string& previous, const std::string& line) {
    BCRYPT_HASH_HANDLE hash = nullptr;
    unsigned char digest[32] = {};
    EXPECT_GE(BCryptCreateHash(algorithm, &hash, nullptr, 0, reinterpret_cast<PUCHAR>(secret.data()),
                               static_cast<ULONG>(secret.size()), 0),
              0);
    BCryptHashData(hash, reinterpret_cast<PUCHAR>(const_cast<char*>(previous.data())),
                   static_cast<ULONG>(previous.size()), 0);
    BCryptHashData(hash, reinterpret_cast<PUCHAR>(const_cast<char*>(line.data())), static_cast<ULONG>(line.size()), 0);
    BCryptFinishHash(hash, digest, sizeof digest, 0);
    BCryptDestroyHash(hash);
    std::string hex;
    for (size_t i = 0; i < 16; ++i) {
      static const char digits[] = "0123456789abcdef";
      hex += digits[digest[i] >> 4];
      hex += digits[digest[i] & 15];
    }
    return hex;
  };
  const std::string body = ReadBytes(path);
  ASSERT_EQ(body.compare(0, 3, "\xEF\xBB\xBF"), 0);
  std::string previous;
  size_t start = 3;
  for (const Text& line : lines) {
    SCOPED_TRACE(TextToUtf8(line));
    const size_t end = body.find("\r\n", start);
    ASSERT_NE(end, std::string::npos);
    const std::string written = body.substr(start, end - start);
    const std::string expected = seal(previous, TextToUtf8(line));
    EXPECT_EQ(written, expected + " " + TextToUtf8(line));
    previous = expected;
    start = end + 2;
  }
  EXPECT_EQ(start, body.size()) << "no line more";
  BCryptCloseAlgorithmProvider(algorithm, 0);
  EXPECT_EQ(ScriptJournal::Read(path).Lines.size(), lines.size());
  ScriptJournal::Remove(path);
}
