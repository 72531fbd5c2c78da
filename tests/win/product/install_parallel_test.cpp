// The installation run with several extraction workers: records, saved
// originals and progress in entry order whatever order the workers finish
// in, and a failure or a cancel while later entries are still being
// extracted ends the run as it would with one entry after the other.
#include <gtest/gtest.h>

#include "record/Ownership.h"

#include <cstdint>
#include <map>

#include "system/FolderWalk.h"
#include "text/Rounding.h"
#include "text/TextTools.h"
#include "record/ScriptJournal.h"
#include "support/InstallRunFixture.h"

using namespace installtest;
using setup::RunInstallation;

namespace {

constexpr unsigned kWorkers = 4;

const Text kUndoneNote = u"\n\nAlle \u00C4nderungen der Installation wurden r\u00FCckg\u00E4ngig gemacht.";

// Bytes that deflate cannot shrink, so that an entry keeps its worker busy
// while the entries after it are finished.
std::string Incompressible(size_t Size, uint32_t Seed) {
  std::string bytes(Size, '\0');
  for (char& c : bytes) {
    Seed = Seed * 1664525u + 1013904223u;
    c = static_cast<char>(Seed >> 24);
  }
  return bytes;
}

TInstallJob JobWithWorkers(const Sandbox& Box, unsigned Workers) {
  TInstallJob job = Box.Job();
  job.ExtractionWorkers = Workers;
  return job;
}

// Files below Folder whose names say they are a temporary file of an
// extraction.
std::vector<Text> TemporaryFiles(const Text& Folder) {
  std::vector<Text> found;
  for (const auto& entry : SnapshotTree(Folder)) {
    if (entry.first.size() > 4 && entry.first.substr(entry.first.size() - 4) == u".tmp") found.push_back(entry.first);
  }
  return found;
}

// The game's own files, one of them where a later entry lands.
std::map<Text, std::string> PutGameFiles(const Sandbox& Box) {
  std::map<Text, std::string> files = {{u"Spiel.exe", "MZ das Spiel"}, {u"Welt\\Karte 39.map", "Karte des Spiels"}};
  MakeFolder(Box.Game + u"Welt\\");
  for (const auto& file : files) WriteBytes(Box.Game + file.first, file.second);
  return files;
}

// Forty entries in three folders, a large one in front; the game already
// has "Welt/Karte 39.map", and "Welt/Karte 3.map" comes twice, the second
// time in capitals (it replaces the first, the add-on's own file, whose
// record stands: nothing is saved of it).
std::vector<ArchiveEntry> ManyEntries() {
  std::vector<ArchiveEntry> entries = {{"Welt/Groß.bin", Incompressible(3 << 20, 7)}};
  for (int i = 1; i <= 40; ++i) {
    const std::string folder = i % 3 == 0 ? "Welt/" : i % 3 == 1 ? "Fahrzeuge/" : "Fahrzeuge/Busse/";
    const std::string name = i % 3 == 0 ? "Karte " + std::to_string(i) + ".map" : "Teil " + std::to_string(i) + ".cfg";
    entries.push_back({folder + name, "Inhalt " + std::to_string(i) + Incompressible(i * 997, i)});
  }
  entries.push_back({"Welt/KARTE 3.map", "zweite Fassung"});
  return entries;
}

}  // namespace

// Every record, every saved original and every step of the progress comes in
// the order of the entries, as one entry after the other gives it.
TEST(InstallParallel, RecordsAndProgressFollowTheEntryOrder) {
  Sandbox box;
  const std::map<Text, std::string> gameFiles = PutGameFiles(box);
  const std::vector<ArchiveEntry> entries = ManyEntries();
  ASSERT_TRUE(WriteArchive(box.DataFile(), entries));
  RecordingView view;
  std::optional<RunOutcome> outcome;

  outcome = RunInstallation(JobWithWorkers(box, kWorkers), view);

  ASSERT_EQ(outcome, RunOutcome::Completed);
  EXPECT_TRUE(view.Errors.empty());

  // The records the entries must leave, worked out one entry after the
  // other from what the game folder holds.
  std::vector<Text> expected;
  std::map<Text, bool> there;  // path in capitals -> a file of the game is there
  std::map<Text, bool> placed;  // path in capitals -> an entry put a file there
  for (const auto& file : gameFiles) there[UpperCaseText(box.Game + file.first)] = true;
  std::map<Text, bool> folders = {{box.Game + u"Welt\\", true}, {box.UninstallFolder(), true}};
  auto folder = [&](const Text& Path) {
    if (!folders[Path]) expected.push_back(u"rmDir;" + Path);
    folders[Path] = true;
  };
  for (const ArchiveEntry& entry : entries) {
    Text name = TextFromUtf8(entry.Name);
    std::replace(name.begin(), name.end(), u'/', u'\\');
    const Text target = box.Game + name;
    const size_t cut = name.rfind(u'\\');
    if (name.rfind(u"Fahrzeuge\\Busse\\", 0) == 0) folder(box.Game + u"Fahrzeuge\\");
    folder(box.Game + name.substr(0, cut + 1));
    // A name used before keeps its record; what the entry puts there is
    // recorded all the same.
    const Text content = ContentRecord(target, FingerprintOfBytes(entry.Data));
    if (placed[UpperCaseText(target)]) {
      expected.push_back(content);
      continue;
    }
    if (there[UpperCaseText(target)]) {
      folder(box.UninstallFolder() + name.substr(0, cut + 1));
      expected.push_back(u"Move;" + target + u";" + box.UninstallFolder() + name);
      expected.push_back(ContentRecord(box.UninstallFolder() + name, FingerprintOfBytes(gameFiles.at(name))));
    } else {
      expected.push_back(u"Delete;" + target);
    }
    expected.push_back(content);
    placed[UpperCaseText(target)] = true;
  }
  const std::vector<Text> script = LoadScriptFile(box.ScriptPath());
  // After the header and the uninstall folder's own record come the entries'.
  ASSERT_GE(script.size(), 4 + expected.size());
  EXPECT_EQ(std::vector<Text>(script.begin() + 4, script.begin() + 4 + expected.size()), expected);

  std::vector<int> progress;
  for (size_t i = 0; i < entries.size(); ++i) progress.push_back(ProgressPercent(i, entries.size()));
  progress.push_back(100);
  EXPECT_EQ(view.Progress, progress);

  for (size_t i = 0; i + 1 < entries.size(); ++i) {
    if (entries[i].Name == "Welt/Karte 3.map") continue;
    Text path = box.Game + TextFromUtf8(entries[i].Name);
    std::replace(path.begin(), path.end(), u'/', u'\\');
    EXPECT_EQ(ReadBytes(path), entries[i].Data) << U8(path);
  }
  EXPECT_EQ(ReadBytes(box.Game + u"Welt\\KARTE 3.map"), "zweite Fassung");
  EXPECT_FALSE(IsFile(box.UninstallFolder() + u"Welt\\Karte 3.map")) << "the add-on's own file is not saved";
  EXPECT_EQ(ReadBytes(box.UninstallFolder() + u"Welt\\Karte 39.map"), "Karte des Spiels");
  EXPECT_TRUE(TemporaryFiles(box.Game).empty());
}

// A failure in a later entry while the large entry before it and the
// entries after it are with the workers: the message of that entry, the
// progress of the entries before it, and nothing of the run left, the
// game's file that a still later entry would have replaced back in place.
// A cancel while entries are with the workers ends the same way with the
// cancel's message. Several workers and one give the same outcome.
TEST(InstallParallel, FailureOrCancelWithEntriesInFlightIsTakenBackWhole) {
  struct Case {
    const char* What;
    unsigned Workers;
    bool Cancel;
  };
  const Case cases[] = {
      {"failure, several workers", kWorkers, false},
      {"failure, one worker", 1, false},
      {"cancel, several workers", kWorkers, true},
      {"cancel, one worker", 1, true},
  };
  std::vector<ArchiveEntry> entries = ManyEntries();
  const size_t failing = 12;
  entries[failing].Password = "falsches Passwort";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    Sandbox box;
    const std::map<Text, std::string> gameFiles = PutGameFiles(box);
    ASSERT_TRUE(WriteArchive(box.DataFile(), c.Cancel ? ManyEntries() : entries));
    const Tree gameBefore = SnapshotTree(box.Game);

    // The message of the failing entry as the archive layer gives it.
    Text expectedMessage = u"Die Installation wurde abgebrochen.";
    if (!c.Cancel) {
      ScratchFolder scratch(u"addon-parallel-");
      ZipArchive archive;
      ASSERT_TRUE(archive.Open(box.DataFile()).Ok());
      archive.SetPassword(kArchivePassword);
      const ZipResult alone = archive.Extract(failing, scratch.Path());
      ASSERT_FALSE(alone.Ok());
      expectedMessage = alone.Message;
    }

    RecordingView view;
    bool laterEntriesPrepared = false;
    // Round 1 is the run's start, round 3 follows the second entry.
    view.OnProcessMessages = [&] {
      if (view.MessageRounds != 3) return;
      // The entries after the second are under way: their folders are made.
      laterEntriesPrepared = IsFolder(box.Game + u"Fahrzeuge\\Busse\\");
      if (c.Cancel) view.Cancel = true;
    };
    std::optional<RunOutcome> outcome;

    outcome = RunInstallation(JobWithWorkers(box, c.Workers), view);

    EXPECT_EQ(outcome, c.Cancel ? RunOutcome::CancelledUndone : RunOutcome::Failed);
    EXPECT_TRUE(laterEntriesPrepared);
    EXPECT_EQ(view.Errors, (std::vector<Text>{expectedMessage + kUndoneNote}));
    std::vector<int> progress;
    const size_t placed = c.Cancel ? 2 : failing;
    for (size_t i = 0; i < placed; ++i) progress.push_back(ProgressPercent(i, entries.size()));
    EXPECT_EQ(view.Progress, progress);
    EXPECT_EQ(SnapshotTree(box.Game), gameBefore);
    EXPECT_TRUE(TemporaryFiles(box.Game).empty());
    EXPECT_FALSE(IsFile(ScriptJournal::PathFor(expected::UninstallFolderName)));
  }
}
