// A file is the add-on's only while it holds what the add-on put there:
// what the store or the user changed since stays, through the uninstaller,
// the setup's rollback and a reinstall.
#include <windows.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "record/Ownership.h"
#include "record/UninstallScript.h"
#include "support/InstallRunFixture.h"
#include "support/MachineState.h"
#include "support/ReplayFixture.h"
#include "system/Registry.h"
#include "text/Text.win.h"
#include "UninstallRun.h"

namespace {

using installtest::Sandbox;
using testsupport::IsFile;
using testsupport::ReadBytes;
using testsupport::WriteBytes;

void PutGameFiles(const Sandbox& Box) {
  CreateDirectoryW(W(Box.Game + u"Objekte\\"), nullptr);
  WriteBytes(Box.Game + u"Objekte\\Bus.cfg", "Bus des Spiels");
  WriteBytes(Box.Game + u"Spiel.exe", "MZ das Spiel");
}

void Install(const Sandbox& Box, const std::vector<testsupport::ArchiveEntry>& Entries) {
  installtest::InstallWith(Box, Box.Job(), Entries);
}

RunOutcome Uninstall(const Sandbox& Box, replaytest::RecordingView& View) {
  return uninstall::RunUninstall(Box.UninstallFolder(), u"Uninstall.dat", View, installtest::SandboxScope(Box));
}

}  // namespace

// The store updates the game after the installation: a file that the
// add-on had replaced now holds the game's newer version, and a file that
// the add-on created is now one the game ships as well. The uninstall
// leaves both as the store left them (the stale original is not put over
// the newer file), names them, and takes away the rest of the add-on.
TEST(Ownership, AStoreUpdateAfterTheInstallationIsNeverUndone) {
  Sandbox box;
  PutGameFiles(box);
  ASSERT_NO_FATAL_FAILURE(Install(box, {{"Objekte/Bus.cfg", "Bus vom Addon"},
                                        {"Neu/a.txt", "vom Addon"},
                                        {"Neu/b.txt", "vom Addon"}}));
  WriteBytes(box.Game + u"Objekte\\Bus.cfg", "Bus des Spiels, Version 2");
  WriteBytes(box.Game + u"Neu\\a.txt", "vom Spiel, Version 2");

  replaytest::RecordingView view;
  EXPECT_EQ(Uninstall(box, view), RunOutcome::Completed);
  EXPECT_EQ(ReadBytes(box.Game + u"Objekte\\Bus.cfg"), "Bus des Spiels, Version 2");
  EXPECT_EQ(ReadBytes(box.Game + u"Neu\\a.txt"), "vom Spiel, Version 2");
  EXPECT_FALSE(IsFile(box.Game + u"Neu\\b.txt"));
  EXPECT_FALSE(IsFile(box.UninstallFolder() + u"Objekte\\Bus.cfg")) << "the stale original is not kept";
  EXPECT_EQ(ReadBytes(box.Game + u"Spiel.exe"), "MZ das Spiel");
  const Text result = view.events.back();
  EXPECT_NE(result.find(u"2 Dateien wurden seit der Installation ver\u00E4ndert und bleiben, wie sie sind:"),
            Text::npos)
      << TextToUtf8(result);
  EXPECT_NE(result.find(box.Game + u"Objekte\\Bus.cfg"), Text::npos);
  EXPECT_NE(result.find(box.Game + u"Neu\\a.txt"), Text::npos);
  EXPECT_FALSE(RegKeyExists(expected::UninstallKey));
}

// A file that holds exactly what the add-on put there is the add-on's,
// whatever its time stamps say: a copy of the same bytes put back goes.
TEST(Ownership, TheSameBytesAreTheAddonsWhateverTheirTimes) {
  Sandbox box;
  PutGameFiles(box);
  const installtest::MachineState before = installtest::SnapshotOutsideUninstallFolder(box);
  ASSERT_NO_FATAL_FAILURE(Install(box, {{"Objekte/Bus.cfg", "Bus vom Addon"}, {"Neu/a.txt", "vom Addon"}}));
  ASSERT_TRUE(DeleteFileW(W(box.Game + u"Neu\\a.txt")));
  WriteBytes(box.Game + u"Neu\\a.txt", "vom Addon");
  replaytest::RecordingView view;
  EXPECT_EQ(Uninstall(box, view), RunOutcome::Completed);
  EXPECT_EQ(installtest::SnapshotOutsideUninstallFolder(box), before);
}

// Someone puts another file in the place of a saved original (the uninstall
// folder of a game library may be writable by every user): it is not put
// over the game's file; the run fails and says so, and the record stays.
TEST(Ownership, ASavedOriginalSwappedInTheUninstallFolderIsNotPutBack) {
  Sandbox box;
  PutGameFiles(box);
  ASSERT_NO_FATAL_FAILURE(Install(box, {{"Objekte/Bus.cfg", "Bus vom Addon"}}));
  const Text saved = box.UninstallFolder() + u"Objekte\\Bus.cfg";
  ASSERT_EQ(ReadBytes(saved), "Bus des Spiels");
  WriteBytes(saved, "fremd");

  replaytest::RecordingView view;
  EXPECT_EQ(Uninstall(box, view), RunOutcome::Failed);
  EXPECT_EQ(ReadBytes(box.Game + u"Objekte\\Bus.cfg"), "Bus vom Addon");
  EXPECT_NE(view.events.back().find(u"Die gesicherte Originaldatei " + saved + u" ist nicht mehr die gesicherte Datei"),
            Text::npos)
      << TextToUtf8(view.events.back());
  EXPECT_TRUE(RegKeyExists(expected::UninstallKey));
}

// The store's "verify" puts the game's file back over the add-on's, and the
// add-on is installed again: the file is the game's now and is saved as
// its original before the add-on's goes in; the uninstall afterwards
// leaves the game's file of that day, not the add-on's nor the first
// original.
TEST(Ownership, AReinstallSavesAFileTheStoreReplacedAsTheGamesOwn) {
  Sandbox box;
  PutGameFiles(box);
  ASSERT_NO_FATAL_FAILURE(Install(box, {{"Objekte/Bus.cfg", "Bus vom Addon"}, {"Neu/a.txt", "vom Addon"}}));
  WriteBytes(box.Game + u"Objekte\\Bus.cfg", "Bus des Spiels, Version 2");
  WriteBytes(box.Game + u"Neu\\a.txt", "vom Spiel");

  ASSERT_NO_FATAL_FAILURE(Install(box, {{"Objekte/Bus.cfg", "Bus vom Addon"}, {"Neu/a.txt", "vom Addon"}}));
  EXPECT_EQ(ReadBytes(box.Game + u"Objekte\\Bus.cfg"), "Bus vom Addon");
  EXPECT_EQ(ReadBytes(box.Game + u"Neu\\a.txt"), "vom Addon");

  replaytest::RecordingView view;
  EXPECT_EQ(Uninstall(box, view), RunOutcome::Completed) << TextToUtf8(view.events.back());
  EXPECT_EQ(ReadBytes(box.Game + u"Objekte\\Bus.cfg"), "Bus des Spiels, Version 2");
  EXPECT_EQ(ReadBytes(box.Game + u"Neu\\a.txt"), "vom Spiel");
  EXPECT_FALSE(RegKeyExists(expected::UninstallKey));
}

// The store's "verify" puts the game's files back over the add-on's, or a
// file of it goes; the same setup run again (a repair) writes only those:
// every file that still holds the add-on's bytes stays the very file it was
// (the same file on the disk, not a copy of the same bytes), one whose
// entry brings other bytes now is written, and the uninstall after the
// repair leaves the game as it was.
TEST(Ownership, ARepairWritesOnlyTheFilesThatNoLongerHoldTheAddonsBytes) {
  Sandbox box;
  PutGameFiles(box);
  const installtest::MachineState before = installtest::SnapshotOutsideUninstallFolder(box);
  const std::vector<testsupport::ArchiveEntry> addon = {
      {"Objekte/Bus.cfg", "Bus vom Addon"}, {"Neu/a.txt", "vom Addon"}, {"Neu/b.txt", "auch vom Addon"},
      {"Neu/c.txt", "Fassung 1"}};
  ASSERT_NO_FATAL_FAILURE(Install(box, addon));
  const auto fileId = [](const Text& Path) {
    const HANDLE file = CreateFileW(W(Path), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
    BY_HANDLE_FILE_INFORMATION info{};
    const bool known = file != INVALID_HANDLE_VALUE && GetFileInformationByHandle(file, &info);
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    return known ? (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow : 0;
  };
  const uint64_t untouched = fileId(box.Game + u"Neu\\a.txt");
  const uint64_t renewed = fileId(box.Game + u"Neu\\c.txt");
  ASSERT_NE(untouched, 0u);
  WriteBytes(box.Game + u"Objekte\\Bus.cfg", "Bus des Spiels");  // verified back
  ASSERT_TRUE(DeleteFileW(W(box.Game + u"Neu\\b.txt")));

  std::vector<testsupport::ArchiveEntry> repair = addon;
  repair[3].Data = "Fassung 2";
  ASSERT_NO_FATAL_FAILURE(Install(box, repair));
  EXPECT_EQ(fileId(box.Game + u"Neu\\a.txt"), untouched) << "a file that held the add-on's bytes was written again";
  EXPECT_NE(fileId(box.Game + u"Neu\\c.txt"), renewed);
  EXPECT_EQ(ReadBytes(box.Game + u"Neu\\c.txt"), "Fassung 2");
  EXPECT_EQ(ReadBytes(box.Game + u"Objekte\\Bus.cfg"), "Bus vom Addon");
  EXPECT_EQ(ReadBytes(box.Game + u"Neu\\b.txt"), "auch vom Addon");

  replaytest::RecordingView view;
  EXPECT_EQ(Uninstall(box, view), RunOutcome::Completed) << TextToUtf8(view.events.back());
  EXPECT_EQ(installtest::SnapshotOutsideUninstallFolder(box), before);
}

// The rollback of a run puts back no saved original that someone swapped
// while the run was under way, and takes back a file that the run had half
// written (a killed run's file, not a changed one).
TEST(Ownership, TheRollbackPutsBackNoSwappedOriginal) {
  Sandbox box;
  PutGameFiles(box);
  ASSERT_TRUE(testsupport::WriteArchive(box.DataFile(), {{"Objekte/Bus.cfg", "Bus vom Addon"}, {"Neu/a.txt", "vom Addon"}}));
  installtest::RecordingView view;
  bool swapped = false;
  view.OnStepText = [&](const Text&) {
    const Text saved = box.UninstallFolder() + u"Objekte\\Bus.cfg";
    if (swapped || !IsFile(saved)) return;
    WriteBytes(saved, "fremd");
    WriteBytes(box.Game + u"Neu\\a.txt", "vom A");  // half written, as it were
    swapped = true;
  };
  // No uninstaller on the medium: the run fails after the entries.
  ASSERT_TRUE(DeleteFileW(W(box.Setup + u"uninstall.exe")));
  EXPECT_EQ(setup::RunInstallation(box.Job(), view), RunOutcome::Failed);
  ASSERT_TRUE(swapped);
  EXPECT_NE(ReadBytes(box.Game + u"Objekte\\Bus.cfg"), "fremd");
  EXPECT_FALSE(IsFile(box.Game + u"Neu\\a.txt"));
}

// A game update reorganised the game's folders (or the user tidied): the
// folder that a saved original goes back into is gone. It is made again,
// the original goes back, and nothing blocks the uninstall.
TEST(Ownership, AnOriginalWhoseFolderIsGoneGoesBackIntoItMadeAgain) {
  Sandbox box;
  PutGameFiles(box);
  const installtest::MachineState before = installtest::SnapshotOutsideUninstallFolder(box);
  ASSERT_NO_FATAL_FAILURE(Install(box, {{"Objekte/Bus.cfg", "Bus vom Addon"}, {"Neu/a.txt", "vom Addon"}}));
  ASSERT_TRUE(DeleteFileW(W(box.Game + u"Objekte\\Bus.cfg")));
  ASSERT_TRUE(RemoveDirectoryW(W(box.Game + u"Objekte")));

  replaytest::RecordingView view;
  EXPECT_EQ(Uninstall(box, view), RunOutcome::Completed) << TextToUtf8(view.events.back());
  EXPECT_EQ(ReadBytes(box.Game + u"Objekte\\Bus.cfg"), "Bus des Spiels");
  EXPECT_EQ(installtest::SnapshotOutsideUninstallFolder(box), before);
}

// What a failed run leaves on record keeps what the add-on put at those
// paths: the next run still leaves a file that changed in between.
TEST(Ownership, TheRecordsLeftAfterAFailureKeepTheirContent) {
  Sandbox box;
  PutGameFiles(box);
  ASSERT_NO_FATAL_FAILURE(Install(box, {{"Objekte/Bus.cfg", "Bus vom Addon"}, {"Neu/a.txt", "vom Addon"}}));
  const Text held = box.Game + u"Neu\\a.txt";
  {
    // A folder of the user's stands where the original goes back: that
    // record fails and stays.
    ASSERT_TRUE(DeleteFileW(W(box.Game + u"Objekte\\Bus.cfg")));
    ASSERT_TRUE(CreateDirectoryW(W(box.Game + u"Objekte\\Bus.cfg"), nullptr));
    WriteBytes(box.Game + u"Objekte\\Bus.cfg\\eigen.txt", "vom Benutzer");
    replaytest::RecordingView first;
    EXPECT_EQ(Uninstall(box, first), RunOutcome::Failed);
  }
  const std::vector<Text> rest = LoadScriptFile(box.ScriptPath());
  const Fingerprints recorded(rest);
  EXPECT_NE(recorded.Of(box.UninstallFolder() + u"Objekte\\Bus.cfg"), nullptr);
  // The user puts a file of their own where the folder was; the next run
  // leaves it, and the stale original goes.
  DeleteFileW(W(box.Game + u"Objekte\\Bus.cfg\\eigen.txt"));
  ASSERT_TRUE(RemoveDirectoryW(W(box.Game + u"Objekte\\Bus.cfg")));
  WriteBytes(box.Game + u"Objekte\\Bus.cfg", "Bus des Benutzers");
  replaytest::RecordingView second;
  EXPECT_EQ(Uninstall(box, second), RunOutcome::Completed) << TextToUtf8(second.events.back());
  EXPECT_EQ(ReadBytes(box.Game + u"Objekte\\Bus.cfg"), "Bus des Benutzers");
  EXPECT_FALSE(IsFile(held));
}
