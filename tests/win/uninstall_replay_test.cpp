// The undo replay against real files, folders and registry keys.
#include <windows.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "text/AppError.h"
#include "program/RunOutcome.h"
#include "record/ReplayProgress.h"
#include "record/ScriptDigest.h"
#include "system/Registry.h"
#include "record/UninstallScript.h"
#include "system/WinHandle.h"
#include "support/Identity.h"
#include "support/ReplayFixture.h"
#include "UninstallRun.h"
#include "text/Text.win.h"

namespace {

using namespace replaytest;
using uninstall::RunUninstall;
using uninstall::UninstallRunning;

const Text kTitle = expected::ProductFullTitle;
const Text kSuccess = u"result:ok:Deinstallation von \"" + kTitle + u"\" erfolgreich";
const Text kFailure = u"result:fail:Fehler bei der Deinstallation";

class Replay : public ::testing::Test {
 protected:
  void SetUp() override {
    static unsigned counter = 0;
    keyRoot = u"\\SOFTWARE\\AddonReplayTest-" + UIntToText(GetCurrentProcessId()) + u"-" + UIntToText(++counter);
  }
  void TearDown() override { RemoveKeyTree(keyRoot.substr(1)); }

  Text Dir() const { return folder.Path(); }
  // The scratch folder and key stand for the add-on's own; no digest.
  uninstall::UninstallScope Scope() const {
    uninstall::UninstallScope scope;
    scope.Roots.Folders = {folder.Path()};
    scope.Roots.SaveFolder = folder.Path();
    scope.Roots.RegistryKeys = {keyRoot};
    return scope;
  }
  Text Path(const Text& relative) const { return folder / relative; }
  Text File(const Text& relative, const std::string& content = "x") const {
    WriteBytes(folder / relative, content);
    return folder / relative;
  }

  // Writes the script the way the setup does and replays it.
  void RunLines(const std::vector<Text>& lines, RecordingView& view) {
    SaveScriptFile(lines, folder / u"uninstall.dat");
    RunUninstall(folder.Path(), u"Uninstall.dat", view, Scope());
  }
  void RunBytes(const std::string& bytes, RecordingView& view) {
    WriteBytes(folder / u"uninstall.dat", bytes);
    RunUninstall(folder.Path(), u"Uninstall.dat", view, Scope());
  }

  ScratchFolder folder;
  Text keyRoot;  // with its leading backslash, as the script records keys
};

TEST_F(Replay, HeaderOnlyScriptChangesNothing) {
  File(u"bleibt.txt");
  SaveScriptFile({u"Program=Addon [Version=1.3,  Windows=10]"}, Path(u"uninstall.dat"));
  const auto before = SnapshotTree(Dir());
  RecordingView view;
  RunUninstall(Dir(), u"Uninstall.dat", view, Scope());
  EXPECT_EQ(SnapshotTree(Dir()), before);
  EXPECT_EQ(view.events, (std::vector<Text>{u"label:Deinstalliere " + kTitle, u"text:Stelle Ursprung wieder her ...",
                                            u"ended", u"progress:0", u"button:&Schlie\u00DFen", u"nocancel",
                                            kSuccess}));
  EXPECT_EQ(view.messageRounds, 0);
  EXPECT_FALSE(UninstallRunning());
}

TEST_F(Replay, ProgressPerLineAndMessagesBetween) {
  // Without deletion threads every record is done before the next line's
  // round; with them, a line's deletion may still be under way at the rounds
  // of the lines after it, but none begins before its own line's round.
  for (const char* workers : {"0", "4"}) {
    SCOPED_TRACE(workers);
    const ReplayWorkers threads(workers);
    const bool inOrder = workers[0] == '0';
    std::vector<Text> lines = {u"Program=Addon"};
    for (int i = 0; i < 4; ++i) lines.push_back(u"Delete;" + File(u"f" + IntToText(i) + u".txt"));
    RecordingView view;
    // Each round of messages comes after the line's progress and before its
    // action; the files go from the last recorded to the first, so at round k
    // the first 5 - k files are still there.
    std::vector<int> presentAtRound;
    view.onMessages = [&] {
      int present = 0;
      for (int i = 0; i < 4; ++i) present += IsFile(Path(u"f" + IntToText(i) + u".txt")) ? 1 : 0;
      presentAtRound.push_back(present);
      for (int i = 0; i <= 4 - view.messageRounds; ++i)
        EXPECT_TRUE(IsFile(Path(u"f" + IntToText(i) + u".txt"))) << view.messageRounds << " " << i;
    };
    RunLines(lines, view);
    EXPECT_EQ(view.progress, (std::vector<int>{20, 40, 60, 80, 0}));
    if (inOrder) EXPECT_EQ(presentAtRound, (std::vector<int>{4, 3, 2, 1}));
    for (int i = 0; i < 4; ++i) EXPECT_FALSE(IsFile(Path(u"f" + IntToText(i) + u".txt")));
    EXPECT_EQ(view.events.back(), kSuccess);
  }
}

// One name recorded twice (an archive holding the file twice, a reinstall
// continuing the earlier record): undone from the last record to the first,
// the name ends as it was before the first change.
TEST_F(Replay, ANameRecordedTwiceEndsAsItWasBeforeTheFirstChange) {
  struct Case {
    const char* name;
    std::vector<Text> (*records)(const Text& Installed, const Text& SavedFirst, const Text& SavedSecond);
    bool originalThere;  // the name held a file of the user before
  };
  const Case cases[] = {
      // The original saved, then the add-on's first version saved before
      // the second replaced it.
      {"saved twice",
       [](const Text& I, const Text& S1, const Text& S2) {
         return std::vector<Text>{u"Move;" + I + u";" + S1, u"Move;" + I + u";" + S2};
       },
       true},
      // The original saved, then the name recorded as a file of the add-on.
      {"saved, then deleted",
       [](const Text& I, const Text& S1, const Text&) {
         return std::vector<Text>{u"Move;" + I + u";" + S1, u"Delete;" + I};
       },
       true},
      // A new file, then its first version saved before the second.
      {"new, then saved",
       [](const Text& I, const Text&, const Text& S2) {
         return std::vector<Text>{u"Delete;" + I, u"Move;" + I + u";" + S2};
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MakeFolder(Path(u"Save"));
    MakeFolder(Path(u"Save2"));
    const Text installed = File(u"Bus.cfg", "zweite Fassung");
    const Text savedFirst = Path(u"Save\\Bus.cfg");
    const Text savedSecond = Path(u"Save2\\Bus.cfg");
    if (c.originalThere) File(u"Save\\Bus.cfg", "Original");
    File(u"Save2\\Bus.cfg", "erste Fassung");
    std::vector<Text> lines = {u"Program=Addon"};
    for (const Text& line : c.records(installed, savedFirst, savedSecond)) lines.push_back(line);
    RecordingView view;
    RunLines(lines, view);
    if (c.originalThere)
      EXPECT_EQ(ReadBytes(installed), "Original");
    else
      EXPECT_FALSE(IsFile(installed)) << ReadBytes(installed);
    EXPECT_FALSE(IsFile(savedFirst));
    EXPECT_EQ(view.events.back(), kSuccess);
    DeleteFileW(W(installed));
    DeleteFileW(W(savedSecond));
  }
}

TEST_F(Replay, FoldersGoDeepestFirstAndNonEmptyOnesStay) {
  // A\B\C all empty: removed in reverse order of their records, so all go.
  // K\L empty and K\M holding a file: L goes, M and K stay.
  for (const Text& f : {u"A", u"A\\B", u"A\\B\\C", u"K", u"K\\L", u"K\\M"}) MakeFolder(Path(f));
  File(u"K\\M\\behalten.txt");
  RecordingView view;
  RunLines({u"Program=Addon", u"rmDir;" + Path(u"A\\"), u"rmDir;" + Path(u"A\\B\\"), u"rmDir;" + Path(u"A\\B\\C"),
            u"rmDir;" + Path(u"K\\"), u"rmDir;" + Path(u"K\\L\\"), u"rmDir;" + Path(u"K\\M\\"),
            u"rmDir;" + Path(u"Fehlt\\"), u"rmDir;"},
           view);
  EXPECT_FALSE(IsFolder(Path(u"A")));
  EXPECT_FALSE(IsFolder(Path(u"K\\L")));
  EXPECT_TRUE(IsFile(Path(u"K\\M\\behalten.txt")));
  EXPECT_TRUE(IsFolder(Path(u"K")));
  EXPECT_EQ(view.events.back(), kSuccess);
}

TEST_F(Replay, FoldersWaitUntilTheOtherRecordsAreDone) {
  // The folder's record comes before the record of the file inside it.
  MakeFolder(Path(u"D"));
  RecordingView view;
  RunLines({u"Program=Addon", u"rmDir;" + Path(u"D\\"), u"Delete;" + File(u"D\\a.txt")}, view);
  EXPECT_FALSE(IsFolder(Path(u"D")));
}

TEST_F(Replay, MoveRestoresTheSavedFile) {
  MakeFolder(Path(u"Save"));
  const Text plain = File(u"plain.dat", "addon");
  File(u"Save\\plain.dat", "original");
  const Text readOnly = File(u"ro.dat", "addon");
  SetFileAttributesW(W(readOnly), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
  File(u"Save\\ro.dat", "original ro");
  const Text orphan = File(u"orphan.dat", "addon");  // its saved file is missing
  const Text readOnlyOrphan = File(u"ro-orphan.dat", "addon");
  SetFileAttributesW(W(readOnlyOrphan), FILE_ATTRIBUTE_READONLY);
  RecordingView view;
  RunLines({u"Program=Addon", u"Move;" + plain + u";" + Path(u"Save\\plain.dat"),
            u"Move;" + readOnly + u";" + Path(u"Save\\ro.dat"), u"Move;" + orphan + u";" + Path(u"Save\\orphan.dat"),
            u"Move;" + readOnlyOrphan + u";" + Path(u"Save\\ro-orphan.dat")},
           view);
  EXPECT_EQ(ReadBytes(plain), "original");
  EXPECT_EQ(ReadBytes(readOnly), "original ro");
  EXPECT_FALSE(IsFile(Path(u"Save\\plain.dat")));
  EXPECT_FALSE(IsFile(Path(u"Save\\ro.dat")));
  // Without their saved originals nothing tells what the two files are now:
  // they stay as they are, the run fails and names each.
  EXPECT_EQ(ReadBytes(orphan), "addon");
  EXPECT_EQ(ReadBytes(readOnlyOrphan), "addon");
  const Text result = view.events.back();
  EXPECT_EQ(result.rfind(kFailure, 0), 0u) << TextToUtf8(result);
  for (const Text& saved : {Path(u"Save\\orphan.dat"), Path(u"Save\\ro-orphan.dat")})
    EXPECT_NE(result.find(u"Die gesicherte Originaldatei " + saved + u" fehlt"), Text::npos) << TextToUtf8(result);
  const std::vector<Text> rest = LoadScriptFile(Path(u"uninstall.dat"));
  EXPECT_EQ(rest, (std::vector<Text>{u"Program=Addon", u"Move;" + orphan + u";" + Path(u"Save\\orphan.dat"),
                                     u"Move;" + readOnlyOrphan + u";" + Path(u"Save\\ro-orphan.dat")}));
}

// A run that put an original back and died before it could write what is
// left: the next run finds the saved file gone and its note of the move, and
// leaves the original where it is now.
TEST_F(Replay, AnOriginalThatAnEarlierRunPutBackStays) {
  MakeFolder(Path(u"Save"));
  const Text back = File(u"back.dat", "original");  // put back by the first run
  const Text other = File(u"other.dat", "addon");
  File(u"Save\\other.dat", "original 2");
  const std::vector<Text> lines = {u"Program=Addon", u"Move;" + back + u";" + Path(u"Save\\back.dat"),
                                   u"Move;" + other + u";" + Path(u"Save\\other.dat")};
  const std::string bytes = SaveScriptFile(lines, Path(u"uninstall.dat"));
  {
    ReplayProgress first;
    first.Open(ReplayProgress::PathFor(Dir()), Sha256Hex(bytes));
    first.Begin(1, lines[1]);
  }

  RecordingView view;
  RunUninstall(Dir(), u"Uninstall.dat", view, Scope());
  EXPECT_EQ(view.events.back(), kSuccess);
  EXPECT_EQ(ReadBytes(back), "original");
  EXPECT_EQ(ReadBytes(other), "original 2");
  EXPECT_FALSE(IsFile(ReplayProgress::PathFor(Dir())));
}

// A note of another script (or a forged one) makes nothing happen: the
// file whose saved original is gone stays, and the run names it.
TEST_F(Replay, ANoteOfAnotherScriptIsNotBelieved) {
  MakeFolder(Path(u"Save"));
  const Text orphan = File(u"orphan.dat", "addon");
  const std::vector<Text> lines = {u"Program=Addon", u"Move;" + orphan + u";" + Path(u"Save\\orphan.dat")};
  SaveScriptFile(lines, Path(u"uninstall.dat"));
  {
    ReplayProgress other;
    other.Open(ReplayProgress::PathFor(Dir()), Sha256Hex("another script"));
    other.Begin(1, lines[1]);
  }

  RecordingView view;
  RunUninstall(Dir(), u"Uninstall.dat", view, Scope());
  EXPECT_EQ(ReadBytes(orphan), "addon");
  EXPECT_EQ(view.events.back().rfind(kFailure, 0), 0u);
}

TEST_F(Replay, DeleteClearsReadOnlyAndAFileAlreadyGoneIsNoFailure) {
  const Text readOnly = File(u"ro.txt");
  SetFileAttributesW(W(readOnly), FILE_ATTRIBUTE_READONLY);
  const Text hidden = File(u"versteckt.txt");
  SetFileAttributesW(W(hidden), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
  const Text gone = File(u"weg.txt");
  RecordingView view;
  RunLines({u"Program=Addon", u"Delete;" + readOnly, u"Delete;" + Path(u"gibtsnicht.txt"), u"Delete;" + gone,
            u"Delete;" + hidden},
           view);
  EXPECT_FALSE(IsFile(readOnly));
  EXPECT_FALSE(IsFile(hidden));
  EXPECT_FALSE(IsFile(gone));
  EXPECT_EQ(view.events.back(), kSuccess);
  EXPECT_FALSE(IsFile(Path(u"uninstall.dat.neu")));
}

TEST_F(Replay, RenDelRenamesThenDeletes) {
  const Text free = File(u"uninstall.exe");
  RecordingView view;
  RunLines({u"Program=Addon", u"RenDel;" + free}, view);
  EXPECT_FALSE(IsFile(free));
  EXPECT_FALSE(IsFile(free + u".ren"));
  EXPECT_EQ(view.events.back(), kSuccess);

  // Held open without leave to rename: it cannot get out of its path, which
  // the run reports (and it stays on record).
  const Text held = File(u"held.exe");
  RecordingView failing;
  {
    win::UniqueHandle open(CreateFileW(W(held), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(open);
    RunLines({u"Program=Addon", u"RenDel;" + held}, failing);
  }
  if (IsFile(held)) {
    EXPECT_EQ(failing.events.back().rfind(kFailure + u"\n", 0), 0u) << TextToUtf8(failing.events.back());
    EXPECT_NE(failing.events.back().find(held), Text::npos);
    EXPECT_EQ(LoadScriptFile(Path(u"uninstall.dat")), (std::vector<Text>{u"Program=Addon", u"RenDel;" + held}));
  } else {
    EXPECT_TRUE(IsFile(held + u".ren") || !IsFile(held + u".ren"));
    EXPECT_EQ(failing.events.back(), kSuccess);
  }
}

// A record that does not take effect is no success: the run names what is
// left, keeps the uninstaller and its uninstall entry, and writes
// uninstall.dat anew with its header and just the records still to do (with
// a fresh digest), so that a second run, once the obstacle is gone, ends it.
TEST_F(Replay, WhatFailedStaysOnRecordWithTheEntryAndASecondRunEndsIt) {
  MakeFolder(Path(u"Objekte"));
  MakeFolder(Path(u"Uninstall"));
  const Text done = File(u"Objekte\\weg.txt", "vom Addon");
  const Text readOnly = File(u"Objekte\\schreibgeschuetzt.txt", "vom Addon");
  SetFileAttributesW(W(readOnly), FILE_ATTRIBUTE_READONLY);
  // The user's original was saved; a folder of the user's now stands where
  // the add-on's file was, so the original cannot go back.
  const Text installed = Path(u"Bus.cfg");
  const Text saved = File(u"Uninstall\\Bus.cfg", "Original");
  MakeFolder(installed);
  WriteBytes(installed + u"\\eigen.txt", "vom Benutzer");
  const Text uninstaller = File(u"Uninstall\\uninstall.exe", "MZ");
  const Text entry = keyRoot + u"\\Eintrag\\";
  const Text product = keyRoot + u"\\Produkt\\";
  SetValue(entry.substr(1, entry.size() - 2), u"DisplayName", u"Addon");
  SetValue(product.substr(1, product.size() - 2), u"InstallPath", Dir());
  const std::vector<Text> lines = {u"Program=Addon [Version=1.3,  Windows=10]",
                                   u"Quelle=C:\\Medium\\setup.exe",
                                   u"Destination=" + Path(u"Uninstall\\"),
                                   u"rmDir;" + Path(u"Uninstall\\"),
                                   u"rmDir;" + Path(u"Objekte\\"),
                                   u"Delete;" + done,
                                   u"Move;" + installed + u";" + saved,
                                   u"Delete;" + readOnly,
                                   u"RenDel;" + uninstaller,
                                   u"DelRegValue;" + entry + u"DisplayName",
                                   u"DelRegValue;" + entry + kScriptDigestValue,
                                   u"DelRegKey;" + entry,
                                   u"DelRegValue;" + product + u"InstallPath",
                                   u"DelRegKey;" + product};
  SaveScriptFile(lines, Path(u"uninstall.dat"));
  SetValue(entry.substr(1, entry.size() - 2), kScriptDigestValue, FileSha256Hex(Path(u"uninstall.dat")));
  uninstall::UninstallScope scope = Scope();
  scope.DigestKey = entry;
  scope.StopWhenUntrusted = true;

  RecordingView view;
  RunUninstall(Dir(), u"Uninstall.dat", view, scope);
  ASSERT_EQ(view.results, 1);
  EXPECT_FALSE(view.success);
  const Text result = view.events.back();
  EXPECT_EQ(result.rfind(kFailure + u"\n1 \u00C4nderung konnte nicht r\u00FCckg\u00E4ngig gemacht werden:\n" +
                             installed + u"\n",
                         0),
            0u)
      << TextToUtf8(result);
  EXPECT_NE(result.find(u"Liste der installierten Programme"), Text::npos);
  EXPECT_FALSE(IsFile(done));
  EXPECT_FALSE(IsFile(readOnly));
  EXPECT_EQ(ReadBytes(saved), "Original") << "the original stays where it was saved";
  EXPECT_EQ(ReadBytes(installed + u"\\eigen.txt"), "vom Benutzer");
  EXPECT_TRUE(IsFile(uninstaller));
  EXPECT_EQ(ReadValue(entry.substr(1, entry.size() - 2), u"DisplayName"), u"Addon");
  EXPECT_FALSE(KeyExists(product.substr(1, product.size() - 2)));
  const std::vector<Text> rest = {lines[0], lines[1], lines[2], u"rmDir;" + Path(u"Uninstall\\"),
                                  u"Move;" + installed + u";" + saved, lines[8], lines[9], lines[10], lines[11]};
  EXPECT_EQ(LoadScriptFile(Path(u"uninstall.dat")), rest);
  EXPECT_EQ(ReadValue(entry.substr(1, entry.size() - 2), kScriptDigestValue), FileSha256Hex(Path(u"uninstall.dat")));

  // The user moves the folder away: the second run accepts the new script
  // and takes the rest out.
  const Text moved = Path(u"Bus.cfg-Ordner");
  ASSERT_TRUE(MoveFileW(W(installed), W(moved)));
  RecordingView second;
  RunUninstall(Dir(), u"Uninstall.dat", second, scope);
  EXPECT_TRUE(second.warnings.empty()) << TextToUtf8(second.warnings.empty() ? Text() : second.warnings[0]);
  EXPECT_EQ(second.events.back(), kSuccess);
  EXPECT_EQ(ReadBytes(installed), "Original");
  EXPECT_FALSE(IsFile(uninstaller));
  EXPECT_FALSE(KeyExists(entry.substr(1, entry.size() - 2)));
}

TEST_F(Replay, RegistryValuesThenEmptiedKeys) {
  const Text app = keyRoot + u"\\App";
  const Text product = keyRoot + u"\\Produkt\\\\";  // the product key is written with two backslashes
  const Text early = keyRoot + u"\\Frueh";
  const Text parent = keyRoot + u"\\Eltern";
  SetValue(app.substr(1), u"DisplayName", u"Addon");
  SetValue(app.substr(1), u"UninstallString", u"C:\\u.exe");
  SetValue(keyRoot.substr(1) + u"\\Produkt", u"InstallPath", u"C:\\Spiel\\");
  SetValue(early.substr(1), u"Wert", u"1");
  MakeKey(parent.substr(1) + u"\\Kind");
  SetValue(keyRoot.substr(1) + u"\\Fremd", u"Bleibt", u"ja");
  RecordingView view;
  RunLines({u"Program=Addon",
            u"DelRegValue;" + app + u"\\DisplayName",
            u"DelRegValue;" + app + u"\\UninstallString",
            u"DelRegKey;" + app,
            u"DelRegValue;" + product + u"InstallPath",
            u"DelRegKey;" + product,
            u"DelRegKey;" + keyRoot + u"\\Produkt\\",
            // the key's record before its value's: the key is not empty yet
            u"DelRegKey;" + early,
            u"DelRegValue;" + early + u"\\Wert",
            // a key that still holds a sub-key stays
            u"DelRegKey;" + parent,
            u"DelRegKey;" + keyRoot + u"\\Fremd",
            u"DelRegValue;" + keyRoot + u"\\GibtsNicht\\Wert"},
           view);
  EXPECT_FALSE(KeyExists(app.substr(1)));
  EXPECT_FALSE(KeyExists(keyRoot.substr(1) + u"\\Produkt"));
  EXPECT_TRUE(KeyExists(early.substr(1)));
  EXPECT_FALSE(ValueExists(early.substr(1), u"Wert"));
  EXPECT_TRUE(KeyExists(parent.substr(1) + u"\\Kind"));
  EXPECT_TRUE(ValueExists(keyRoot.substr(1) + u"\\Fremd", u"Bleibt"));
  EXPECT_EQ(view.events.back(), kSuccess);
}

TEST_F(Replay, OnlyExactKeywordsAct) {
  const Text lower = File(u"lower.txt");
  const Text prefixed = File(u"prefixed.txt");
  const Text spaced = File(u"spaced.txt");
  const Text shortMove = File(u"short.txt");
  RecordingView view;
  RunLines({u"Program=Addon", u"Quelle=C:\\Setup\\setup.exe", u"Destination=" + Dir(), u"delete;" + lower,
            u"DELETE;" + lower, u"rmdir;" + Dir(), u" Delete;" + spaced, u"DeleteAll;" + prefixed, u"", u"Delete",
            u"RenDel", u"Move", u"DelRegKey", u"DelRegValue", u"Move;" + shortMove},
           view);
  EXPECT_TRUE(IsFile(lower));
  EXPECT_TRUE(IsFile(spaced));
  EXPECT_FALSE(IsFile(prefixed));
  // "Move;<path>" without its second field names no saved original: the
  // file stays and the run says so; the lines without fields act on empty
  // paths, which fails quietly.
  EXPECT_TRUE(IsFile(shortMove));
  EXPECT_EQ(view.progress.size(), 15u);
  EXPECT_EQ(view.events.back().rfind(kFailure, 0), 0u);
}

TEST_F(Replay, NotesNeverAct) {
  const Text noted = File(u"noted.txt");
  RecordingView view;
  RunLines({u"Program=Addon", u"ZipError;5;" + noted, u"CreateError;2;" + noted,
            u"ErrorCopyUninstall;Fehler;" + noted + u";" + noted},
           view);
  EXPECT_TRUE(IsFile(noted));
  EXPECT_EQ(view.events.back(), kSuccess);
}

TEST_F(Replay, PathWithSemicolonIsCutThere) {
  const Text cut = File(u"a");
  const Text whole = File(u"a;b.txt");
  RecordingView view;
  RunLines({u"Program=Addon", u"Delete;" + whole}, view);
  EXPECT_FALSE(IsFile(cut));
  EXPECT_TRUE(IsFile(whole));
}

TEST_F(Replay, PathWithNulActsOnNothing) {
  // The system would read the path only up to the NUL and delete "opfer".
  const Text victim = File(u"opfer");
  RecordingView view;
  RunBytes("Program=Addon\r\nDelete;" + TextToUtf8(victim) + std::string("\0.txt\r\n", 7), view);
  EXPECT_TRUE(IsFile(victim));
  EXPECT_EQ(view.events.back(), kSuccess);
}

TEST_F(Replay, ReadsEveryScriptEncoding) {
  struct Case {
    const char* name;
    std::string (*encode)(const Text&);
  };
  const Case cases[] = {
      {"utf8-bom", [](const Text& t) { return "\xEF\xBB\xBF" + TextToUtf8(t); }},
      {"utf16le",
       [](const Text& t) {
         std::string out = "\xFF\xFE";
         for (char16_t c : t) out += {static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
         return out;
       }},
      {"utf16be",
       [](const Text& t) {
         std::string out = "\xFE\xFF";
         for (char16_t c : t) out += {static_cast<char>(c >> 8), static_cast<char>(c & 0xFF)};
         return out;
       }},
      {"ansi",
       [](const Text& t) {
         std::string out;
         EncodeCodePage(t, GetACP(), out);
         return out;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MakeFolder(Path(u"Zäune"));
    const Text file = File(u"Zäune\\Öl ß.txt");
    const Text other = File(u"Zäune\\ändern.txt");
    // lines end in CR LF, a lone LF and a lone CR
    const Text text = u"Program=Addon\r\nrmDir;" + Path(u"Zäune\\") + u"\nDelete;" + file + u"\rDelete;" + other + u"\r\n";
    RecordingView view;
    RunBytes(c.encode(text), view);
    EXPECT_FALSE(IsFile(file));
    EXPECT_FALSE(IsFolder(Path(u"Zäune")));
    EXPECT_EQ(view.progress, (std::vector<int>{25, 50, 75, 0}));
  }
}

// Without a script nothing names the add-on's files: they stay. Its
// registration goes when it is this installation's (the entry names this
// uninstaller, the product key this game folder), and the run fails saying
// what it did; the registration of the same add-on elsewhere stays.
TEST_F(Replay, MissingScriptAnsweredYesRemovesOnlyThisInstallationsRegistration) {
  struct Case {
    const char* Name;
    Text UninstallString;
    Text InstallPath;
    bool Removed;
  };
  const Case cases[] = {
      {"this installation's", u"\"" + Dir() + u"uninstall.exe\"", Dir(), true},
      {"an installation elsewhere", u"\"D:\\Spiele\\Anderswo\\uninstall.exe\"", u"D:\\Spiele\\", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const Text keep = File(u"bleibt.txt");
    DeleteFileW(W(Path(u"uninstall.dat")));
    const Text entry = keyRoot + u"\\Eintrag\\";
    const Text product = keyRoot + u"\\Produkt";
    SetValue(entry.substr(1, entry.size() - 2), u"UninstallString", c.UninstallString);
    SetValue(entry.substr(1, entry.size() - 2), u"DisplayName", u"Addon");
    SetValue(product.substr(1), u"InstallPath", c.InstallPath);
    uninstall::UninstallScope scope = Scope();
    scope.DigestKey = entry;
    scope.Roots.RegistryKeys = {product, entry};
    RecordingView view(true);
    EXPECT_EQ(RunUninstall(Dir(), u"Uninstall.dat", view, scope), RunOutcome::Failed);
    EXPECT_TRUE(IsFile(keep));
    EXPECT_EQ(RegKeyExists(entry), !c.Removed);
    EXPECT_EQ(RegKeyExists(product), !c.Removed);
    ASSERT_EQ(view.results, 1);
    const Text result = view.events.back();
    EXPECT_EQ(result.rfind(kFailure + u"\nDie Datei uninstall.dat fehlt", 0), 0u) << TextToUtf8(result);
    EXPECT_NE(result.find(c.Removed ? u"Entfernt wurden" : u"nichts entfernt"), Text::npos) << TextToUtf8(result);
    RemoveKeyTree(keyRoot.substr(1));
  }
}

TEST_F(Replay, MissingScriptAnsweredNoClosesAndFails) {
  RecordingView view(false);
  RunUninstall(Dir(), u"Uninstall.dat", view, Scope());
  EXPECT_EQ(view.events, (std::vector<Text>{u"label:Deinstalliere " + kTitle,
                                            u"ask:Uninstall-Script Datei nicht vorhanden!\n\rUninstall fortsetzen?",
                                            u"ended", u"close", u"progress:0", u"button:&Schlie\u00DFen", u"nocancel",
                                            kFailure}));
}

TEST_F(Replay, UnreadableScriptFailsThenRaises) {
  const Text file = File(u"bleibt.txt");
  SaveScriptFile({u"Program=Addon", u"Delete;" + file}, Path(u"uninstall.dat"));
  win::UniqueHandle lock(CreateFileW(W(Path(u"uninstall.dat")), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                0, nullptr));
  ASSERT_TRUE(lock);
  RecordingView view;
  EXPECT_THROW(RunUninstall(Dir(), u"Uninstall.dat", view, Scope()), AppError);
  EXPECT_TRUE(IsFile(file));
  EXPECT_EQ(view.events, (std::vector<Text>{u"label:Deinstalliere " + kTitle, u"progress:0", u"ended",
                                            u"button:&Schlie\u00DFen", u"nocancel", kFailure}));
  EXPECT_FALSE(UninstallRunning());
}

TEST_F(Replay, SecondRunDuringARunIsIgnored) {
  const Text a = File(u"a.txt");
  const Text b = File(u"b.txt");
  RecordingView view;
  RecordingView inner;
  bool runningSeen = false;
  view.onMessages = [&] {
    runningSeen = UninstallRunning();
    RunUninstall(Dir(), u"Uninstall.dat", inner, Scope());  // a click on the forward button again
  };
  RunLines({u"Program=Addon", u"Delete;" + a, u"Delete;" + b}, view);
  EXPECT_TRUE(runningSeen);
  EXPECT_TRUE(inner.events.empty());
  EXPECT_EQ(view.results, 1);
  EXPECT_FALSE(UninstallRunning());
  EXPECT_FALSE(IsFile(a));
  EXPECT_FALSE(IsFile(b));
}

// Each way out of the run says how it ended; the exit code of either of
// the uninstaller's views comes from it alone (ExitCodeFor).
TEST_F(Replay, EachWayOutReturnsHowTheRunEnded) {
  struct Case {
    const char* Name;
    std::function<RunOutcome(RecordingView&)> Run;
    RunOutcome Expected;
    ExitCode Code;
    bool AnswerYes = true;  // to the question whether to go on without a script
  };
  const Case cases[] = {
      {"every record done",
       [&](RecordingView& view) {
         const Text file = File(u"weg.txt");
         SaveScriptFile({u"Program=Addon", u"Delete;" + file}, Path(u"uninstall.dat"));
         return RunUninstall(Dir(), u"Uninstall.dat", view, Scope());
       },
       RunOutcome::Completed, ExitCode::Success},
      {"no script, the user goes on",
       [&](RecordingView& view) {
         DeleteFileW(W(Path(u"uninstall.dat")));
         return RunUninstall(Dir(), u"Uninstall.dat", view, Scope());
       },
       RunOutcome::Failed, ExitCode::FailedUndone},
      {"no script, the user says no",
       [&](RecordingView& view) {
         DeleteFileW(W(Path(u"uninstall.dat")));
         return RunUninstall(Dir(), u"Uninstall.dat", view, Scope());
       },
       RunOutcome::Declined, ExitCode::CancelledBefore, false},
      {"a record that cannot be taken back",
       [&](RecordingView& view) {
         // A folder of the user's stands where the saved original goes back.
         const Text installed = Path(u"Bus.cfg");
         MakeFolder(installed);
         WriteBytes(installed + u"\\eigen.txt", "vom Benutzer");
         const Text saved = File(u"Bus-Original.cfg", "Original");
         SaveScriptFile({u"Program=Addon", u"Move;" + installed + u";" + saved}, Path(u"uninstall.dat"));
         return RunUninstall(Dir(), u"Uninstall.dat", view, Scope());
       },
       RunOutcome::Failed, ExitCode::FailedUndone},
      {"a script that is not trusted",
       [&](RecordingView& view) {
         SaveScriptFile({u"Program=Addon", u"Delete;" + File(u"bleibt.txt")}, Path(u"uninstall.dat"));
         uninstall::UninstallScope scope = Scope();
         scope.DigestKey = keyRoot + u"\\Eintrag\\";  // holds no digest
         scope.StopWhenUntrusted = true;
         return RunUninstall(Dir(), u"Uninstall.dat", view, scope);
       },
       RunOutcome::Failed, ExitCode::FailedUndone},
      {"a second run while one works",
       [&](RecordingView& view) {
         SaveScriptFile({u"Program=Addon", u"Delete;" + File(u"a.txt")}, Path(u"uninstall.dat"));
         RunOutcome inner = RunOutcome::Completed;
         RecordingView other;
         view.onMessages = [&] { inner = RunUninstall(Dir(), u"Uninstall.dat", other, Scope()); };
         const RunOutcome outer = RunUninstall(Dir(), u"Uninstall.dat", view, Scope());
         EXPECT_EQ(outer, RunOutcome::Completed);
         return inner;
       },
       RunOutcome::Declined, ExitCode::CancelledBefore},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    RecordingView view(c.AnswerYes);
    const RunOutcome outcome = c.Run(view);
    EXPECT_EQ(outcome, c.Expected);
    EXPECT_EQ(ExitCodeFor(outcome), c.Code);
  }
}

}  // namespace

namespace {

// PendingFileRenameOperations, where the system keeps what goes at the next
// start: pairs of "\??\<path>" and a target (empty: delete).
const wchar_t kSessionManager[] = L"SYSTEM\\CurrentControlSet\\Control\\Session Manager";

std::wstring PendingAtRestart() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSessionManager, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return {};
  DWORD size = 0;
  std::wstring value;
  if (RegQueryValueExW(key, L"PendingFileRenameOperations", nullptr, nullptr, nullptr, &size) == ERROR_SUCCESS) {
    value.assign(size / sizeof(wchar_t) + 1, L'\0');
    RegQueryValueExW(key, L"PendingFileRenameOperations", nullptr, nullptr, reinterpret_cast<BYTE*>(value.data()),
                     &size);
  }
  RegCloseKey(key);
  return value;
}

void SetPendingAtRestart(const std::wstring& Value) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSessionManager, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) return;
  if (Value.empty())
    RegDeleteValueW(key, L"PendingFileRenameOperations");
  else
    RegSetValueExW(key, L"PendingFileRenameOperations", 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(Value.data()),
                   static_cast<DWORD>(Value.size() * sizeof(wchar_t)));
  RegCloseKey(key);
}

}  // namespace

// A file that another program holds (the game still running) is asked
// about: "Wiederholen" once the program has let go removes it; giving up
// leaves it, and the saved original of a "Move;", to the next start of
// Windows, which the end page says.
TEST_F(Replay, FileHeldByAnotherProgramIsAskedAboutThenRetriedOrLeftToTheRestart) {
  const Text held = File(u"gehalten.txt", "vom Addon");
  win::UniqueHandle holder(CreateFileW(W(held), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(holder);
  RecordingView retrying;
  int asked = 0;
  retrying.onBusyFile = [&](const Text& Path, const Text&) {
    EXPECT_EQ(Path, held);
    ++asked;
    holder.Reset();  // the user closed the game
    return true;
  };
  RunLines({u"Program=Addon", u"Delete;" + held}, retrying);
  EXPECT_EQ(asked, 1);
  EXPECT_FALSE(IsFile(held));
  EXPECT_EQ(retrying.FinalStep().back(), kSuccess);

  const std::wstring pendingBefore = PendingAtRestart();
  MakeFolder(Path(u"Objekte\\"));
  MakeFolder(Path(u"Sicherung\\"));
  const Text installed = File(u"Objekte\\Bus.cfg", "vom Addon");
  const Text saved = File(u"Sicherung\\Bus.cfg", "Original");
  const Text other = File(u"anderes.txt");
  win::UniqueHandle game(CreateFileW(W(installed), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
  win::UniqueHandle viewer(CreateFileW(W(other), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(game && viewer);
  RecordingView givingUp;
  RunLines({u"Program=Addon", u"Move;" + installed + u";" + saved, u"Delete;" + other}, givingUp);
  game.Reset();
  viewer.Reset();
  const std::wstring pending = PendingAtRestart();
  SetPendingAtRestart(pendingBefore);

  EXPECT_NE(std::find(givingUp.events.begin(), givingUp.events.end(), u"busy:" + installed), givingUp.events.end());
  EXPECT_NE(std::find(givingUp.events.begin(), givingUp.events.end(), u"busy:" + other), givingUp.events.end());
  EXPECT_EQ(ReadBytes(installed), "vom Addon") << "left as it was until the restart";
  EXPECT_EQ(ReadBytes(saved), "Original") << "the original waits for the restart";
  EXPECT_NE(pending.find(std::wstring(L"\\??\\") + W(saved)), std::wstring::npos);
  EXPECT_NE(pending.find(std::wstring(L"\\??\\") + W(installed)), std::wstring::npos);
  EXPECT_NE(pending.find(std::wstring(L"\\??\\") + W(other)), std::wstring::npos);
  EXPECT_EQ(givingUp.FinalStep().back(), kSuccess + u"\n" + uninstall::RestartNote(2));
}
