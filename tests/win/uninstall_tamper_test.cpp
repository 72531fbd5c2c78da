// A script edited after the installation: the replay takes the add-on out
// and touches nothing outside what the installation owns.
#include <gtest/gtest.h>

#include <algorithm>

#include "system/Registry.h"
#include "text/PathText.h"
#include "record/ReplayRoots.h"
#include "record/ReplayRoots.win.h"
#include "record/ScriptDigest.h"
#include "record/UninstallScript.h"
#include "support/ReplayFixture.h"
#include "UninstallRun.h"
#include "text/Text.win.h"

namespace {

using namespace replaytest;

// Runs a Unix program (Wine starts those too) and waits until Done holds.
bool RunUnix(const Text& Program, const Text& Arguments, const std::function<bool()>& Done) {
  Text commandLine = Program + u" " + Arguments;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(W(Program), const_cast<wchar_t*>(W(commandLine)), nullptr, nullptr, FALSE, 0, nullptr,
                      nullptr, &startup, &process))
    return false;
  CloseHandle(process.hThread);
  WaitForSingleObject(process.hProcess, INFINITE);
  CloseHandle(process.hProcess);
  // The handle of a Unix process may be signalled before it has finished.
  for (int i = 0; i < 500 && !Done(); ++i) Sleep(10);
  return Done();
}

Text Quoted(const std::string& Value) { return u"\"" + TextFromUtf8(Value) + u"\""; }

// A file of the add-on replaced by a symbolic link to a file outside.
bool LinkFile(const Text& Link, const Text& Target) {
  const std::string target = UnixName(Target);
  if (target.empty()) return CreateSymbolicLinkW(W(Link), W(Target), 0) != FALSE;
  return RunUnix(u"Z:\\bin\\ln", u"-s " + Quoted(target) + u" " + Quoted(UnixName(Link)),
                 [&] { return GetFileAttributesW(W(Link)) != INVALID_FILE_ATTRIBUTES; });
}

void Unlink(const Text& Link) {
  std::string link = UnixName(Link);
  while (!link.empty() && link.back() == '/') link.pop_back();
  if (link.empty()) {
    RemoveDirectoryW(W(Link));
    return;
  }
  RunUnix(u"Z:\\bin\\rm", Quoted(link), [&] { return GetFileAttributesW(W(Link)) == INVALID_FILE_ATTRIBUTES; });
}

class TamperedScript : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const Text& folder : {game + u"Addon\\", game + u"Verlinkt\\", uninstallFolder, outside + u"Ziel\\"})
      ASSERT_TRUE(ForceDirectoriesLogged(folder, nullptr));
    keyRoot = u"\\SOFTWARE\\AddonTamperTest-" + UIntToText(GetCurrentProcessId());
  }
  void TearDown() override {
    Unlink(game + u"Verlinkt");
    RemoveKeyTree(keyRoot.substr(1));
  }

  // The scope of an elevated uninstaller whose uninstall entry is EntryKey:
  // a script or game folder it cannot trust stops every record.
  uninstall::UninstallScope ElevatedScope(const Text& EntryKey) const {
    uninstall::UninstallScope scope = uninstall::InstalledScope(uninstallFolder);
    scope.Roots.RegistryKeys = {EntryKey};
    scope.DigestKey = EntryKey;
    scope.StopWhenUntrusted = true;
    return scope;
  }

  ScratchFolder root;
  const Text game = root / u"Spiel\\";
  const Text uninstallFolder = game + u"Uninstall\\";
  const Text outside = root / u"Draussen\\";
  Text keyRoot;
};

TEST_F(TamperedScript, OnlyTheAddonGoesEverythingOutsideStays) {
  // The add-on as installed, and its record.
  WriteBytes(game + u"Addon\\a.txt", "a");
  WriteBytes(game + u"b.txt", "b");
  WriteBytes(game + u"Verlinkt\\x.txt", "x");
  const Text productKey = keyRoot + u"\\Produkt\\";
  const Text entryKey = keyRoot + u"\\Eintrag\\";
  ASSERT_TRUE(WriteRegString(productKey, u"InstallPath", game));
  std::vector<Text> lines = {u"Program=Addon",
                             u"rmDir;" + uninstallFolder,
                             u"rmDir;" + game + u"Addon\\",
                             u"Delete;" + game + u"Addon\\a.txt",
                             u"Delete;" + game + u"b.txt",
                             u"rmDir;" + game + u"Verlinkt\\",
                             u"Delete;" + game + u"Verlinkt\\x.txt",
                             u"DelRegValue;" + productKey + u"InstallPath",
                             u"DelRegKey;" + productKey};
  SaveScriptFile(lines, uninstallFolder + u"uninstall.dat");
  ASSERT_TRUE(WriteRegString(entryKey, kScriptDigestValue, FileSha256Hex(uninstallFolder + u"uninstall.dat")));

  // What lies outside.
  WriteBytes(outside + u"opfer.txt", "1");
  WriteBytes(outside + u"opfer2.txt", "2");
  WriteBytes(outside + u"opfer3.txt", "3");
  WriteBytes(outside + u"Ziel\\x.txt", "Ziel");
  SetValue(keyRoot.substr(1) + u"\\Fremd", u"Wert", u"bleibt");

  // Someone edits the script and swaps a folder of the add-on for a link.
  DeleteFileW(W(game + u"Verlinkt\\x.txt"));
  RemoveDirectoryW(W(game + u"Verlinkt"));
  ASSERT_TRUE(MakeFolderLink(game + u"Verlinkt", outside + u"Ziel"));
  ASSERT_TRUE(IsFile(game + u"Verlinkt\\x.txt"));
  lines.push_back(u"Delete;" + outside + u"opfer.txt");
  lines.push_back(u"Delete;" + game + u"..\\Draussen\\opfer2.txt");
  lines.push_back(u"rmDir;" + outside);
  lines.push_back(u"DelRegValue;" + keyRoot + u"\\Fremd\\Wert");
  lines.push_back(u"DelRegKey;" + keyRoot + u"\\Fremd\\");
  size_t added = 5;
  const std::string unixOutside = UnixName(outside + u"opfer3.txt");
  if (!unixOutside.empty()) {
    // The same disk through another drive letter: Wine's Z: is the Unix root.
    Text other = u"Z:" + TextFromUtf8(unixOutside);
    for (char16_t& c : other)
      if (c == u'/') c = u'\\';
    ASSERT_TRUE(IsFile(other));
    lines.push_back(u"Delete;" + other);
    ++added;
  }
  SaveScriptFile(lines, uninstallFolder + u"uninstall.dat");
  const auto outsideBefore = SnapshotTree(outside);

  uninstall::UninstallScope scope = uninstall::InstalledScope(uninstallFolder);
  scope.Roots.RegistryKeys = {productKey, entryKey};
  scope.Roots.VendorKey = keyRoot;
  scope.DigestKey = entryKey;
  // As a run without elevation judges it: a warning, then the records of
  // the add-on (an elevated run stops, see below).
  scope.StopWhenUntrusted = false;
  RecordingView view;
  uninstall::RunUninstall(uninstallFolder, u"Uninstall.dat", view, scope);

  EXPECT_EQ(SnapshotTree(outside), outsideBefore);
  EXPECT_EQ(ReadValue(keyRoot.substr(1) + u"\\Fremd", u"Wert"), u"bleibt");
  EXPECT_FALSE(IsFile(game + u"Addon\\a.txt"));
  EXPECT_FALSE(IsFolder(game + u"Addon"));
  EXPECT_FALSE(IsFile(game + u"b.txt"));
  EXPECT_FALSE(KeyExists(productKey.substr(1)));
  EXPECT_TRUE(IsFile(game + u"Verlinkt\\x.txt"));

  // The changed script is named before the replay, the refused records
  // after the result line, which still reports the run.
  ASSERT_EQ(view.warnings.size(), 2u);
  EXPECT_NE(view.warnings[0].find(u"ver\u00E4ndert"), Text::npos);
  // The two records of the linked folder are refused as well.
  EXPECT_EQ(view.warnings[1].rfind(UIntToText(added + 2) + u" Eintr\u00E4ge", 0), 0u) << TextToUtf8(view.warnings[1]);
  EXPECT_NE(view.warnings[1].find(outside + u"opfer.txt"), Text::npos);
  EXPECT_EQ(view.events.back(), u"warning:" + view.warnings[1]);
  EXPECT_EQ(view.events[view.events.size() - 2].rfind(u"result:ok:", 0), 0u);
}

TEST_F(TamperedScript, AFolderSwappedForALinkDuringTheReplayIsNoLongerTrusted) {
  // The replay has passed a file of the folder already when the folder (or
  // the one above it) is moved away and a link to a folder outside, holding
  // files of the same names, is put in its place. (The replay holds the
  // folder open: it can be moved, not removed.) The records after that
  // never reach through the link: they act on the folder that was judged,
  // wherever it went, and a name missing there is judged again by its path
  // and refused.
  struct Case {
    Text swapped;     // below the game folder: what becomes the link
    Text holder;      // below the game folder: the folder of the files
    bool keepsFiles;  // the files of b and c move away with the folder
  };
  // Without deletion threads the swap comes between two records; with them
  // it may come while deletions of the folder are under way: whatever each
  // of them has reached then, nothing outside changes.
  for (const char* workers : {"0", "4"})
    for (const Case& c : {Case{u"Verlinkt", u"Verlinkt", false}, Case{u"Verlinkt", u"Verlinkt\\Unter", false},
                          Case{u"Verlinkt", u"Verlinkt", true}, Case{u"Verlinkt", u"Verlinkt\\Unter", true}}) {
      SCOPED_TRACE(TextToUtf8(c.holder) + (c.keepsFiles ? " with its files" : " emptied") + ", threads " + workers);
      const ReplayWorkers threads(workers);
      const bool inOrder = workers[0] == '0';
      const Text holder = game + c.holder + u"\\";
      const Text target = outside + u"Ziel\\" + holder.substr(game.size() + c.swapped.size() + 1);
      const Text movedAway = root / u"Weg";
      const Text movedHolder = movedAway + holder.substr(game.size() + c.swapped.size());
      ASSERT_TRUE(ForceDirectoriesLogged(holder, nullptr));
      ASSERT_TRUE(ForceDirectoriesLogged(target, nullptr));
      std::vector<Text> lines = {u"Program=Addon", u"rmDir;" + holder};
      for (const Text& name : {u"a.txt", u"b.txt", u"c.txt"}) {
        WriteBytes(holder + name, "addon");
        WriteBytes(target + name, "outside");
        lines.push_back(u"Delete;" + holder + name);
      }
      SaveScriptFile(lines, uninstallFolder + u"uninstall.dat");
      const auto outsideBefore = SnapshotTree(outside);

      uninstall::UninstallScope scope = uninstall::InstalledScope(uninstallFolder);
      scope.DigestKey.clear();
      RecordingView view;
      bool swapped = false;
      view.onMessages = [&] {
        // Before the record of b.txt: the record of c.txt (the last one, which
        // goes first) has been carried out.
        if (view.messageRounds != 2) return;
        if (inOrder) ASSERT_FALSE(IsFile(holder + u"c.txt"));
        if (!c.keepsFiles)
          for (const Text& name : {u"a.txt", u"b.txt"}) DeleteFileW(W(holder + name));
        ASSERT_TRUE(MoveFileW(W(game + c.swapped), W(movedAway)));
        swapped = MakeFolderLink(game + c.swapped, outside + u"Ziel");
      };
      uninstall::RunUninstall(uninstallFolder, u"Uninstall.dat", view, scope);

      ASSERT_TRUE(swapped);
      EXPECT_EQ(SnapshotTree(outside), outsideBefore);
      EXPECT_TRUE(IsFolder(movedHolder));
      for (const Text& warning : view.warnings) EXPECT_EQ(warning.find(outside), Text::npos) << TextToUtf8(warning);
      if (!inOrder) {
        // Where c.txt's deletion stood at the swap decides whether it went;
        // nothing more is certain.
      } else if (c.keepsFiles) {
        // Found in the folder that was judged: Windows deletes them in the
        // folder moved away. Under Wine that folder's handle still reports its
        // old path, so the files found in it seem to lie elsewhere and are
        // refused. Either way no record reaches outside, and the folder's own
        // record, judged after the swap (folders come last), is refused.
        ASSERT_EQ(view.warnings.size(), 1u);
        EXPECT_EQ(view.warnings[0].find(outside), Text::npos) << TextToUtf8(view.warnings[0]);
        EXPECT_NE(view.warnings[0].find(holder + u" ("), Text::npos) << TextToUtf8(view.warnings[0]);
      } else {
        ASSERT_EQ(view.warnings.size(), 1u);
        // The two files, and the folder's own record: folders come last, so it
        // is judged after the swap.
        EXPECT_EQ(view.warnings[0].rfind(u"3 Eintr\u00E4ge", 0), 0u) << TextToUtf8(view.warnings[0]);
        EXPECT_NE(view.warnings[0].find(holder + u" ("), Text::npos) << TextToUtf8(view.warnings[0]);
        EXPECT_NE(view.warnings[0].find(holder + u"b.txt (" + RefusalText(Refusal::ThroughLink) + u")"), Text::npos);
        EXPECT_NE(view.warnings[0].find(holder + u"a.txt"), Text::npos);
      }
      Unlink(game + c.swapped);
      for (const Text& name : {u"a.txt", u"b.txt", u"c.txt"}) {
        DeleteFileW(W(target + name));
        DeleteFileW(W(movedHolder + name));
      }
      RemoveDirectoryW(W(movedHolder));
      RemoveDirectoryW(W(movedAway));
      ASSERT_FALSE(IsFolder(movedAway));
    }
}

TEST_F(TamperedScript, AFileSwappedForALinkToAFileOutsideIsRefused) {
  // The first file of a folder, where the folder is judged and opened: a
  // link there leading outside is named and what it leads to stays.
  const Text folder = game + u"Addon\\";
  WriteBytes(outside + u"opfer.txt", "bleibt");
  ASSERT_TRUE(LinkFile(folder + u"a.txt", outside + u"opfer.txt"));
  WriteBytes(folder + u"b.txt", "addon");
  SaveScriptFile({u"Program=Addon", u"rmDir;" + folder, u"Delete;" + folder + u"a.txt", u"Delete;" + folder + u"b.txt"},
                 uninstallFolder + u"uninstall.dat");
  const auto outsideBefore = SnapshotTree(outside);

  uninstall::UninstallScope scope = uninstall::InstalledScope(uninstallFolder);
  scope.DigestKey.clear();
  RecordingView view;
  uninstall::RunUninstall(uninstallFolder, u"Uninstall.dat", view, scope);

  EXPECT_EQ(SnapshotTree(outside), outsideBefore);
  EXPECT_FALSE(IsFile(folder + u"b.txt"));
  ASSERT_EQ(view.warnings.size(), 1u);
  EXPECT_EQ(view.warnings[0].rfind(u"1 Eintr\u00E4ge", 0), 0u) << TextToUtf8(view.warnings[0]);
  EXPECT_NE(view.warnings[0].find(folder + u"a.txt (" + RefusalText(Refusal::ThroughLink) + u")"), Text::npos);
  Unlink(folder + u"a.txt");
}

// The elevated uninstaller carries out no record at all when it cannot trust
// the script (changed since the installation, or older than the digest) or
// when the game folder no longer leads where it led at installation (a link
// put in its place, to a folder holding a copy of the genuine script and
// files of the same names). It says which, and changes nothing.
TEST_F(TamperedScript, AnElevatedRunStopsEveryRecordOfAnUntrustedScriptOrGameFolder) {
  struct Case {
    const char* name;
    enum { Changed, NoDigest, LinkedGameFolder } kind;
    const char16_t* says;
  };
  const Case cases[] = {
      {"changed", Case::Changed, u"wurde nach der Installation ver\u00E4ndert"},
      {"older, without a digest", Case::NoDigest, u"\u00E4lteren Installation ohne Pr\u00FCfsumme"},
      {"game folder swapped for a link", Case::LinkedGameFolder, u"Der Spielordner"},
  };
  const Text entryKey = keyRoot + u"\\Eintrag\\";
  const Text movedGame = root / u"Spiel verschoben";
  const Text elsewhere = root / u"Anderswo\\";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes(game + u"Addon\\a.txt", "a");
    ASSERT_TRUE(WriteRegString(entryKey, u"DisplayName", u"Addon"));
    const std::vector<Text> lines = {u"Program=Addon", u"rmDir;" + game + u"Addon\\",
                                     u"Delete;" + game + u"Addon\\a.txt", u"DelRegValue;" + entryKey + u"DisplayName",
                                     u"DelRegKey;" + entryKey};
    SaveScriptFile(lines, uninstallFolder + u"uninstall.dat");
    ASSERT_TRUE(WriteRegString(entryKey, kScriptDigestValue, FileSha256Hex(uninstallFolder + u"uninstall.dat")));
    ASSERT_TRUE(WriteRegString(entryKey, kGameFolderFinalValue, FinalPathOf(game) + u"\\"));
    if (c.kind == Case::Changed) WriteBytes(uninstallFolder + u"uninstall.dat", ReadBytes(uninstallFolder + u"uninstall.dat") + "Delete;" + TextToUtf8(outside) + "opfer.txt\r\n");
    if (c.kind == Case::NoDigest) DeleteRegValue(entryKey + kScriptDigestValue);
    if (c.kind == Case::LinkedGameFolder) {
      // The same names elsewhere, the genuine script (and digest) with them.
      ASSERT_TRUE(ForceDirectoriesLogged(elsewhere + u"Addon\\", nullptr));
      ASSERT_TRUE(ForceDirectoriesLogged(elsewhere + u"Uninstall\\", nullptr));
      WriteBytes(elsewhere + u"Addon\\a.txt", "fremd");
      WriteBytes(elsewhere + u"Uninstall\\uninstall.dat", ReadBytes(uninstallFolder + u"uninstall.dat"));
      ASSERT_TRUE(MoveFileW(W(WithoutSeparator(game)), W(movedGame)));
      ASSERT_TRUE(MakeFolderLink(WithoutSeparator(game), elsewhere));
    }
    WriteBytes(outside + u"opfer.txt", "bleibt");
    const auto outsideBefore = SnapshotTree(root.Path());

    const uninstall::UninstallScope scope = ElevatedScope(entryKey);
    RecordingView view;
    uninstall::RunUninstall(uninstallFolder, u"Uninstall.dat", view, scope);

    EXPECT_EQ(SnapshotTree(root.Path()), outsideBefore);
    EXPECT_EQ(ReadValue(entryKey.substr(1, entryKey.size() - 2), u"DisplayName"), u"Addon");
    EXPECT_FALSE(view.success);
    ASSERT_EQ(view.warnings.size(), 1u);
    EXPECT_NE(view.warnings[0].find(c.says), Text::npos) << TextToUtf8(view.warnings[0]);
    EXPECT_NE(view.warnings[0].find(u"es wurde nichts ver\u00E4ndert"), Text::npos);
    if (c.kind == Case::NoDigest) EXPECT_EQ(view.warnings[0].find(u"nach der Installation ver"), Text::npos);
    EXPECT_NE(view.events.back().find(view.warnings[0]), Text::npos) << "the end page says it too";
    EXPECT_EQ(std::count(view.events.begin(), view.events.end(), u"text:Stelle Ursprung wieder her ..."), 0);

    if (c.kind == Case::LinkedGameFolder) {
      Unlink(WithoutSeparator(game));
      ASSERT_TRUE(MoveFileW(W(movedGame), W(WithoutSeparator(game))));
    }
    RemoveKeyTree(entryKey.substr(1, entryKey.size() - 2));
  }
}

TEST_F(TamperedScript, AnUntouchedScriptRunsWithoutAWord) {
  WriteBytes(game + u"Addon\\a.txt", "a");
  const Text entryKey = keyRoot + u"\\Eintrag\\";
  SaveScriptFile({u"Program=Addon", u"rmDir;" + game + u"Addon\\", u"Delete;" + game + u"Addon\\a.txt",
                  u"DelRegValue;" + entryKey + kScriptDigestValue, u"DelRegValue;" + entryKey + kGameFolderFinalValue,
                  u"DelRegKey;" + entryKey},
                 uninstallFolder + u"uninstall.dat");
  ASSERT_TRUE(WriteRegString(entryKey, kScriptDigestValue, FileSha256Hex(uninstallFolder + u"uninstall.dat")));
  ASSERT_TRUE(WriteRegString(entryKey, kGameFolderFinalValue, FinalPathOf(game) + u"\\"));
  const uninstall::UninstallScope scope = ElevatedScope(entryKey);
  RecordingView view;
  uninstall::RunUninstall(uninstallFolder, u"Uninstall.dat", view, scope);
  EXPECT_TRUE(view.warnings.empty());
  EXPECT_TRUE(view.success);
  EXPECT_FALSE(IsFolder(game + u"Addon"));
  EXPECT_FALSE(KeyExists(entryKey.substr(1)));
}

}  // namespace

namespace {

// The window between the judgement of a record and its step (an
// opportunistic lock on a saved original holds the replay there as long as
// its holder likes): the folder of the saved original, or the folder it goes
// back into, is moved away and a link to a folder outside, holding a file of
// the same name, is put in its place. The step goes through the folders that
// were judged, by their handles: no file from outside comes into the game
// folder, and nothing outside is replaced.
TEST_F(TamperedScript, AFolderSwappedBetweenJudgementAndStepLeadsNowhere) {
  struct Case {
    const char* What;
    bool SwapSaveFolder;  // otherwise the folder the original goes back into
  };
  for (const Case& c : {Case{"the save folder", true}, Case{"the game's folder", false}}) {
    SCOPED_TRACE(c.What);
    const Text installedFolder = game + u"Objekte\\";
    const Text saveFolder = uninstallFolder + u"Gesichert\\";
    ASSERT_TRUE(ForceDirectoriesLogged(installedFolder, nullptr));
    ASSERT_TRUE(ForceDirectoriesLogged(saveFolder, nullptr));
    WriteBytes(installedFolder + u"Bus.cfg", "vom Addon");
    WriteBytes(saveFolder + u"Bus.cfg", "Original");
    WriteBytes(outside + u"Ziel\\Bus.cfg", "von draussen");
    const auto outsideBefore = SnapshotTree(outside);
    const ScriptRecord record = ParseRecord(u"Move;" + installedFolder + u"Bus.cfg;" + saveFolder + u"Bus.cfg");

    RecordJudge judge(uninstall::InstalledScope(uninstallFolder).Roots);
    ASSERT_EQ(judge.Judge(record), Refusal::None);
    const Text swapped = c.SwapSaveFolder ? saveFolder : installedFolder;
    const Text movedAway = root / (c.SwapSaveFolder ? u"Weg-Sicherung" : u"Weg-Spiel");
    ASSERT_TRUE(MoveFileW(W(WithoutSeparator(swapped)), W(movedAway)));
    ASSERT_TRUE(MakeFolderLink(WithoutSeparator(swapped), outside + u"Ziel"));
    bool done = false;
    judge.Carry(record, &done);
    judge.ReleaseFolders();

    EXPECT_EQ(SnapshotTree(outside), outsideBefore) << "nothing outside changes";
    if (c.SwapSaveFolder) {
      // The original came from the folder that was judged, wherever it went
      // (Windows), or the step was refused (Wine, whose folder handle keeps
      // its old path): never the file from outside.
      EXPECT_EQ(ReadBytes(movedAway + u"\\Bus.cfg") == "Original", !done);
      EXPECT_NE(ReadBytes(installedFolder + u"Bus.cfg"), "von draussen");
    } else {
      EXPECT_EQ(ReadBytes(movedAway + u"\\Bus.cfg") == "Original", done);
    }
    Unlink(WithoutSeparator(swapped));
    RemoveTree(movedAway);
    RemoveTree(saveFolder);
  }
}

}  // namespace
