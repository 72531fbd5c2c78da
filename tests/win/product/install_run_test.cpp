// The installation run against the real file system, registry and shell.
#include <gtest/gtest.h>

#include "record/Ownership.h"

#include <algorithm>

#include "AddonIdentity.h"
#include "text/AppError.h"
#include "text/ScopeGuard.h"
#include "system/FileVersionsInfo.h"
#include "system/SystemErrors.h"
#include "system/WindowsVersion.h"
#include "system/WindowsVersion.win.h"
#include "support/InstallRunFixture.h"
#include "support/KeptAccessLists.h"
#include "text/Text.win.h"

using namespace installtest;
using setup::InstallationRunning;
using setup::ResultColourFailure;
using setup::ResultColourSuccess;
using setup::RunInstallation;

namespace {

// The add-on of most tests: the sample add-on as the publisher's packer
// lays it out, but without the entry of the folder "Objekte/Busse/", so that
// a file also comes before a folder that has no entry of its own.
std::vector<ArchiveEntry> SampleAddon() {
  std::vector<ArchiveEntry> entries = testsupport::SampleAddon(expected::ManualFileName);
  std::erase_if(entries, [](const ArchiveEntry& E) { return E.Name == "Objekte/Busse/"; });
  return entries;
}

// The records of those entries in a fresh game folder: a folder entry is
// recorded as a folder to remove and an entry to delete; the folder without
// an entry only as a folder to remove.
std::vector<Text> SampleRecordsWithoutContent(const Text& Game);

std::vector<Text> SampleRecords(const Text& Game) {
  // Each file's record is followed by what the sample puts there.
  std::vector<Text> records;
  for (const Text& line : SampleRecordsWithoutContent(Game)) {
    records.push_back(line);
    const ScriptRecord record = ParseRecord(line);
    if (record.Kind != RecordKind::Delete || record.Field1.back() == u'\\') continue;
    for (const ArchiveEntry& entry : SampleAddon()) {
      Text name = TextFromUtf8(entry.Name);
      for (char16_t& c : name) c = c == u'/' ? u'\\' : c;
      if (Game + name == record.Field1) records.push_back(ContentRecord(record.Field1, FingerprintOfBytes(entry.Data)));
    }
  }
  return records;
}

std::vector<Text> SampleRecordsWithoutContent(const Text& Game) {
  return {
      u"Delete;" + Game + expected::ManualFileName,
      u"Delete;" + Game + u"Liesmich.txt",
      u"rmDir;" + Game + u"Objekte\\",
      u"Delete;" + Game + u"Objekte\\",
      u"rmDir;" + Game + u"Objekte\\Busse\\",
      u"Delete;" + Game + u"Objekte\\Busse\\Gelenkbus.sco",
      u"Delete;" + Game + u"Objekte\\Haltestellenschild.sco",
      u"rmDir;" + Game + u"Straßen\\",
      u"Delete;" + Game + u"Straßen\\",
      u"rmDir;" + Game + u"Straßen\\Brücken\\",
      u"Delete;" + Game + u"Straßen\\Brücken\\",
      u"Delete;" + Game + u"Straßen\\Brücken\\Brücke über die Aue.txt",
      u"Delete;" + Game + u"Straßen\\Fahrplan Linie 7.txt",
  };
}

Text HeaderLine() {
  return u"Program=" + expected::ProductTitle + u" [Version=" + GetFileVersionText(u"0409", false) +
         u",  Windows=" + GetWindowsVersionsStr(true, true) + u"]";
}

std::vector<Text> HeaderAndUninstallFolder(const Sandbox& Box) {
  return {HeaderLine(), u"Quelle=" + Box.Setup + u"setup.exe", u"Destination=" + Box.UninstallFolder(),
          u"rmDir;" + Box.UninstallFolder()};
}

// The records of the uninstaller, shortcut and registry steps of a complete
// run in a fresh sandbox.
std::vector<Text> LaterStepRecords(const Sandbox& Box) {
  return {
      u"RenDel;" + Box.UninstallFolder() + u"uninstall.exe",
      u"DelRegValue;" + expected::UninstallKey + u"DisplayName",
      u"DelRegValue;" + expected::UninstallKey + u"UninstallString",
      u"DelRegValue;" + expected::UninstallKey + u"Publisher",
      u"DelRegValue;" + expected::UninstallKey + u"QuietUninstallString",
      u"DelRegValue;" + expected::UninstallKey + u"DisplayVersion",
      u"DelRegValue;" + expected::UninstallKey + u"DisplayIcon",
      u"DelRegValue;" + expected::UninstallKey + u"InstallLocation",
      u"DelRegValue;" + expected::UninstallKey + u"GameFolderFinalPath",
      u"DelRegValue;" + expected::UninstallKey + u"InstallDate",
      u"DelRegValue;" + expected::UninstallKey + u"EstimatedSize",
      u"DelRegValue;" + expected::UninstallKey + u"NoModify",
      u"DelRegValue;" + expected::UninstallKey + u"NoRepair",
      u"DelRegValue;" + expected::UninstallKey + u"ScriptDigest",
      u"DelRegKey;" + expected::UninstallKey,
      u"rmDir;" + Box.Programs + expected::PublisherFolder + u"\\",
      u"rmDir;" + Box.Group,
      u"Delete;" + Box.Group + expected::LinkName,
      u"DelRegValue;" + expected::ProductRegistryKey + u"InstallPath",
      u"DelRegKey;" + expected::ProductRegistryKey,
      u"DelRegKey;" + expected::ProductKeyPath + u"\\",
      u"DelRegKey;" + expected::VendorKeyPath + u"\\",
  };
}

std::vector<Text> Concat(std::vector<Text> A, const std::vector<Text>& B) {
  A.insert(A.end(), B.begin(), B.end());
  return A;
}

std::vector<Text> SavedScript(const Sandbox& Box) { return LoadScriptFile(Box.ScriptPath()); }

// A DWORD value of the Windows uninstall entry as the registry snapshot shows
// it: type 4 and the four bytes.
std::string UninstallEntryDword(const Text& Name) {
  for (const auto& [path, data] : SnapshotRegistry(expected::UninstallKey))
    if (path.size() >= Name.size() + 1 && path.substr(path.size() - Name.size() - 1) == u"=" + Name) return data;
  return std::string("<missing>");
}

uint32_t DwordValue(const std::string& Shown) {
  if (Shown.size() != 6 || Shown.compare(0, 2, "4:") != 0) {
    ADD_FAILURE() << "no DWORD: " << Shown;
    return 0;
  }
  uint32_t value = 0;
  for (int i = 5; i >= 2; --i) value = (value << 8) | static_cast<unsigned char>(Shown[i]);
  return value;
}

const Text kUndoneNote = u"\n\nAlle \u00C4nderungen der Installation wurden r\u00FCckg\u00E4ngig gemacht.";

// A failed run leaves nothing: no script, no uninstall folder, no keys.
void ExpectNothingLeft(const Sandbox& Box) {
  EXPECT_FALSE(IsFolder(Box.UninstallFolder()));
  EXPECT_FALSE(KeyExists(expected::UninstallKey));
  EXPECT_FALSE(KeyExists(expected::ProductRegistryKey));
  EXPECT_FALSE(IsFolder(Box.Group));
}

// Expected: the outcome the run returned; none when an error passed on.
void ExpectFailureShown(const RecordingView& View, const std::optional<RunOutcome>& Outcome,
                        const std::optional<RunOutcome>& Expected = RunOutcome::Failed) {
  EXPECT_EQ(Outcome, Expected);
  EXPECT_EQ(View.ResultLine, u"Fehler während der Installation.");
  EXPECT_EQ(View.ResultColour, ResultColourFailure);
  EXPECT_EQ(View.ForwardCaption, u"&Starten");  // the buttons are left as they are
  EXPECT_TRUE(View.CancelEnabled);
  EXPECT_EQ(View.RunStates, (std::vector<bool>{true, false}));
}

}  // namespace

TEST(InstallRun, CompleteRunInstallsRecordsAndRegistersEverything) {
  Sandbox box;
  ASSERT_TRUE(WriteArchive(box.DataFile(), SampleAddon()));
  RecordingView view;
  std::optional<RunOutcome> outcome;

  outcome = RunInstallation(box.Job(), view);

  EXPECT_EQ(outcome, RunOutcome::Completed);
  EXPECT_TRUE(view.Errors.empty());
  EXPECT_EQ(view.StepLabel, u"Installiere Addon");
  EXPECT_EQ(view.StepTexts, (std::vector<Text>{u"Kopiere Dateien ... ", u"Installiere Uninstaller ... ",
                                               u"Installiere Shortcuts ... ", u"Registriere in Registry ... ", u""}));
  EXPECT_EQ(view.Progress, (std::vector<int>{0, 11, 22, 33, 44, 56, 67, 78, 89, 100}));
  EXPECT_EQ(view.ResultLine, u"Installation erfolgreich fertig gestellt.");
  EXPECT_EQ(view.ResultColour, ResultColourSuccess);
  EXPECT_TRUE(view.ForwardEnabled);
  EXPECT_EQ(view.ForwardCaption, u"&Schließen");
  EXPECT_FALSE(view.CancelEnabled);
  EXPECT_EQ(view.RunStates, (std::vector<bool>{true, false}));

  // Files, with their folders.
  for (const ArchiveEntry& entry : SampleAddon()) {
    Text path = box.Game + TextFromUtf8(entry.Name);
    std::replace(path.begin(), path.end(), u'/', u'\\');
    SCOPED_TRACE(entry.Name);
    if (path.back() == u'\\') {
      EXPECT_TRUE(IsFolder(path));
    } else {
      EXPECT_EQ(ReadBytes(path), entry.Data);
    }
  }
  EXPECT_TRUE(IsFolder(box.Game + u"Objekte\\Busse\\"));
  EXPECT_EQ(ReadBytes(box.UninstallFolder() + u"uninstall.exe"), "MZ uninstaller of this test");

  // The script, record by record.
  EXPECT_EQ(SavedScript(box),
            Concat(Concat(HeaderAndUninstallFolder(box), SampleRecords(box.Game)), LaterStepRecords(box)));

  // The Windows uninstall entry and the product key, in the 32-bit view.
  EXPECT_EQ(ReadValue(expected::UninstallKey, u"DisplayName"), expected::ProductTitle);
  EXPECT_EQ(ReadValue(expected::UninstallKey, u"UninstallString"),
            u"\"" + box.UninstallFolder() + u"uninstall.exe\"");
  EXPECT_EQ(ReadValue(expected::UninstallKey, u"Publisher"), expected::PublisherText);
  EXPECT_EQ(ReadValue(expected::UninstallKey, u"QuietUninstallString"),
            u"\"" + box.UninstallFolder() + u"uninstall.exe\" /SILENT /SUPPRESSMSGBOXES");
  EXPECT_EQ(ReadValue(expected::UninstallKey, u"DisplayVersion"), Text(AddonIdentity::Version));
  EXPECT_EQ(ReadValue(expected::UninstallKey, u"DisplayIcon"), box.UninstallFolder() + u"uninstall.exe");
  EXPECT_EQ(ReadValue(expected::UninstallKey, u"InstallLocation"), box.Game);
  // Where the game folder leads (no link on its way here).
  EXPECT_EQ(ReadValue(expected::UninstallKey, u"GameFolderFinalPath"), box.Game);
  const Text date = ReadValue(expected::UninstallKey, u"InstallDate");
  EXPECT_EQ(date.size(), 8u);
  EXPECT_EQ(date.substr(0, 2), u"20");
  EXPECT_EQ(UninstallEntryDword(u"NoModify"), std::string("4:\x01\0\0\0", 6));
  EXPECT_EQ(UninstallEntryDword(u"NoRepair"), std::string("4:\x01\0\0\0", 6));
  // The sample's files and the uninstaller, in KiB rounded up: more than
  // nothing, far less than a MiB.
  const uint32_t kib = DwordValue(UninstallEntryDword(u"EstimatedSize"));
  EXPECT_GE(kib, 1u);
  EXPECT_LT(kib, 1024u);
  EXPECT_EQ(ReadValue(expected::ProductRegistryKey, u"InstallPath"), box.Game);

  // The manual's shortcut.
  EXPECT_EQ(ShortcutTarget(box.Group + expected::LinkName), box.Game + expected::ManualFileName);
}

// The size that the system's list of programs shows: every file the
// records put in place, in KiB rounded up. A reinstall takes the sizes of
// the files it wrote from the archive, a file that only the earlier
// installation put there from the disk, and a file that the new add-on
// replaces at its new size.
TEST(InstallRun, EstimatedSizeCountsEveryRecordedFileAtItsPresentSize) {
  Sandbox box;
  ASSERT_TRUE(WriteArchive(box.DataFile(), {{"Objekte/Alt.cfg", std::string(5000, 'a')},
                                            {"Neu/a.txt", std::string(3000, 'b')}}));
  RecordingView first;
  std::optional<RunOutcome> outcome;
  outcome = RunInstallation(box.Job(), first);
  ASSERT_EQ(outcome, RunOutcome::Completed);
  ASSERT_TRUE(WriteArchive(box.DataFile(), {{"Neu/a.txt", std::string(7000, 'c')},
                                            {"Neu/b.txt", std::string(2100, 'd')}}));
  RecordingView second;
  outcome.reset();
  outcome = RunInstallation(box.Job(), second);
  ASSERT_EQ(outcome, RunOutcome::Completed);

  const uint64_t bytes = 5000 + 7000 + 2100 + ReadBytes(box.UninstallFolder() + u"uninstall.exe").size();
  EXPECT_EQ(DwordValue(UninstallEntryDword(u"EstimatedSize")), (bytes + 1023) / 1024);
}

TEST(InstallRun, ArchiveWithoutEntriesStillRegistersTheUninstaller) {
  Sandbox box;
  // An end-of-directory record alone: the smallest valid ZIP file.
  WriteBytes(box.DataFile(), std::string("PK\x05\x06", 4) + std::string(18, '\0'));
  RecordingView view;
  std::optional<RunOutcome> outcome;

  outcome = RunInstallation(box.Job(), view);

  EXPECT_EQ(outcome, RunOutcome::Completed);
  EXPECT_EQ(view.Progress, (std::vector<int>{100}));
  // No manual in the empty add-on: the shortcut is replaced by its note.
  std::vector<Text> expected = Concat(HeaderAndUninstallFolder(box), LaterStepRecords(box));
  *std::find(expected.begin(), expected.end(), u"Delete;" + box.Group + expected::LinkName) =
      u"CreateError;2;" + box.Game + expected::ManualFileName;
  EXPECT_EQ(SavedScript(box), expected);
  EXPECT_EQ(ReadValue(expected::ProductRegistryKey, u"InstallPath"), box.Game);
}

TEST(InstallRun, MissingDataFileChangesNothingAndKeepsAnEarlierScript) {
  Sandbox box;
  // An earlier installation's record must survive a failed attempt.
  CreateDirectoryW(W(box.UninstallFolder()), nullptr);
  WriteBytes(box.ScriptPath(), "Program=frueher\r\nDelete;C:\\x\r\n");
  RecordingView view;
  std::optional<RunOutcome> outcome;

  outcome = RunInstallation(box.Job(), view);

  ExpectFailureShown(view, outcome);
  EXPECT_EQ(view.Errors, (std::vector<Text>{u"Datendatei nicht gefunden!"}));
  EXPECT_EQ(ReadBytes(box.ScriptPath()), "Program=frueher\r\nDelete;C:\\x\r\n");
  EXPECT_FALSE(IsFile(box.UninstallFolder() + u"uninstall.exe"));
  EXPECT_EQ(ReadValue(expected::UninstallKey, u"DisplayName"), u"<missing>");

  // In a fresh game folder not even the uninstall folder appears.
  Sandbox fresh;
  RecordingView freshView;
  std::optional<RunOutcome> freshOutcome;
  freshOutcome = RunInstallation(fresh.Job(), freshView);
  ExpectFailureShown(freshView, freshOutcome);
  EXPECT_FALSE(IsFolder(fresh.UninstallFolder()));
}

TEST(InstallRun, FailedEntryIsTakenBackAndLeavesNoDamagedFile) {
  struct Case {
    const char* What;
    std::vector<ArchiveEntry> Entries;
    bool CorruptFirstEntryData;
  };
  const std::string big(200000, 'q');
  const Case cases[] = {
      {"wrong password", {{"Ordner/erste.txt", big, "falsches Passwort"}, {"zweite.txt", "2"}}, false},
      {"damaged data", {{"Ordner/erste.txt", big}, {"zweite.txt", "2"}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    Sandbox box;
    ASSERT_TRUE(WriteArchive(box.DataFile(), c.Entries));
    if (c.CorruptFirstEntryData) {
      std::string bytes = ReadBytes(box.DataFile());
      const size_t nameLength = static_cast<unsigned char>(bytes[26]) | static_cast<unsigned char>(bytes[27]) << 8;
      const size_t extraLength = static_cast<unsigned char>(bytes[28]) | static_cast<unsigned char>(bytes[29]) << 8;
      const size_t data = 30 + nameLength + extraLength + 12;  // after the encryption header
      for (size_t i = 0; i < 8; ++i) bytes[data + 40 + i] ^= 0x5A;
      WriteBytes(box.DataFile(), bytes);
    }
    RecordingView view;
    std::optional<RunOutcome> outcome;

    outcome = RunInstallation(box.Job(), view);

    ExpectFailureShown(view, outcome);
    ASSERT_EQ(view.Errors.size(), 1u);
    EXPECT_FALSE(view.Errors[0].empty());
    EXPECT_TRUE(view.Progress.empty());
    EXPECT_EQ(view.Errors[0].substr(view.Errors[0].size() - kUndoneNote.size()), kUndoneNote);
    const Text target = box.Game + u"Ordner\\erste.txt";
    EXPECT_FALSE(IsFile(target));
    EXPECT_FALSE(IsFolder(box.Game + u"Ordner\\"));
    EXPECT_FALSE(IsFile(box.Game + u"zweite.txt"));
    ExpectNothingLeft(box);
  }
}

// Entries whose names would leave the game folder, or that Windows would not
// take as they stand, are refused alike: nothing made, no "Delete;" record,
// a note and a message that names the entry and what is wrong with it.
TEST(InstallRun, EntriesThatWouldLeaveTheGameFolderAreRefused) {
  const char* names[] = {"../Flucht.txt", "Objekte/../../Flucht.txt", "/Flucht.txt", "C:/Flucht.txt",
                         "Flucht.txt:Strom", "Objekte/NUL.sco", "com1/", "Objekte//Flucht.txt",
                         "./Flucht.txt", "Punkt./Flucht.txt", "Frage?.txt", "Zeile\nDelete;Flucht.txt"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    Sandbox box;
    ASSERT_TRUE(WriteArchive(box.DataFile(), {{"gut.txt", "gut"}, {name, "boese"}, {"danach.txt", "x"}}));
    RecordingView view;
    std::optional<RunOutcome> outcome;

    outcome = RunInstallation(box.Job(), view);

    ExpectFailureShown(view, outcome);
    ASSERT_EQ(view.Errors.size(), 1u);
    EXPECT_EQ(view.Errors[0].find(u"Ungültiger Eintrag in der Datendatei:\n" +
                                  EntryNameForMessage(ZipWindowsName(TextFromUtf8(name))) + u"\n"),
              0u)
        << TextToUtf8(view.Errors[0]);
    EXPECT_EQ(view.Errors[0].substr(view.Errors[0].size() - kUndoneNote.size()), kUndoneNote);
    // The entries before it are taken back with the rest of the run.
    EXPECT_FALSE(IsFile(box.Game + u"gut.txt"));
    EXPECT_FALSE(IsFolder(box.Game + u"Objekte"));
    EXPECT_FALSE(IsFolder(box.Game + u"com1"));
    EXPECT_FALSE(IsFile(box.Root.Path() + u"Flucht.txt"));
    EXPECT_FALSE(IsFile(u"C:\\Flucht.txt"));
    EXPECT_FALSE(IsFile(box.Game + u"danach.txt"));
    ExpectNothingLeft(box);
  }
}

// An entry whose name nests thousands of folders is longer than the system
// takes. The run ends as an extraction error with a readable message that
// names the problem, and what came before it is taken back.
TEST(InstallRun, EntryNestedThousandsOfFoldersDeepEndsAsAnExtractionError) {
  Sandbox box;
  std::string deep;
  for (int i = 0; i < 3000; ++i) deep += "ordner/";
  deep += "tief.txt";
  ASSERT_TRUE(WriteArchive(box.DataFile(), {{"gut.txt", "gut"}, {deep, "tief"}, {"danach.txt", "x"}}));
  RecordingView view;
  std::optional<RunOutcome> outcome;

  outcome = RunInstallation(box.Job(), view);

  ExpectFailureShown(view, outcome);
  ASSERT_EQ(view.Errors.size(), 1u);
  EXPECT_NE(view.Errors[0].find(u"Zielpfad ist mit"), Text::npos) << TextToUtf8(view.Errors[0]);
  EXPECT_NE(view.Errors[0].find(u"länger, als das System zulässt"), Text::npos);
  EXPECT_LT(view.Errors[0].size(), 400u + kUndoneNote.size());  // the name is shortened for reading
  EXPECT_FALSE(IsFile(box.Game + u"gut.txt"));
  EXPECT_FALSE(IsFolder(box.Game + u"ordner"));
  EXPECT_FALSE(IsFile(box.Game + u"danach.txt"));
  ExpectNothingLeft(box);
}

// A destination whose last separator follows a colon that is no drive's, as
// a store entry may give it (D:\Games\X:\). The folder walk takes the colon
// for part of the folder's name and stops at the root: on a drive that is
// there at the game folder (Wine takes such a name, so the installation
// goes through), on one that is not at its root (the first entry cannot be
// written: the run ends with its failure and takes back what it did).
TEST(InstallRun, DestinationWithAColonThatIsNoDrivesEndsItsWalkAtTheRoot) {
  {
    Sandbox box;
    ASSERT_TRUE(WriteArchive(box.DataFile(), SampleAddon()));
    TInstallJob job = box.Job();
    job.Destination = box.Game + u"X:\\";
    RecordingView view;
    std::optional<RunOutcome> outcome;

    outcome = RunInstallation(job, view);

    EXPECT_EQ(outcome, RunOutcome::Completed);
    EXPECT_TRUE(view.Errors.empty());
    const Text uninstallFolder = job.Destination + expected::UninstallFolderName;
    const std::vector<Text> script = LoadScriptFile(uninstallFolder + u"uninstall.dat");
    ASSERT_GE(script.size(), 5u);
    EXPECT_EQ(script[3], u"rmDir;" + job.Destination);
    EXPECT_EQ(script[4], u"rmDir;" + uninstallFolder);
    EXPECT_EQ(ReadBytes(job.Destination + u"Objekte\\Busse\\Gelenkbus.sco"),
              ReadBytes(SampleAddonFolder() + u"Objekte\\Busse\\Gelenkbus.sco"));
  }
  {
    Sandbox box;
    ASSERT_TRUE(WriteArchive(box.DataFile(), SampleAddon()));
    const DWORD drives = GetLogicalDrives();
    char16_t letter = 0;
    for (char16_t c = u'Q'; c <= u'Y' && !letter; ++c)
      if (!(drives & (1u << (c - u'A')))) letter = c;
    ASSERT_NE(letter, 0);
    TInstallJob job = box.Job();
    job.Destination = Text(1, letter) + u":\\Games\\X:\\";
    RecordingView view;
    std::optional<RunOutcome> outcome;

    outcome = RunInstallation(job, view);

    ExpectFailureShown(view, outcome);
    EXPECT_EQ(view.Errors.size(), 1u);  // the first entry could not be written
  }
}

TEST(InstallRun, UnreadableDataFileIsAFailureNotAnEmptyAddon) {
  Sandbox box;
  WriteBytes(box.DataFile(), "Dies ist kein ZIP-Archiv, nur Text.");
  RecordingView view;
  std::optional<RunOutcome> outcome;

  outcome = RunInstallation(box.Job(), view);

  ExpectFailureShown(view, outcome);
  ASSERT_EQ(view.Errors.size(), 1u);
  EXPECT_GT(view.Errors[0].size(), kUndoneNote.size());
  ExpectNothingLeft(box);
}

TEST(InstallRun, MissingUninstallerEndsTheRunWithItsNote) {
  Sandbox box;
  DeleteFileW(W(box.Setup + u"uninstall.exe"));
  ASSERT_TRUE(WriteArchive(box.DataFile(), {{"a.txt", "a"}}));
  RecordingView view;
  std::optional<RunOutcome> outcome;

  outcome = RunInstallation(box.Job(), view);

  ExpectFailureShown(view, outcome);
  const Text target = box.UninstallFolder() + u"uninstall.exe";
  EXPECT_EQ(view.Errors, (std::vector<Text>{u"Das Deinstallationsprogramm kann nicht nach\n" + target +
                                            u"\nkopiert werden. " + ErrorCodeText(ERROR_FILE_NOT_FOUND, true) +
                                            kUndoneNote}));
  EXPECT_EQ(view.StepText, u"Installiere Uninstaller ... ");
  EXPECT_FALSE(IsFile(box.Game + u"a.txt"));
  ExpectNothingLeft(box);
}

TEST(InstallRun, MissingManualLeavesANoteAndTheRunSucceeds) {
  Sandbox box;
  ASSERT_TRUE(WriteArchive(box.DataFile(), {{"Objekte/a.txt", "a"}}));
  RecordingView view;
  std::optional<RunOutcome> outcome;

  outcome = RunInstallation(box.Job(), view);

  EXPECT_EQ(outcome, RunOutcome::Completed);
  std::vector<Text> expected = Concat(
      Concat(HeaderAndUninstallFolder(box), {u"rmDir;" + box.Game + u"Objekte\\", u"Delete;" + box.Game + u"Objekte\\a.txt",
                                             ContentRecord(box.Game + u"Objekte\\a.txt", FingerprintOfBytes("a"))}),
      LaterStepRecords(box));
  *std::find(expected.begin(), expected.end(), u"Delete;" + box.Group + expected::LinkName) =
      u"CreateError;2;" + box.Game + expected::ManualFileName;
  EXPECT_EQ(SavedScript(box), expected);
  EXPECT_TRUE(IsFolder(box.Group));
  EXPECT_FALSE(IsFile(box.Group + expected::LinkName));
}

TEST(InstallRun, CancelStopsAfterTheEntryInProgress) {
  Sandbox box;
  ASSERT_TRUE(WriteArchive(box.DataFile(), SampleAddon()));
  RecordingView view;
  // Round 1 is the run's start, rounds 2 and 3 follow the first two entries.
  view.OnProcessMessages = [&view] {
    if (view.MessageRounds == 3) view.Cancel = true;
  };
  std::optional<RunOutcome> outcome;

  outcome = RunInstallation(box.Job(), view);

  ExpectFailureShown(view, outcome, RunOutcome::CancelledUndone);
  EXPECT_EQ(view.Progress, (std::vector<int>{0, 11}));
  EXPECT_EQ(view.StepText, u"Installiere Uninstaller ... ");
  EXPECT_EQ(view.Errors, (std::vector<Text>{u"Die Installation wurde abgebrochen." + kUndoneNote}));
  // The two entries done before the cancel are taken back.
  EXPECT_FALSE(IsFolder(box.Game + u"Objekte\\"));
  EXPECT_FALSE(IsFolder(box.Game + u"Straßen\\"));
  ExpectNothingLeft(box);
}

TEST(InstallRun, CancelAfterTheLastEntryStillSkipsTheLaterSteps) {
  Sandbox box;
  ASSERT_TRUE(WriteArchive(box.DataFile(), {{"a.txt", "a"}, {"b.txt", "b"}}));
  RecordingView view;
  view.OnProcessMessages = [&view] {
    if (view.MessageRounds == 3) view.Cancel = true;
  };
  std::optional<RunOutcome> outcome;

  outcome = RunInstallation(box.Job(), view);

  ExpectFailureShown(view, outcome, RunOutcome::CancelledUndone);
  EXPECT_EQ(view.StepText, u"Installiere Uninstaller ... ");
  EXPECT_FALSE(IsFile(box.Game + u"a.txt"));
  EXPECT_FALSE(IsFile(box.Game + u"b.txt"));
  ExpectNothingLeft(box);
}

TEST(InstallRun, CancelAfterTheShortcutCheckIsNotActedOn) {
  Sandbox box;
  ASSERT_TRUE(WriteArchive(box.DataFile(), SampleAddon()));
  RecordingView view;
  bool armed = false;
  view.OnStepText = [&armed](const Text& Value) { armed = Value == u"Installiere Shortcuts ... "; };
  view.OnProcessMessages = [&] {
    if (armed) view.Cancel = true;  // a click while the shortcut is made
  };
  std::optional<RunOutcome> outcome;

  outcome = RunInstallation(box.Job(), view);

  ASSERT_TRUE(view.Cancel);
  EXPECT_EQ(outcome, RunOutcome::Completed);
  EXPECT_EQ(view.ResultColour, ResultColourSuccess);
  EXPECT_EQ(ReadValue(expected::ProductRegistryKey, u"InstallPath"), box.Game);
  EXPECT_EQ(SavedScript(box).back(), u"DelRegKey;" + expected::VendorKeyPath + u"\\");
}

// The publisher's key that holds another add-on of the publisher is no
// key of this installation: no record names it.
TEST(InstallRun, PublisherKeyThatExistedIsNotRecorded) {
  Sandbox box;
  const Text other = expected::VendorKeyPath.substr(1) + u"\\Anderes Addon V2";
  SetValue(other, u"InstallPath", u"C:\\Spiele\\Anderes\\");
  const auto removeOther = OnScopeExit([&] { RemoveKeyTree(other); });
  ASSERT_TRUE(WriteArchive(box.DataFile(), SampleAddon()));
  RecordingView view;
  std::optional<RunOutcome> outcome;

  outcome = RunInstallation(box.Job(), view);

  ASSERT_EQ(outcome, RunOutcome::Completed);
  const std::vector<Text> script = SavedScript(box);
  EXPECT_EQ(script.back(), u"DelRegKey;" + expected::ProductKeyPath + u"\\");
  EXPECT_EQ(std::count(script.begin(), script.end(), u"DelRegKey;" + expected::VendorKeyPath + u"\\"), 0);
}

TEST(InstallRun, SecondStartDuringARunIsIgnored) {
  Sandbox box;
  ASSERT_TRUE(WriteArchive(box.DataFile(), SampleAddon()));
  RecordingView view;
  RecordingView secondView;
  std::optional<RunOutcome> secondOutcome;
  TInstallJob job = box.Job();
  view.OnProcessMessages = [&] {
    EXPECT_TRUE(InstallationRunning());
    secondOutcome = RunInstallation(job, secondView);  // "&Starten" clicked again
  };
  std::optional<RunOutcome> outcome;

  outcome = RunInstallation(job, view);

  EXPECT_EQ(outcome, RunOutcome::Completed);
  EXPECT_FALSE(InstallationRunning());
  EXPECT_FALSE(secondOutcome.has_value());
  EXPECT_TRUE(secondView.RunStates.empty());
  EXPECT_EQ(secondView.ResultCalls, 0);
  EXPECT_EQ(SavedScript(box).size(), 4u + SampleRecords(box.Game).size() + LaterStepRecords(box).size());
}

TEST(InstallRun, ReinstallReplacesUninstallerAndScript) {
  Sandbox box;
  ASSERT_TRUE(WriteArchive(box.DataFile(), SampleAddon()));
  RecordingView first;
  std::optional<RunOutcome> outcome;
  outcome = RunInstallation(box.Job(), first);
  ASSERT_EQ(outcome, RunOutcome::Completed);
  const std::vector<Text> firstScript = SavedScript(box);

  // A newer uninstaller on the medium, and a ".ren" file that an earlier
  // run could not delete.
  WriteBytes(box.Setup + u"uninstall.exe", "MZ newer uninstaller");
  WriteBytes(box.UninstallFolder() + u"uninstall.exe.ren", "left over");
  RecordingView second;
  outcome.reset();
  outcome = RunInstallation(box.Job(), second);

  EXPECT_EQ(outcome, RunOutcome::Completed);
  EXPECT_EQ(ReadBytes(box.UninstallFolder() + u"uninstall.exe"), "MZ newer uninstaller");
  EXPECT_FALSE(IsFile(box.UninstallFolder() + u"uninstall.exe.ren"));
  // The second run continues the first run's record: the folders that the
  // first run made stay recorded, each record once.
  const std::vector<Text> script = SavedScript(box);
  EXPECT_EQ(std::vector<Text>(script.begin() + 3, script.end()),
            std::vector<Text>(firstScript.begin() + 3, firstScript.end()));
  EXPECT_EQ(script[0], firstScript[0]);
}

TEST(InstallRun, OverwrittenFilesAreSavedWhateverTheCheckBoxSays) {
  Sandbox box;
  CreateDirectoryW(W(box.Game + u"Objekte\\"), nullptr);
  WriteBytes(box.Game + u"Objekte\\Bus.cfg", "Original des Spiels");
  ASSERT_TRUE(WriteArchive(box.DataFile(), {{"Objekte/Bus.cfg", "vom Addon"}}));
  RecordingView view;
  std::optional<RunOutcome> outcome;

  outcome = RunInstallation(box.Job(), view);

  EXPECT_EQ(outcome, RunOutcome::Completed);
  const Text installed = box.Game + u"Objekte\\Bus.cfg";
  const Text saved = box.UninstallFolder() + u"Objekte\\Bus.cfg";
  EXPECT_EQ(ReadBytes(installed), "vom Addon");
  // The save folder is recorded too, so the uninstaller removes it once the
  // original is back.
  const std::vector<Text> script = SavedScript(box);
  ASSERT_GE(script.size(), 6u);
  EXPECT_EQ(std::vector<Text>(script.begin() + 4, script.begin() + 6),
            (std::vector<Text>{u"rmDir;" + box.UninstallFolder() + u"Objekte\\", u"Move;" + installed + u";" + saved}));
  EXPECT_EQ(ReadBytes(saved), "Original des Spiels");
}

TEST(InstallRun, ErrorDuringTheRunIsTakenBackShowsFailureAndPassesOn) {
  Sandbox box;
  ASSERT_TRUE(WriteArchive(box.DataFile(), {{"a.txt", "a"}}));
  RecordingView view;
  view.OnStepText = [](const Text& Value) {
    if (Value == u"Installiere Shortcuts ... ") throw AppError(u"Zugriff verweigert");
  };
  std::optional<RunOutcome> outcome;

  try {
    outcome = RunInstallation(box.Job(), view);
    FAIL() << "the error was swallowed";
  } catch (const AppError& error) {
    EXPECT_EQ(error.Message(), u"Zugriff verweigert" + kUndoneNote);
  }

  ExpectFailureShown(view, outcome, std::nullopt);
  EXPECT_FALSE(InstallationRunning());
  EXPECT_FALSE(IsFile(box.Game + u"a.txt"));
  ExpectNothingLeft(box);
}

TEST(InstallRun, ScriptThatCannotBeSavedIsAFailureAndTheRunIsTakenBack) {
  Sandbox box;
  ASSERT_TRUE(WriteArchive(box.DataFile(), {{"a.txt", "a"}}));
  // A folder where the script file should go, in an uninstall folder as
  // the setup makes it.
  KeptAccessLists lists;
  ASSERT_TRUE(KeptAccessLists::MakeOwnFolder(box.UninstallFolder()));
  CreateDirectoryW(W(box.ScriptPath()), nullptr);
  RecordingView view;
  std::optional<RunOutcome> outcome;

  EXPECT_THROW(outcome = RunInstallation(box.Job(), view), AppError);

  ExpectFailureShown(view, outcome, std::nullopt);
  EXPECT_FALSE(IsFile(box.Game + u"a.txt"));
  EXPECT_FALSE(KeyExists(expected::UninstallKey));
  EXPECT_FALSE(IsFolder(box.Group));
  EXPECT_FALSE(InstallationRunning());
}
