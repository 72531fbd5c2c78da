// A disk that fills up during the entries: the run says which file and why,
// and takes back everything, also the game file it had already saved. Runs on
// a real 1 MiB drive that tests/win/full-disk-run mounts (ADDON_FULL_DISK
// names it); without it the test is skipped.
#include <gtest/gtest.h>

#include <cstdlib>

#include "support/InstallRunFixture.h"
#include "text/Text.win.h"
#include "InstallPreparation.h"

using namespace installtest;
using setup::RunInstallation;
using setup::TInstallJob;

TEST(InstallFullDisk, RunIsTakenBackAndTheMessageNamesTheFullDisk) {
  const char* drive = std::getenv("ADDON_FULL_DISK");
  if (!drive || !*drive) GTEST_SKIP() << "no small drive (run through full-disk-run)";
  Sandbox box;
  // The game lives on the small drive; medium and start menu stay on C:.
  const Text game = TextFromUtf8(drive) + u"Spiel\\";
  ASSERT_TRUE(CreateDirectoryW(W(game), nullptr));
  ASSERT_TRUE(CreateDirectoryW(W(game + u"Objekte\\"), nullptr));
  WriteBytes(game + u"Objekte\\Bus.cfg", "Original des Spiels");
  std::string noise(400000, '\0');
  unsigned seed = 7;
  for (char& c : noise) c = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 24);
  ASSERT_TRUE(WriteArchive(box.DataFile(), {{"Objekte/Bus.cfg", "vom Addon"},
                                            {"Teile/eins.bin", noise},
                                            {"Teile/zwei.bin", noise},
                                            {"Teile/drei.bin", noise}}));
  const auto before = SnapshotTree(game);
  TInstallJob job = box.Job();
  job.Destination = game;
  RecordingView view;
  std::optional<RunOutcome> outcome;

  outcome = RunInstallation(job, view);

  EXPECT_EQ(outcome, RunOutcome::Failed);
  ASSERT_EQ(view.Errors.size(), 1u);
  EXPECT_NE(view.Errors[0].find(u"(Code 112)"), Text::npos) << TextToUtf8(view.Errors[0]);  // ERROR_DISK_FULL
  EXPECT_NE(view.Errors[0].find(u"r\u00FCckg\u00E4ngig gemacht"), Text::npos);
  EXPECT_EQ(SnapshotTree(game), before);
  RemoveDirectoryW(W(game + u"Objekte\\"));
  DeleteFileW(W(game + u"Objekte\\Bus.cfg"));
}

// The free space of a destination on the small drive, also one that the run
// is yet to make and one named through a network share of the same file
// system: the small drive's figure, not that of another drive. Runs with the
// share that tests/win/full-disk-run makes (ADDON_SMALL_SHARE).
TEST(InstallFullDisk, FreeSpaceIsTheDriveOrShareWhereTheFolderWillLie) {
  const char* drive = std::getenv("ADDON_FULL_DISK");
  const char* share = std::getenv("ADDON_SMALL_SHARE");
  if (!drive || !*drive || !share || !*share) GTEST_SKIP() << "no small drive (run through full-disk-run)";
  const Text small = TextFromUtf8(drive);
  const Text unc = TextFromUtf8(share);
  ULARGE_INTEGER available{};
  ASSERT_TRUE(GetDiskFreeSpaceExW(W(small), &available, nullptr, nullptr));
  const int64_t smallFree = static_cast<int64_t>(available.QuadPart);
  ASSERT_LE(smallFree, 1 << 20);
  for (const Text& folder : {small + u"Spiele\\Bus 2\\", unc, unc + u"Spiele\\Bus 2\\", unc + u"Spiele\\Bus 2"}) {
    SCOPED_TRACE(TextToUtf8(folder));
    EXPECT_EQ(setup::FreeBytesFor(folder), smallFree);
  }
}
