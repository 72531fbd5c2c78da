// An uninstall that stops anywhere is finished by the next run and never
// undone by it, and every step that moves or deletes what the run did not
// make comes after its record is on the disk: the setup's real run installs,
// the uninstaller's replay takes it out, killed (through its switch) after
// each kind of step.
#include <windows.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "record/ReplayProgress.h"
#include "record/ReplayRoots.win.h"
#include "record/ScriptDigest.h"
#include "record/UninstallScript.h"
#include "support/InstallRunFixture.h"
#include "support/MachineState.h"
#include "support/ReplayFixture.h"
#include "system/DiskSteps.h"
#include "system/Registry.h"
#include "text/PathText.h"
#include "text/Text.win.h"
#include "UninstallRun.h"

namespace {

using installtest::Sandbox;
using testsupport::ReadBytes;
using testsupport::WriteBytes;
using uninstall::KilledForTests;
using uninstall::RunUninstall;

using installtest::MachineState;

MachineState Snapshot(const Sandbox& Box) { return installtest::SnapshotOutsideUninstallFolder(Box); }

// The game's own files, two of them replaced by the add-on.
void PutGameFiles(const Sandbox& Box) {
  CreateDirectoryW(W(Box.Game + u"Objekte\\"), nullptr);
  WriteBytes(Box.Game + u"Objekte\\Bus.cfg", "Original des Spiels");
  WriteBytes(Box.Game + u"Objekte\\Haltestelle.sco", "Haltestelle des Spiels");
  WriteBytes(Box.Game + u"Spiel.exe", "MZ das Spiel");
}

void Install(const Sandbox& Box) {
  ASSERT_TRUE(testsupport::WriteArchive(Box.DataFile(), {{"Objekte/Bus.cfg", "Addon"},
                                                         {"Objekte/Haltestelle.sco", "Addon"},
                                                         {"Neu/a.txt", "a"},
                                                         {"Neu/Tief/b.txt", "b"}}));
  installtest::RecordingView view;
  ASSERT_EQ(setup::RunInstallation(Box.Job(), view), RunOutcome::Completed);
}

uninstall::UninstallScope Scope(const Sandbox& Box) { return installtest::SandboxScope(Box); }

RunOutcome Uninstall(const Sandbox& Box, replaytest::RecordingView& View) {
  return RunUninstall(Box.UninstallFolder(), u"Uninstall.dat", View, Scope(Box));
}

struct SwitchOff {
  ~SwitchOff() {
    uninstall::SetKillSwitchForTests(nullptr);
    SetDiskStepRecorderForTests(nullptr);
  }
};

}  // namespace

// The run dies after the first step of each kind (a record of each kind,
// and the two steps of rewriting uninstall.dat after a failure); run again,
// it finishes the removal: the machine is as it was before the installation,
// and the originals that the first run had put back are still there.
TEST(UninstallResume, KilledAfterEachKindOfStepTheNextRunFinishesIt) {
  struct Case {
    const char* Name;
    Text Step;          // the first step whose start kills the run
    bool Obstacle;      // a folder of the user's makes the first run fail
  };
  const Case cases[] = {
      {"a file deleted", u"Delete;", false},
      {"an original put back", u"Move;", false},
      {"the uninstaller moved away", u"RenDel;", false},
      {"a value deleted", u"DelRegValue;", false},
      {"a key deleted", u"DelRegKey;", false},
      {"the digest of the rewritten script stored", kScriptDigestNextValue, true},
      {"the rewritten script written", u"uninstall.dat", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    SwitchOff off;
    Sandbox box;
    PutGameFiles(box);
    const MachineState before = Snapshot(box);
    ASSERT_NO_FATAL_FAILURE(Install(box));
    ASSERT_NE(Snapshot(box), before);
    const Text obstacle = box.Game + u"Objekte\\Haltestelle.sco";
    if (c.Obstacle) {
      ASSERT_TRUE(DeleteFileW(W(obstacle)));
      ASSERT_TRUE(CreateDirectoryW(W(obstacle), nullptr));
      WriteBytes(obstacle + u"\\eigen.txt", "vom Benutzer");
    }

    bool killed = false;
    uninstall::SetKillSwitchForTests([&](const Text& Step) {
      if (killed || Step.rfind(c.Step, 0) != 0) return false;
      return killed = true;
    });
    replaytest::RecordingView first;
    EXPECT_THROW(Uninstall(box, first), KilledForTests);
    ASSERT_TRUE(killed);
    uninstall::SetKillSwitchForTests(nullptr);
    if (c.Obstacle) {
      // The user takes the folder away again.
      DeleteFileW(W(obstacle + u"\\eigen.txt"));
      ASSERT_TRUE(RemoveDirectoryW(W(obstacle)));
    }

    replaytest::RecordingView second;
    EXPECT_EQ(Uninstall(box, second), RunOutcome::Completed) << TextToUtf8(second.events.back());
    EXPECT_TRUE(second.warnings.empty()) << TextToUtf8(second.warnings.front());
    EXPECT_EQ(Snapshot(box), before);
    EXPECT_EQ(ReadBytes(box.Game + u"Objekte\\Bus.cfg"), "Original des Spiels");
    EXPECT_FALSE(testsupport::IsFile(ReplayProgress::PathFor(box.UninstallFolder())));
    EXPECT_FALSE(RegKeyExists(expected::UninstallKey));
  }
}

// The run dies while the deletion threads have more deletions under way than
// it has taken up (at the fifth of many): the next run finds the files that
// went already gone, deletes the rest and finishes the removal.
TEST(UninstallResume, KilledWhileDeletionsAreUnderWayTheNextRunFinishesIt) {
  SwitchOff off;
  const replaytest::ReplayWorkers threads("4");
  Sandbox box;
  PutGameFiles(box);
  const MachineState before = Snapshot(box);
  std::vector<testsupport::ArchiveEntry> entries = {{"Objekte/Bus.cfg", "Addon"}};
  for (int i = 0; i < 60; ++i)
    entries.push_back({"Viele/d" + std::to_string(i % 3) + "/f" + std::to_string(i) + ".txt", "x"});
  ASSERT_TRUE(testsupport::WriteArchive(box.DataFile(), entries));
  installtest::RecordingView install;
  ASSERT_EQ(setup::RunInstallation(box.Job(), install), RunOutcome::Completed);

  int deletions = 0;
  uninstall::SetKillSwitchForTests(
      [&](const Text& Step) { return Step.rfind(u"Delete;", 0) == 0 && ++deletions == 5; });
  replaytest::RecordingView first;
  EXPECT_THROW(Uninstall(box, first), KilledForTests);
  uninstall::SetKillSwitchForTests(nullptr);
  ASSERT_EQ(deletions, 5);

  replaytest::RecordingView second;
  EXPECT_EQ(Uninstall(box, second), RunOutcome::Completed) << TextToUtf8(second.events.back());
  EXPECT_TRUE(second.warnings.empty()) << TextToUtf8(second.warnings.front());
  EXPECT_EQ(Snapshot(box), before);
  EXPECT_EQ(ReadBytes(box.Game + u"Objekte\\Bus.cfg"), "Original des Spiels");
  EXPECT_FALSE(RegKeyExists(expected::UninstallKey));
}

// The store has updated a file that the add-on had replaced; the run that
// leaves it (and drops the stale original) dies right after: the next run
// leaves it too and finishes the rest.
TEST(UninstallResume, KilledAfterLeavingAChangedFileTheNextRunLeavesItToo) {
  SwitchOff off;
  Sandbox box;
  PutGameFiles(box);
  ASSERT_NO_FATAL_FAILURE(Install(box));
  const Text bus = box.Game + u"Objekte\\Bus.cfg";
  WriteBytes(bus, "Bus des Spiels, Version 2");
  bool killed = false;
  uninstall::SetKillSwitchForTests([&](const Text& Step) {
    if (killed || Step.rfind(u"Move;" + bus + u";", 0) != 0) return false;
    return killed = true;
  });
  replaytest::RecordingView first;
  EXPECT_THROW(Uninstall(box, first), KilledForTests);
  ASSERT_TRUE(killed);
  uninstall::SetKillSwitchForTests(nullptr);
  EXPECT_EQ(ReadBytes(bus), "Bus des Spiels, Version 2");
  EXPECT_FALSE(testsupport::IsFile(box.UninstallFolder() + u"Objekte\\Bus.cfg")) << "the stale original went";

  replaytest::RecordingView second;
  EXPECT_EQ(Uninstall(box, second), RunOutcome::Completed) << TextToUtf8(second.events.back());
  EXPECT_EQ(ReadBytes(bus), "Bus des Spiels, Version 2");
  EXPECT_EQ(ReadBytes(box.Game + u"Objekte\\Haltestelle.sco"), "Haltestelle des Spiels");
  EXPECT_FALSE(testsupport::IsFile(box.Game + u"Neu\\a.txt"));
  EXPECT_FALSE(RegKeyExists(expected::UninstallKey));
}

// A saved original that is gone (deleted by hand, lost with a disk) is not
// passed over: the file at its place stays as it is, the end page and the
// log name it, the run fails and the record stays for a later run.
TEST(UninstallResume, ALostSavedOriginalIsNamedAndItsPlaceLeftAlone) {
  Sandbox box;
  PutGameFiles(box);
  ASSERT_NO_FATAL_FAILURE(Install(box));
  const Text saved = box.UninstallFolder() + u"Objekte\\Bus.cfg";
  ASSERT_EQ(ReadBytes(saved), "Original des Spiels");
  ASSERT_TRUE(DeleteFileW(W(saved)));

  replaytest::RecordingView view;
  EXPECT_EQ(Uninstall(box, view), RunOutcome::Failed);
  EXPECT_EQ(ReadBytes(box.Game + u"Objekte\\Bus.cfg"), "Addon") << "not provably the add-on's any more";
  EXPECT_EQ(ReadBytes(box.Game + u"Objekte\\Haltestelle.sco"), "Haltestelle des Spiels");
  const Text result = view.events.back();
  EXPECT_NE(result.find(u"Die gesicherte Originaldatei " + saved + u" fehlt"), Text::npos) << TextToUtf8(result);
  const std::vector<Text> rest = LoadScriptFile(box.ScriptPath());
  EXPECT_NE(std::find(rest.begin(), rest.end(), u"Move;" + box.Game + u"Objekte\\Bus.cfg;" + saved), rest.end());
  EXPECT_TRUE(RegKeyExists(expected::UninstallKey)) << "the removal can be repeated";
  EXPECT_EQ(ReadRegString(expected::UninstallKey, kScriptDigestValue), FileSha256Hex(box.ScriptPath()));
  EXPECT_TRUE(ReadRegString(expected::UninstallKey, kScriptDigestNextValue).empty());
}

// The installed uninstaller cannot move out of its path (an earlier removal
// left its renamed file, which something still holds): the uninstaller's
// own records stay on record, its entry too, and the next run ends it.
TEST(UninstallResume, AnUninstallerThatCannotMoveAwayKeepsItsEntryOnRecord) {
  Sandbox box;
  PutGameFiles(box);
  const MachineState before = Snapshot(box);
  ASSERT_NO_FATAL_FAILURE(Install(box));
  const Text renamed = box.UninstallFolder() + u"uninstall.exe.ren";
  WriteBytes(renamed, "MZ old uninstaller");
  HANDLE holder = CreateFileW(W(renamed), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);

  replaytest::RecordingView first;
  EXPECT_EQ(Uninstall(box, first), RunOutcome::Failed);
  CloseHandle(holder);
  const std::vector<Text> rest = LoadScriptFile(box.ScriptPath());
  const auto entryRecords = std::count_if(rest.begin(), rest.end(), [](const Text& Line) {
    return Line.rfind(u"DelRegValue;" + expected::UninstallKey, 0) == 0 ||
           Line == u"DelRegKey;" + expected::UninstallKey;
  });
  EXPECT_EQ(entryRecords, 14) << "the entry's 13 values and its key";
  EXPECT_NE(std::find(rest.begin(), rest.end(), u"RenDel;" + box.UninstallFolder() + u"uninstall.exe"), rest.end());
  EXPECT_FALSE(ReadRegString(expected::UninstallKey, u"UninstallString").empty());

  replaytest::RecordingView second;
  EXPECT_EQ(Uninstall(box, second), RunOutcome::Completed);
  EXPECT_FALSE(RegKeyExists(expected::UninstallKey));
  EXPECT_EQ(Snapshot(box), before);
}

namespace {

struct Step {
  DiskStep Kind;
  Text What;
};

std::vector<Step> Recorded;

void RecordSteps() {
  Recorded.clear();
  SetDiskStepRecorderForTests([](DiskStep Kind, const Text& What) { Recorded.push_back({Kind, What}); });
}

// The index of the last step before End for which Match says true, or -1.
template <typename Match>
long LastBefore(size_t End, Match M) {
  for (size_t i = End; i-- > 0;)
    if (M(Recorded[i])) return static_cast<long>(i);
  return -1;
}

bool Between(long From, size_t To, DiskStep Kind) {
  for (size_t i = static_cast<size_t>(From) + 1; i < To; ++i)
    if (Recorded[i].Kind == Kind) return true;
  return false;
}

}  // namespace

// The setup: every file that the run did not make (a game original, an
// earlier version of the add-on's file, the earlier uninstaller and script)
// moves only after its record has been forced onto the disk; the earlier
// versions go only after the files that replaced them, the entry with its
// digest and the product key are on the disk.
TEST(DurableOrder, TheSetupFlushesEachRecordBeforeItsMoveAndTheNewFilesBeforeTheOldGo) {
  SwitchOff off;
  Sandbox box;
  PutGameFiles(box);
  ASSERT_NO_FATAL_FAILURE(Install(box));
  ASSERT_TRUE(testsupport::WriteArchive(box.DataFile(), {{"Objekte/Bus.cfg", "Addon 2"},
                                                         {"Neu/a.txt", "a2"},
                                                         {"Spiel.exe", "MZ vom Addon"}}));
  RecordSteps();
  installtest::RecordingView view;
  ASSERT_EQ(setup::RunInstallation(box.Job(), view), RunOutcome::Completed);
  SetDiskStepRecorderForTests(nullptr);

  size_t moves = 0, deletes = 0;
  for (size_t i = 0; i < Recorded.size(); ++i) {
    const Step& step = Recorded[i];
    if (step.Kind == DiskStep::Move) {
      ++moves;
      const long written = LastBefore(i, [&](const Step& S) {
        const ScriptRecord record = ParseRecord(S.What);
        return S.Kind == DiskStep::Write && record.Kind == RecordKind::Move && record.Field1 == step.What;
      });
      ASSERT_GE(written, 0) << "no record before the move of " << TextToUtf8(step.What);
      EXPECT_TRUE(Between(written, i, DiskStep::Flush)) << "not on the disk before " << TextToUtf8(step.What);
    }
    if (step.Kind == DiskStep::Delete) {
      ++deletes;
      const long written = LastBefore(i, [&](const Step& S) {
        return S.Kind == DiskStep::Write && ParseRecord(S.What).Field2 == step.What;
      });
      ASSERT_GE(written, 0);
      const Text successor = ParseRecord(Recorded[static_cast<size_t>(written)].What).Field1;
      EXPECT_GE(LastBefore(i, [&](const Step& S) { return S.Kind == DiskStep::Flush && S.What == successor; }), 0)
          << TextToUtf8(successor) << " not on the disk before its earlier version goes";
      EXPECT_GE(LastBefore(i, [&](const Step& S) {
                  return S.Kind == DiskStep::RegistryFlush && S.What == expected::UninstallKey;
                }),
                0);
    }
  }
  // Spiel.exe (the game's), Bus.cfg and a.txt (the earlier version's), the
  // earlier uninstaller and uninstall.dat.
  EXPECT_EQ(moves, 5u);
  EXPECT_EQ(deletes, 4u);
}

// The uninstaller: each original goes back only after the note that it is
// about to has been forced onto the disk.
TEST(DurableOrder, TheUninstallerNotesEachOriginalOnTheDiskBeforeItGoesBack) {
  SwitchOff off;
  Sandbox box;
  PutGameFiles(box);
  ASSERT_NO_FATAL_FAILURE(Install(box));
  RecordSteps();
  replaytest::RecordingView view;
  ASSERT_EQ(Uninstall(box, view), RunOutcome::Completed);
  SetDiskStepRecorderForTests(nullptr);

  size_t moves = 0;
  for (size_t i = 0; i < Recorded.size(); ++i) {
    if (Recorded[i].Kind != DiskStep::Move) continue;
    ++moves;
    const Text saved = Recorded[i].What;
    const long noted = LastBefore(i, [&](const Step& S) {
      if (S.Kind != DiskStep::Write || S.What.rfind(u"Begonnen=", 0) != 0) return false;
      const size_t cut = S.What.find(u';');
      return cut != Text::npos && ParseRecord(S.What.substr(cut + 1)).Field2 == saved;
    });
    ASSERT_GE(noted, 0) << "no note before " << TextToUtf8(saved) << " went back";
    EXPECT_TRUE(Between(noted, i, DiskStep::Flush));
  }
  EXPECT_EQ(moves, 2u) << "Bus.cfg and Haltestelle.sco";
}
