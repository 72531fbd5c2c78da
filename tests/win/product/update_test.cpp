// An update of the add-on (V1.4 over V1.3 in the same game folder) is an
// update: it takes over the earlier version's record, saved originals and
// registration, Windows lists the add-on once, and one uninstall takes
// everything away. A failed update leaves the earlier version as it was; an
// older version is not installed over a newer one.
#include <windows.h>
#include <gtest/gtest.h>

#include "InstallPreparation.h"
#include "record/ScriptJournal.h"
#include "text/AppError.h"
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
using KeysOf14 = installtest::KeysOfJob;
using testsupport::IsFile;
using testsupport::IsFolder;
using testsupport::ReadBytes;
using testsupport::WriteBytes;

// The same add-on in version 1.4: every name that holds the version.
setup::TInstallJob Version14(const Sandbox& Box) {
  setup::TInstallJob job = Box.Job();
  setup::TProductSettings& p = job.Product;
  for (Text* name : {&p.ProductFolderName, &p.ProductFullTitle, &p.ProductRegistryKey, &p.StartMenuGroup,
                     &p.StartMenuGroupFolder, &p.UninstallFolderName})
    *name = installtest::ReplacedText(*name, u"V1.3", u"V1.4");
  return job;
}

void PutGameFiles(const Sandbox& Box) {
  CreateDirectoryW(W(Box.Game + u"Objekte\\"), nullptr);
  WriteBytes(Box.Game + u"Objekte\\Bus.cfg", "Bus des Spiels");
  WriteBytes(Box.Game + u"Spiel.exe", "MZ das Spiel");
}

RunOutcome Uninstall(const Sandbox& Box, const setup::TInstallJob& Job) {
  replaytest::RecordingView view;
  const RunOutcome outcome =
      uninstall::RunUninstall(installtest::UninstallFolderOf(Job), u"Uninstall.dat", view, installtest::ScopeOfJob(Box, Job));
  EXPECT_EQ(outcome, RunOutcome::Completed) << TextToUtf8(view.events.back());
  return outcome;
}

const std::vector<testsupport::ArchiveEntry> kVersion13 = {
    {"Objekte/Bus.cfg", "Bus 1.3"}, {"Neu/a.txt", "a 1.3"}, {"Neu/nur13.txt", "nur in 1.3"}};
const std::vector<testsupport::ArchiveEntry> kVersion14 = {
    {"Objekte/Bus.cfg", "Bus 1.4"}, {"Neu/a.txt", "a 1.4"}, {"Neu/b.txt", "b 1.4"}, {"Spiel.exe", "MZ vom Addon 1.4"}};

}  // namespace

TEST(Update, TheNewerVersionTakesOverTheEarlierOnesRecordAndOneUninstallRemovesBoth) {
  Sandbox box;
  const setup::TInstallJob job13 = box.Job();
  const KeysOf14 keys{Version14(box)};
  const setup::TInstallJob& job14 = keys.Job;
  PutGameFiles(box);
  const Machine before = installtest::SnapshotOfJobs(box, {job13, job14});
  ASSERT_NO_FATAL_FAILURE(InstallWith(box, job13, kVersion13));
  ASSERT_TRUE(RegKeyExists(EntryKeyOf(job13)));

  ASSERT_NO_FATAL_FAILURE(InstallWith(box, job14, kVersion14));
  // Listed once: the earlier version's registration and folders are gone.
  EXPECT_FALSE(RegKeyExists(EntryKeyOf(job13)));
  EXPECT_FALSE(RegKeyExists(job13.Product.ProductRegistryKey));
  EXPECT_FALSE(IsFolder(installtest::UninstallFolderOf(job13)));
  EXPECT_FALSE(IsFolder(job13.Product.StartMenuGroupFolder));
  EXPECT_TRUE(RegKeyExists(EntryKeyOf(job14)));
  // The game's original moved over with the record; the earlier version's
  // file that the update does not ship is still the add-on's.
  EXPECT_EQ(ReadBytes(installtest::UninstallFolderOf(job14) + u"Objekte\\Bus.cfg"), "Bus des Spiels");
  EXPECT_EQ(ReadBytes(box.Game + u"Objekte\\Bus.cfg"), "Bus 1.4");
  EXPECT_EQ(ReadBytes(box.Game + u"Neu\\nur13.txt"), "nur in 1.3");

  ASSERT_EQ(Uninstall(box, job14), RunOutcome::Completed);
  EXPECT_EQ(installtest::SnapshotOfJobs(box, {job13, job14}), before);
  EXPECT_EQ(ReadBytes(box.Game + u"Objekte\\Bus.cfg"), "Bus des Spiels");
}

TEST(Update, AFailedUpdateLeavesTheEarlierVersionAsItWasAndRemovable) {
  Sandbox box;
  const setup::TInstallJob job13 = box.Job();
  const KeysOf14 keys{Version14(box)};
  PutGameFiles(box);
  const Machine before = installtest::SnapshotOfJobs(box, {job13, keys.Job});
  ASSERT_NO_FATAL_FAILURE(InstallWith(box, job13, kVersion13));
  const Machine installed = installtest::SnapshotOfJobs(box, {job13, keys.Job});
  const std::string script = ReadBytes(installtest::UninstallFolderOf(job13) + u"uninstall.dat");

  // No uninstaller on the medium: the update fails after its entries.
  ASSERT_TRUE(DeleteFileW(W(box.Setup + u"uninstall.exe")));
  ASSERT_NO_FATAL_FAILURE(InstallWith(box, keys.Job, kVersion14, RunOutcome::Failed));
  EXPECT_EQ(installtest::SnapshotOfJobs(box, {job13, keys.Job}), installed);
  EXPECT_EQ(ReadBytes(installtest::UninstallFolderOf(job13) + u"uninstall.dat"), script);
  EXPECT_EQ(ReadBytes(installtest::UninstallFolderOf(job13) + u"Objekte\\Bus.cfg"), "Bus des Spiels");
  EXPECT_FALSE(RegKeyExists(EntryKeyOf(keys.Job)));

  ASSERT_EQ(Uninstall(box, job13), RunOutcome::Completed);
  EXPECT_EQ(installtest::SnapshotOfJobs(box, {job13, keys.Job}), before);
}

// An older version over a newer one: refused unless the user agreed to the
// wizard's question; with that word it takes the newer one's place as an
// update would, listed once, and its uninstall leaves the game as it was.
TEST(Update, AnOlderVersionTakesANewerOnesPlaceOnlyOnTheUsersWord) {
  Sandbox box;
  const setup::TInstallJob job13 = box.Job();
  const KeysOf14 keys{Version14(box)};
  PutGameFiles(box);
  const Machine before = installtest::SnapshotOfJobs(box, {job13, keys.Job});
  ASSERT_NO_FATAL_FAILURE(InstallWith(box, keys.Job, kVersion14));
  const setup::Preparation refused =
      setup::PrepareWizardInstallation(job13.Product, setup::Recovery{}, job13.Destination, job13.SourceFolder);
  EXPECT_FALSE(refused.Ok());
  EXPECT_EQ(refused.Code, ExitCode::CouldNotPrepare);
  EXPECT_NE(refused.Message.find(u"neuere Fassung V1.4"), Text::npos) << TextToUtf8(refused.Message);
  const Text question = setup::NewerVersionQuestion(job13.Product, job13.Destination);
  EXPECT_NE(question.find(u"V1.4"), Text::npos) << TextToUtf8(question);
  EXPECT_NE(question.find(u"V1.3"), Text::npos) << TextToUtf8(question);
  EXPECT_TRUE(setup::NewerVersionQuestion(keys.Job.Product, job13.Destination).empty());

  const setup::Preparation agreed =
      setup::PrepareWizardInstallation(job13.Product, setup::Recovery{}, job13.Destination, job13.SourceFolder, true);
  ASSERT_TRUE(agreed.Ok()) << TextToUtf8(agreed.Message);
  EXPECT_TRUE(agreed.Job->ReplacesNewer);
  setup::TInstallJob replacing = job13;  // the sandbox's medium
  replacing.ReplacesNewer = agreed.Job->ReplacesNewer;
  ASSERT_NO_FATAL_FAILURE(InstallWith(box, replacing, kVersion13));
  EXPECT_FALSE(RegKeyExists(EntryKeyOf(keys.Job)));
  EXPECT_FALSE(IsFolder(installtest::UninstallFolderOf(keys.Job)));
  EXPECT_TRUE(RegKeyExists(EntryKeyOf(job13)));
  EXPECT_EQ(ReadBytes(box.Game + u"Objekte\\Bus.cfg"), "Bus 1.3");
  EXPECT_EQ(ReadBytes(box.Game + u"Neu\\b.txt"), "b 1.4");

  ASSERT_EQ(Uninstall(box, job13), RunOutcome::Completed);
  EXPECT_EQ(installtest::SnapshotOfJobs(box, {job13, keys.Job}), before);
  EXPECT_EQ(ReadBytes(box.Game + u"Spiel.exe"), "MZ das Spiel");
}

// An update killed right after it moved an earlier version's saved original
// into its own uninstall folder: the next start takes it back, and the
// earlier version is as it was and can be removed.
TEST(Update, AnUpdateKilledWhileItTakesOverIsTakenBackAtTheNextStart) {
  Sandbox box;
  const setup::TInstallJob job13 = box.Job();
  const KeysOf14 keys{Version14(box)};
  PutGameFiles(box);
  const Machine before = installtest::SnapshotOfJobs(box, {job13, keys.Job});
  ASSERT_NO_FATAL_FAILURE(InstallWith(box, job13, kVersion13));
  const Machine installed = installtest::SnapshotOfJobs(box, {job13, keys.Job});

  bool killed = false;
  ScriptJournal::SetKillSwitchForTests([&](const Text& Line) {
    if (killed || Line.rfind(u"Move;" + installtest::UninstallFolderOf(job13), 0) != 0) return false;
    return killed = true;
  });
  ASSERT_TRUE(testsupport::WriteArchive(box.DataFile(), kVersion14));
  installtest::RecordingView view;
  EXPECT_THROW(setup::RunInstallation(keys.Job, view), AppError);
  ScriptJournal::SetKillSwitchForTests(nullptr);
  ASSERT_TRUE(killed);

  const setup::Recovery found = setup::RecoverInterruptedInstallation(keys.Job.Product.UninstallFolderName);
  EXPECT_EQ(found.Kind, setup::Recovery::Outcome::TakenBack) << TextToUtf8(found.Message);
  EXPECT_EQ(installtest::SnapshotOfJobs(box, {job13, keys.Job}), installed);
  EXPECT_EQ(ReadBytes(installtest::UninstallFolderOf(job13) + u"Objekte\\Bus.cfg"), "Bus des Spiels");
  ASSERT_EQ(Uninstall(box, job13), RunOutcome::Completed);
  EXPECT_EQ(installtest::SnapshotOfJobs(box, {job13, keys.Job}), before);
}
