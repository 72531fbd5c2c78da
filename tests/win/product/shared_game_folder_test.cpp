// Two add-ons of this setup in one game folder, the second replacing files
// of the first: whichever goes first, each file ends as the add-on still
// there put it, and the last to go brings back the game's own file. After
// both, the game folder, the start menu and the registry are as before the
// first.
#include <windows.h>
#include <gtest/gtest.h>

#include "record/ScriptDigest.h"
#include "record/UninstallScript.h"
#include "support/InstallRunFixture.h"
#include "support/MachineState.h"
#include "support/ReplayFixture.h"
#include "system/Registry.h"
#include "text/Text.win.h"
#include "UninstallRun.h"

namespace {

using installtest::EntryKeyOf;
using installtest::InstallWith;
using installtest::Sandbox;
using Machine = installtest::MachineState;
using KeysOf = installtest::KeysOfJob;
using testsupport::IsFile;
using testsupport::ReadBytes;
using testsupport::WriteBytes;

// Another add-on of the same publisher for the same game.
setup::TInstallJob OtherAddon(const Sandbox& Box) {
  setup::TInstallJob job = Box.Job();
  setup::TProductSettings& p = job.Product;
  for (Text* name : {&p.ProductFolderName, &p.ProductFullTitle, &p.ProductTitle, &p.ProductRegistryKey,
                     &p.StartMenuGroup, &p.StartMenuGroupFolder, &p.UninstallFolderName})
    *name = installtest::ReplacedText(installtest::ReplacedText(*name, u"Brunox", u"Tramox"), u"V1.3", u"V1.0");
  return job;
}

// Warnings: the other add-on stands in for a build of its own, but its
// script holds the fixed record of this build's product key, which its
// replay rightly refuses; only this build's add-on must replay without one.
void Uninstall(const Sandbox& Box, const setup::TInstallJob& Job, bool NoWarnings) {
  replaytest::RecordingView view;
  EXPECT_EQ(uninstall::RunUninstall(installtest::UninstallFolderOf(Job), u"Uninstall.dat", view,
                                    installtest::ScopeOfJob(Box, Job)),
            RunOutcome::Completed)
      << TextToUtf8(view.events.back());
  if (NoWarnings) EXPECT_TRUE(view.warnings.empty()) << TextToUtf8(view.warnings.front());
}

// This build's add-on (A) and another add-on of the publisher (B, whose
// keys go with the fixture) in one sandbox whose game folder holds the
// game's Objekte\Bus.cfg and GameFiles; Before: the machine before either.
struct TwoAddons {
  explicit TwoAddons(const std::vector<std::pair<Text, std::string>>& GameFiles = {}) {
    CreateDirectoryW(W(Box.Game + u"Objekte\\"), nullptr);
    WriteBytes(Box.Game + u"Objekte\\Bus.cfg", "Bus des Spiels");
    for (const auto& [name, bytes] : GameFiles) WriteBytes(Box.Game + name, bytes);
    Before = installtest::SnapshotOfJobs(Box, {JobA, JobB});
  }
  Sandbox Box;
  const setup::TInstallJob JobA = Box.Job();
  const KeysOf KeysB{OtherAddon(Box)};
  const setup::TInstallJob& JobB = KeysB.Job;
  Machine Before;
};

}  // namespace

TEST(SharedGameFolder, TwoAddonsGoInEitherOrderAndTheGameFolderEndsAsItBegan) {
  // A overwrites the game's Bus.cfg and creates shared.sco and a.txt; B
  // overwrites all three (one with the same bytes as A) and creates b.txt.
  const std::vector<testsupport::ArchiveEntry> a = {{"Objekte/Bus.cfg", "Bus von A"},
                                                    {"Objekte/shared.sco", "shared von A"},
                                                    {"Neu/a.txt", "gleich"}};
  const std::vector<testsupport::ArchiveEntry> b = {{"Objekte/Bus.cfg", "Bus von B"},
                                                    {"Objekte/shared.sco", "shared von B"},
                                                    {"Neu/a.txt", "gleich"},
                                                    {"Neu/b.txt", "b"}};
  for (const bool firstGoesFirst : {true, false}) {
    SCOPED_TRACE(firstGoesFirst ? "A B -A -B" : "A B -B -A");
    TwoAddons two({{u"Spiel.exe", "MZ das Spiel"}});
    auto& [box, jobA, keysB, jobB, before] = two;
    ASSERT_NO_FATAL_FAILURE(InstallWith(box, jobA, a));
    ASSERT_NO_FATAL_FAILURE(InstallWith(box, jobB, b));

    if (firstGoesFirst) {
      Uninstall(box, jobA, true);
      // B is whole still.
      EXPECT_EQ(ReadBytes(box.Game + u"Objekte\\Bus.cfg"), "Bus von B");
      EXPECT_EQ(ReadBytes(box.Game + u"Objekte\\shared.sco"), "shared von B");
      EXPECT_EQ(ReadBytes(box.Game + u"Neu\\a.txt"), "gleich");
      EXPECT_TRUE(RegKeyExists(EntryKeyOf(jobB)));
      EXPECT_FALSE(RegKeyExists(EntryKeyOf(jobA)));
      Uninstall(box, jobB, false);
    } else {
      Uninstall(box, jobB, false);
      EXPECT_EQ(ReadBytes(box.Game + u"Objekte\\Bus.cfg"), "Bus von A");
      EXPECT_EQ(ReadBytes(box.Game + u"Objekte\\shared.sco"), "shared von A");
      EXPECT_FALSE(IsFile(box.Game + u"Neu\\b.txt"));
      Uninstall(box, jobA, true);
    }
    EXPECT_EQ(ReadBytes(box.Game + u"Objekte\\Bus.cfg"), "Bus des Spiels");
    const Machine after = installtest::SnapshotOfJobs(box, {jobA, jobB});
    EXPECT_EQ(after.Files, before.Files);
    EXPECT_EQ(after.Registry, before.Registry);
  }
}

// A repaired over B (the same setup again, after B replaced its files) lies
// above B where it wrote anew: taking A away gives B's files back, where A
// had made the file as well (its first record a deletion, its repair's a
// saved original of B's file); taking B away after that ends with the game's
// own files.
TEST(SharedGameFolder, ARepairOverAnotherAddOnGoesBackAboveIt) {
  const std::vector<testsupport::ArchiveEntry> a = {{"Objekte/Bus.cfg", "Bus von A"}, {"Objekte/neu.sco", "neu von A"}};
  const std::vector<testsupport::ArchiveEntry> b = {{"Objekte/Bus.cfg", "Bus von B"}, {"Objekte/neu.sco", "neu von B"}};
  TwoAddons two;
  auto& [box, jobA, keysB, jobB, before] = two;
  ASSERT_NO_FATAL_FAILURE(InstallWith(box, jobA, a));
  ASSERT_NO_FATAL_FAILURE(InstallWith(box, jobB, b));
  ASSERT_NO_FATAL_FAILURE(InstallWith(box, jobA, a));
  ASSERT_EQ(ReadBytes(box.Game + u"Objekte\\neu.sco"), "neu von A");

  Uninstall(box, jobA, true);
  EXPECT_EQ(ReadBytes(box.Game + u"Objekte\\Bus.cfg"), "Bus von B");
  EXPECT_EQ(ReadBytes(box.Game + u"Objekte\\neu.sco"), "neu von B");
  Uninstall(box, jobB, false);
  EXPECT_EQ(ReadBytes(box.Game + u"Objekte\\Bus.cfg"), "Bus des Spiels");
  EXPECT_FALSE(IsFile(box.Game + u"Objekte\\neu.sco"));
  const Machine after = installtest::SnapshotOfJobs(box, {jobA, jobB});
  EXPECT_EQ(after.Files, before.Files);
  EXPECT_EQ(after.Registry, before.Registry);
}

// The removal of the first add-on dies between writing the second's record
// of a handed-up file and moving the file (an original handed up, and "no
// file" handed up): the second's record is sealed by its digest, the next run
// of the first finishes the hand-up, and after both the game folder is as it
// began.
TEST(SharedGameFolder, KilledBetweenTheHandUpsRecordAndItsMoveTheNextRunFinishesIt) {
  const std::vector<testsupport::ArchiveEntry> a = {{"Objekte/Bus.cfg", "Bus von A"},
                                                    {"Objekte/shared.sco", "shared von A"}};
  const std::vector<testsupport::ArchiveEntry> b = {{"Objekte/Bus.cfg", "Bus von B"},
                                                    {"Objekte/shared.sco", "shared von B"}};
  for (const Text file : {u"Objekte\\Bus.cfg", u"Objekte\\shared.sco"}) {
    SCOPED_TRACE(TextToUtf8(file));
    TwoAddons two;
    auto& [box, jobA, keysB, jobB, before] = two;
    ASSERT_NO_FATAL_FAILURE(InstallWith(box, jobA, a));
    ASSERT_NO_FATAL_FAILURE(InstallWith(box, jobB, b));

    bool killed = false;
    uninstall::SetKillSwitchForTests([&](const Text& Step) {
      if (killed || Step != uninstall::kHandedUpStep + box.Game + file) return false;
      return killed = true;
    });
    replaytest::RecordingView first;
    EXPECT_THROW(uninstall::RunUninstall(installtest::UninstallFolderOf(jobA), u"Uninstall.dat", first,
                                         installtest::ScopeOfJob(box, jobA)),
                 uninstall::KilledForTests);
    uninstall::SetKillSwitchForTests(nullptr);
    ASSERT_TRUE(killed);
    // B's record is the one its digest covers, and nothing half done.
    const Text scriptB = installtest::UninstallFolderOf(jobB) + u"uninstall.dat";
    EXPECT_FALSE(FileSha256Hex(scriptB).empty());
    EXPECT_EQ(ReadRegString(EntryKeyOf(jobB), kScriptDigestValue), FileSha256Hex(scriptB));
    EXPECT_TRUE(ReadRegString(EntryKeyOf(jobB), kScriptDigestNextValue).empty());

    Uninstall(box, jobA, true);
    EXPECT_EQ(ReadBytes(box.Game + u"Objekte\\Bus.cfg"), "Bus von B");
    EXPECT_EQ(ReadBytes(box.Game + u"Objekte\\shared.sco"), "shared von B");
    Uninstall(box, jobB, false);
    EXPECT_EQ(ReadBytes(box.Game + u"Objekte\\Bus.cfg"), "Bus des Spiels");
    const Machine after = installtest::SnapshotOfJobs(box, {jobA, jobB});
    EXPECT_EQ(after.Files, before.Files);
    EXPECT_EQ(after.Registry, before.Registry);
  }
}
