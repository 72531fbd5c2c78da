// The folders a run writes into: a link that someone put in place of a
// folder of the add-on stops the run before anything goes through it, the
// uninstall folder and the folders of saved originals carry a list that
// only administrators can change, and the rollback judges its records.
#include <gtest/gtest.h>

#include <optional>

#include "record/ScriptJournal.h"
#include "support/InstallRunFixture.h"
#include "support/KeptAccessLists.h"
#include "system/AccessLists.h"
#include "text/AppError.h"
#include "text/PathText.h"
#include "text/ScopeGuard.h"
#include "text/Text.win.h"

using namespace installtest;
using setup::RunInstallation;

namespace {

const Text kUndone = u"Alle \u00C4nderungen der Installation wurden r\u00FCckg\u00E4ngig gemacht.";

// The list of the uninstall folder, as the setup hands it to the system.
const Text kUninstallList = u"O:BAG:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)";

// Everything of the scratch folder (the game folder, the folder outside it
// that a link leads to, the start menu) and the add-on's keys.
struct MachineState {
  Tree Files;
  RegistryTree Registry;
  bool operator==(const MachineState&) const = default;
};

MachineState Snapshot(const Sandbox& Box) {
  MachineState state;
  state.Files = SnapshotTree(Box.Root.Path());
  for (const Text& key : {expected::UninstallKey.substr(1), expected::ProductRegistryKey.substr(1)}) {
    Text trimmed = key;
    while (!trimmed.empty() && trimmed.back() == u'\\') trimmed.pop_back();
    for (auto& entry : SnapshotRegistry(trimmed)) state.Registry.insert(entry);
  }
  return state;
}

bool IsLink(const Text& Path) {
  const DWORD attributes = GetFileAttributesW(W(WithoutSeparator(Path)));
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// The run's error, which it raises after taking itself back; empty text when
// it raised none.
Text RunError(const setup::TInstallJob& Job, std::optional<RunOutcome>& Outcome) {
  RecordingView view;
  try {
    Outcome = RunInstallation(Job, view);
  } catch (const AppError& e) {
    return e.Message();
  }
  return Text();
}

}  // namespace

// A junction (a symbolic link under Wine) in place of a folder that the run
// writes into leads out of the game folder: the run ends there, names the
// folder, takes back what it had done, and nothing outside changes.
TEST(InstallFolders, LinkInPlaceOfAFolderEndsTheRunAndTakesItBack) {
  struct Case {
    const char* What;
    Text LinkAt;  // below the game folder, with its separator
    std::vector<ArchiveEntry> Entries;
    bool OwnUninstallFolder = false;  // the uninstall folder exists, as the setup makes it
  };
  const Text uninstall = expected::UninstallFolderName;
  const Case cases[] = {
      {"a folder of the archive's path", u"Objekte\\", {{"liesmich.txt", "vom Addon"}, {"Objekte/Bus.cfg", "Addon"}}},
      {"a folder deeper down",
       u"Objekte\\Linien\\",
       {{"Objekte/", ""}, {"Objekte/a.txt", "a"}, {"Objekte/Linien/5.txt", "Linie 5"}}},
      {"the uninstall folder", uninstall, {{"liesmich.txt", "vom Addon"}}},
      {"a folder of saved originals", uninstall + u"Daten\\", {{"Daten/config.ini", "vom Addon"}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    Sandbox box;
    KeptAccessLists lists;
    const Text outside = box.Root.Path() + u"Anderswo\\";
    MakeFolder(outside);
    WriteBytes(outside + u"Bus.cfg", "fremd");
    WriteBytes(outside + u"config.ini", "fremd");
    MakeFolder(box.Game + u"Daten\\");
    WriteBytes(box.Game + u"Daten\\config.ini", "Original des Spiels");
    if (c.OwnUninstallFolder) ASSERT_TRUE(KeptAccessLists::MakeOwnFolder(box.UninstallFolder()));
    if (c.LinkAt.find(u'\\') + 1 < c.LinkAt.size()) MakeFolders(box.Game + FolderPart(WithoutSeparator(c.LinkAt)));
    ASSERT_TRUE(MakeFolderLink(WithoutSeparator(box.Game + c.LinkAt), WithoutSeparator(outside)));
    ASSERT_TRUE(IsLink(box.Game + c.LinkAt));
    ASSERT_TRUE(WriteArchive(box.DataFile(), c.Entries));
    const MachineState before = Snapshot(box);
    std::optional<RunOutcome> outcome;

    const Text error = RunError(box.Job(), outcome);

    EXPECT_FALSE(outcome.has_value());
    EXPECT_NE(error.find(u"Der Ordner\n" + box.Game + c.LinkAt + u"\nist eine Verkn\u00FCpfung"), Text::npos)
        << U8(error);
    EXPECT_NE(error.find(kUndone), Text::npos) << U8(error);
    EXPECT_TRUE(Snapshot(box) == before);
    EXPECT_EQ(ReadBytes(outside + u"Bus.cfg"), "fremd");
    EXPECT_EQ(ReadBytes(outside + u"config.ini"), "fremd");
    EXPECT_TRUE(IsLink(box.Game + c.LinkAt));
    EXPECT_FALSE(KeyExists(expected::UninstallKey));
    EXPECT_FALSE(IsFile(ScriptJournal::PathFor(expected::UninstallFolderName)));
  }
}

// While the run is under way, the folders it checked are held: none of
// them can be renamed (and a link put in its place) until the run ends.
TEST(InstallFolders, CheckedFoldersCannotBeMovedWhileTheRunIsUnderWay) {
  Sandbox box;
  MakeFolder(box.Game + u"Objekte\\");
  WriteBytes(box.Game + u"Objekte\\Bus.cfg", "Original des Spiels");
  ASSERT_TRUE(WriteArchive(box.DataFile(), {{"Objekte/Bus.cfg", "vom Addon"}, {"Objekte/Busse/Neu.sco", "neu"}}));
  const std::vector<Text> folders = {box.Game, box.Game + u"Objekte\\", box.Game + u"Objekte\\Busse\\",
                                     box.UninstallFolder(), box.UninstallFolder() + u"Objekte\\"};
  std::vector<Text> moved;
  RecordingView view;
  view.OnStepText = [&](const Text& Step) {
    if (Step.rfind(u"Installiere Uninstaller", 0) != 0) return;
    for (const Text& folder : folders) {
      const Text away = WithoutSeparator(folder) + u" weg";
      if (MoveFileW(W(WithoutSeparator(folder)), W(away))) {
        moved.push_back(folder);
        MoveFileW(W(away), W(WithoutSeparator(folder)));
      }
    }
  };

  ASSERT_EQ(RunInstallation(box.Job(), view), RunOutcome::Completed);

  EXPECT_EQ(moved, std::vector<Text>{});
  // Afterwards they are free again.
  const Text busse = WithoutSeparator(box.Game + u"Objekte\\Busse\\");
  EXPECT_TRUE(MoveFileW(W(busse), W(busse + u" weg")));
}

// The uninstall folder and the folders of saved originals in it get the
// protected list as they are made (Wine keeps no lists: the probe shows the
// one handed to the system); the add-on's own folders keep the game
// folder's.
TEST(InstallFolders, UninstallFolderAndSaveFoldersAreMadeWithTheProtectedList) {
  Sandbox box;
  KeptAccessLists lists;
  MakeFolder(box.Game + u"Objekte\\");
  WriteBytes(box.Game + u"Objekte\\Bus.cfg", "Original des Spiels");
  ASSERT_TRUE(WriteArchive(box.DataFile(),
                           {{"Objekte/Bus.cfg", "vom Addon"}, {"Objekte/Busse/Neu.sco", "neu"}, {"Neu/a.txt", "a"}}));
  RecordingView view;

  ASSERT_EQ(RunInstallation(box.Job(), view), RunOutcome::Completed);

  // The folders as they are made, and the saved original once it has moved
  // in (a moved file keeps the list it had; the probe names every path with
  // a closing separator).
  const std::vector<std::pair<Text, Text>> expectedLists = {
      {box.UninstallFolder(), kUninstallList},
      {box.UninstallFolder() + u"Objekte\\", kUninstallList},
      {box.UninstallFolder() + u"Objekte\\Bus.cfg\\", kUninstallList}};
  EXPECT_EQ(lists.Given, expectedLists);
  EXPECT_EQ(JudgeAccessListSddl(kUninstallList), AccessVerdict::Trusted);
  EXPECT_EQ(ReadBytes(box.UninstallFolder() + u"Objekte\\Bus.cfg"), "Original des Spiels");
}

// An uninstall folder that is there before the run is used only when it is
// ours: as the setup makes it, or the earlier installation's (its record is
// the one whose digest the uninstall entry holds), which gets the list. One
// that someone else made is made anew when empty, and refused when it holds
// anything: its files stay as they are.
TEST(InstallFolders, ExistingUninstallFolderIsUsedOnlyWhenItIsOurs) {
  enum class Before { ForeignEmpty, ForeignWithFiles, OursWithALeftover, EarlierInstallation };
  struct Case {
    const char* What;
    Before Kind;
    bool Completes;
    bool ListGiven;  // the run gives the uninstall folder its list
  };
  const Case cases[] = {
      {"someone else's, empty", Before::ForeignEmpty, true, true},
      {"someone else's, with files", Before::ForeignWithFiles, false, false},
      {"ours, with a leftover", Before::OursWithALeftover, true, false},
      {"the earlier installation's, with the game folder's list", Before::EarlierInstallation, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    Sandbox box;
    const Text folder = box.UninstallFolder();
    ASSERT_TRUE(WriteArchive(box.DataFile(), {{"Neu/a.txt", "a"}}));
    {
      KeptAccessLists earlier;
      switch (c.Kind) {
        case Before::ForeignEmpty: MakeFolder(folder); break;
        case Before::ForeignWithFiles:
          MakeFolder(folder);
          WriteBytes(folder + u"uninstall.exe", "MZ untergeschoben");
          WriteBytes(folder + u"version.dll", "MZ untergeschoben");
          break;
        case Before::OursWithALeftover: break;
        case Before::EarlierInstallation: {
          RecordingView first;
          ASSERT_EQ(RunInstallation(box.Job(), first), RunOutcome::Completed);
          break;
        }
      }
    }
    // What the run finds kept: only the folder made as the setup makes it.
    KeptAccessLists lists;
    if (c.Kind == Before::OursWithALeftover) {
      ASSERT_TRUE(KeptAccessLists::MakeOwnFolder(folder));
      WriteBytes(folder + u"alt.txt", "von fr\xC3\xBChher");
      lists.Given.clear();
    }
    const MachineState before = Snapshot(box);
    std::optional<RunOutcome> outcome;

    const Text error = RunError(box.Job(), outcome);

    if (c.Completes) {
      EXPECT_EQ(outcome, RunOutcome::Completed) << U8(error);
      EXPECT_EQ(ReadBytes(box.Game + u"Neu\\a.txt"), "a");
      EXPECT_TRUE(IsFile(folder + u"uninstall.exe"));
    } else {
      EXPECT_FALSE(outcome.has_value());
      EXPECT_NE(error.find(u"Der Ordner\n" + folder +
                           u"\nist schon vorhanden, enth\u00E4lt Dateien und stammt nicht "
                           u"von diesem Setup"),
                Text::npos)
          << U8(error);
      EXPECT_TRUE(Snapshot(box) == before);
      EXPECT_EQ(ReadBytes(folder + u"uninstall.exe"), "MZ untergeschoben");
      EXPECT_FALSE(KeyExists(expected::UninstallKey));
    }
    if (c.Kind == Before::OursWithALeftover) EXPECT_EQ(ReadBytes(folder + u"alt.txt"), "von fr\xC3\xBChher");
    bool given = false;
    for (const auto& [path, list] : lists.Given) {
      if (path == folder) given = list == kUninstallList;
    }
    EXPECT_EQ(given, c.ListGiven);
  }
}

// The rollback of a failed run judges its records as the recovery at the
// next start does, against the game folder's final path as the run opened
// it: once the folders above the game folder were moved away and a link put
// in their place (the run holds the game folder, not what is above it), the
// records lead elsewhere and are not carried out. What lies at the link's
// target stays; the rollback says that it could not take everything back,
// and the journal stays for the next start.
TEST(InstallFolders, RollbackDoesNotFollowALinkPutAboveTheGameFolder) {
  Sandbox box;
  ASSERT_TRUE(WriteArchive(box.DataFile(), {{"liesmich.txt", "vom Addon"}, {"Neu/a.txt", "a"}}));
  const Text root = WithoutSeparator(box.Root.Path());
  const Text moved = root + u"-verschoben";
  bool swapped = false;
  ScriptJournal::SetFailSwitchForTests([&](const Text& Line) {
    if (Line.find(u"\\InstallPath") == Text::npos) return false;
    swapped = MoveFileW(W(root), W(moved)) && MakeFolderLink(root, moved);
    return true;
  });
  const auto clear = OnScopeExit([&] {
    ScriptJournal::SetFailSwitchForTests(nullptr);
    ScriptJournal::Remove(ScriptJournal::PathFor(expected::UninstallFolderName));
    if (IsLink(root)) RemoveTree(root);
    if (IsFolder(moved)) MoveFileW(W(moved), W(root));
  });
  std::optional<RunOutcome> outcome;

  const Text error = RunError(box.Job(), outcome);

  ASSERT_TRUE(swapped);
  EXPECT_FALSE(outcome.has_value());
  const Text game = moved + box.Game.substr(root.size());
  EXPECT_EQ(ReadBytes(game + u"liesmich.txt"), "vom Addon");
  EXPECT_EQ(ReadBytes(game + u"Neu\\a.txt"), "a");
  EXPECT_TRUE(IsLink(root));
  EXPECT_NE(error.find(u"konnten nicht r\u00FCckg\u00E4ngig gemacht werden"), Text::npos) << U8(error);
  EXPECT_NE(error.find(box.Game + u"liesmich.txt"), Text::npos) << U8(error);
  EXPECT_TRUE(IsFile(ScriptJournal::PathFor(expected::UninstallFolderName)));
}
