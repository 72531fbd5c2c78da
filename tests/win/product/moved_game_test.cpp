// Whether an installation counts as moved by the game's store
// (StoreMovedGame): the store's entry or library files must name the folder
// that holds the uninstall folder now, the script must be the one the
// add-on's entry holds the digest of, and the installation must be gone from
// where it was. The elevated uninstaller takes only the store's entry (an
// administrators-only value) as the store's word. Each piece of evidence is
// taken away in turn; the real store keys of the identity are written, so
// this file holds the product-key lock.
#include <windows.h>
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "record/MovedGame.win.h"
#include "record/Ownership.h"
#include "record/ReplayRoots.win.h"
#include "record/ScriptDigest.h"
#include "record/UninstallScript.h"
#include "support/Files.h"
#include "support/Identity.h"
#include "support/ReplayFixture.h"
#include "support/Registry32.h"
#include "system/Registry.h"
#include "text/PathText.h"
#include "text/Text.win.h"
#include "UninstallRun.h"

using namespace testsupport;

namespace {

const Text kFolderName = u"Uninstall_Test V1.0 V1.0\\";

// Removes the Unix link Link (Wine's links are the host's) and waits until
// it is gone: the handle of a Unix process may be signalled before it ends.
void Unlink(const Text& Link) {
  const std::string unix = UnixName(Link);
  Text commandLine = u"Z:\\bin\\rm \"" + TextFromUtf8(unix) + u"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (unix.empty() || !CreateProcessW(L"Z:\\bin\\rm", const_cast<wchar_t*>(W(commandLine)), nullptr, nullptr, FALSE, 0,
                                      nullptr, nullptr, &startup, &process)) {
    RemoveDirectoryW(W(Link));
    return;
  }
  CloseHandle(process.hThread);
  WaitForSingleObject(process.hProcess, INFINITE);
  CloseHandle(process.hProcess);
  for (int i = 0; i < 500 && GetFileAttributesW(W(Link)) != INVALID_FILE_ATTRIBUTES; ++i) Sleep(10);
}

TEST(StoreMovedGame, OnlyTheStoresWordAndTheScriptsDigestMakeAMove) {
  const Text storeEntry = expected::GameStoreKey;
  const Text valve = u"SOFTWARE\\Valve\\Steam";
  ASSERT_FALSE(KeyExists(storeEntry)) << "no store entry here";
  ASSERT_FALSE(KeyExists(valve));
  ScratchFolder root(u"moved-game-");
  const Text oldGame = root / u"Alt\\Spiel\\";
  const Text library = root / u"Bibliothek\\";
  const Text game = library + u"steamapps\\common\\Spiel\\";
  const Text uninstallFolder = game + kFolderName;
  MakeFolders(uninstallFolder);
  const std::vector<Text> lines = {u"Program=Test [Version=1]", u"Quelle=D:\\setup.exe",
                                   u"Destination=" + oldGame + kFolderName, u"Delete;" + oldGame + u"a.txt"};
  SaveScriptFile(lines, uninstallFolder + u"uninstall.dat");
  const Text entry = u"\\SOFTWARE\\AddonMovedGameTest-" + UIntToText(GetCurrentProcessId()) + u"\\Eintrag\\";
  const auto register_ = [&] {
    WriteRegString(entry, u"UninstallString", u"\"" + oldGame + kFolderName + u"uninstall.exe\"");
    WriteRegString(entry, kScriptDigestValue, FileSha256Hex(uninstallFolder + u"uninstall.dat"));
  };
  register_();
  const auto nameByEntry = [&] { SetValue(storeEntry, u"InstallLocation", WithoutSeparator(game)); };
  const auto nameByLibrary = [&] {
    const Text store = root / u"Steam\\";
    MakeFolders(store + u"config\\");
    std::string path;
    for (char c : TextToUtf8(library.substr(0, library.size() - 1))) path += c == '\\' ? "\\\\" : std::string(1, c);
    WriteBytes(store + u"config\\libraryfolders.vdf", "\"libraryfolders\" { \"1\" { \"path\" \"" + path + "\" } }");
    MakeFolders(library + u"steamapps\\");
    WriteBytes(library + u"steamapps\\appmanifest_904117.acf",
               "\"AppState\" { \"StateFlags\" \"4\" \"installdir\" \"Spiel\" }");
    SetValue(valve, u"InstallPath", store);
  };
  const auto forget = [&] {
    RemoveKeyTree(storeEntry);
    RemoveKeyTree(valve);
    register_();
  };

  struct Case {
    const char* Name;
    std::function<void()> Change;
    bool EntryOnly;
    bool Moves;
    const char16_t* Evidence;  // of a move; or what the refusal says
  };
  const Case cases[] = {
      {"the store's entry names it", nameByEntry, true, true, u"Eintrag des Spiels"},
      {"its library files name it, not elevated", nameByLibrary, false, true, u"Manifest "},
      {"its library files name it, elevated", nameByLibrary, true, false, u"Eintrag des Spiels in der Registrierung"},
      {"the store names nothing", [] {}, false, false, u"weder der Eintrag"},
      {"the script is not the one of the digest",
       [&] {
         nameByEntry();
         WriteRegString(entry, kScriptDigestValue, Text(64, u'0'));
       },
       true, false, u"Pr\u00FCfsumme"},
      {"the entry names no uninstaller of the old game folder",
       [&] {
         nameByEntry();
         WriteRegString(entry, u"UninstallString", u"\"" + root / u"Anderswo\\uninstall.exe\"");
       },
       true, false, u"au\u00DFerhalb"},
      {"the installation is still where it was",
       [&] {
         nameByEntry();
         MakeFolders(oldGame + kFolderName);
       },
       true, false, u"am alten Ort"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    c.Change();
    Text why;
    const std::optional<GameFolderMove> move = StoreMovedGame(uninstallFolder, kFolderName, entry, c.EntryOnly, why);
    EXPECT_EQ(move.has_value(), c.Moves) << TextToUtf8(why);
    if (move) {
      EXPECT_EQ(move->From, oldGame);
      EXPECT_EQ(move->To, game);
      EXPECT_NE(move->Evidence.find(c.Evidence), Text::npos) << TextToUtf8(move->Evidence);
      EXPECT_TRUE(why.empty());
    } else {
      EXPECT_NE(why.find(c.Evidence), Text::npos) << TextToUtf8(why);
    }
    RemoveTree(root / u"Alt\\");
    forget();
  }

  // The folder that the store names leads elsewhere: not taken, whatever
  // names it.
  const Text real = root / u"Echt\\";
  ASSERT_TRUE(MoveFileW(W(WithoutSeparator(game)), W(WithoutSeparator(real))));
  ASSERT_TRUE(MakeFolderLink(WithoutSeparator(game), real));
  nameByEntry();
  Text why;
  EXPECT_FALSE(StoreMovedGame(uninstallFolder, kFolderName, entry, true, why));
  EXPECT_NE(why.find(u"Verkn\u00FCpfung"), Text::npos) << TextToUtf8(why);

  // A script that names this very game folder is no move, and says nothing.
  SaveScriptFile({lines[0], lines[1], u"Destination=" + real + kFolderName}, real + kFolderName + u"uninstall.dat");
  WriteRegString(entry, kScriptDigestValue, FileSha256Hex(real + kFolderName + u"uninstall.dat"));
  EXPECT_FALSE(StoreMovedGame(real + kFolderName, kFolderName, entry, true, why));
  EXPECT_TRUE(why.empty()) << TextToUtf8(why);

  Unlink(WithoutSeparator(game));
  RemoveKeyTree(storeEntry);
  RemoveKeyTree(entry.substr(1, entry.find(u"\\Eintrag") - 1));
}

// An uninstall at the place the store moved the game to that cannot finish
// (a saved original is missing) leaves what is left on record there: the
// rewritten uninstall.dat names the new place, and the entry points there,
// so the next run needs no evidence any more and finishes once the original
// is back.
TEST(StoreMovedGame, AnUninstallThatStopsAtTheNewPlaceLeavesItsRestRecordedThere) {
  const Text storeEntry = expected::GameStoreKey;
  ASSERT_FALSE(KeyExists(storeEntry)) << "no store entry here";
  ScratchFolder root(u"moved-game-");
  const Text oldGame = root / u"Alt\\Spiel\\";
  const Text game = root / u"Bibliothek\\steamapps\\common\\Spiel\\";
  const Text oldFolder = oldGame + kFolderName;
  const Text uninstallFolder = game + kFolderName;
  MakeFolders(uninstallFolder);
  WriteBytes(game + u"a.txt", "vom Addon");
  WriteBytes(game + u"b.txt", "auch vom Addon");
  const Text entry = u"\\SOFTWARE\\AddonMovedGameTest-" + UIntToText(GetCurrentProcessId()) + u"\\Eintrag\\";
  const std::vector<Text> lines = {
      u"Program=Test [Version=1]",
      u"Quelle=D:\\setup.exe",
      u"Destination=" + oldFolder,
      u"Delete;" + oldGame + u"a.txt",
      ContentRecord(oldGame + u"a.txt", FingerprintOfBytes("vom Addon")),
      u"Move;" + oldGame + u"b.txt;" + oldFolder + u"b.txt",
      ContentRecord(oldGame + u"b.txt", FingerprintOfBytes("auch vom Addon")),
      ContentRecord(oldFolder + u"b.txt", FingerprintOfBytes("vom Spiel")),
      u"DelRegValue;" + entry + u"DisplayName",
      u"DelRegKey;" + entry,
  };
  SaveScriptFile(lines, uninstallFolder + u"uninstall.dat");
  WriteRegString(entry, u"DisplayName", u"Test");
  WriteRegString(entry, u"UninstallString", u"\"" + oldFolder + u"uninstall.exe\"");
  WriteRegString(entry, kScriptDigestValue, FileSha256Hex(uninstallFolder + u"uninstall.dat"));
  WriteRegString(entry, kGameFolderFinalValue, oldGame);
  SetValue(storeEntry, u"InstallLocation", game);

  uninstall::UninstallScope scope;
  scope.Roots = InstallationRoots(uninstallFolder);
  scope.Roots.RegistryKeys = {entry};
  scope.DigestKey = entry;
  scope.StopWhenUntrusted = true;
  {
    replaytest::RecordingView view;
    EXPECT_EQ(uninstall::RunUninstall(uninstallFolder, u"Uninstall.dat", view, scope), RunOutcome::Failed);
    EXPECT_TRUE(view.warnings.empty()) << TextToUtf8(view.warnings.front());
  }
  EXPECT_FALSE(IsFile(game + u"a.txt"));
  EXPECT_EQ(ReadBytes(game + u"b.txt"), "auch vom Addon") << "no original to put back";
  const std::string rest = ReadBytes(uninstallFolder + u"uninstall.dat");
  EXPECT_EQ(rest.find(TextToUtf8(oldGame)), std::string::npos) << rest;
  EXPECT_NE(rest.find(TextToUtf8(u"Destination=" + uninstallFolder)), std::string::npos) << rest;
  EXPECT_NE(rest.find(TextToUtf8(u"Move;" + game + u"b.txt;" + uninstallFolder + u"b.txt")), std::string::npos) << rest;
  EXPECT_EQ(ReadRegStringNoThrow(entry, u"UninstallString"), u"\"" + uninstallFolder + u"uninstall.exe\"");
  EXPECT_EQ(ReadRegStringNoThrow(entry, kGameFolderFinalValue), FinalPathOf(game) + u"\\");
  EXPECT_EQ(ReadRegStringNoThrow(entry, kScriptDigestValue), FileSha256Hex(uninstallFolder + u"uninstall.dat"));

  // The store's word is needed no more; the original comes back.
  RemoveKeyTree(storeEntry);
  WriteBytes(uninstallFolder + u"b.txt", "vom Spiel");
  {
    replaytest::RecordingView view;
    EXPECT_EQ(uninstall::RunUninstall(uninstallFolder, u"Uninstall.dat", view, scope), RunOutcome::Completed);
    EXPECT_TRUE(view.warnings.empty()) << TextToUtf8(view.warnings.front());
  }
  EXPECT_EQ(ReadBytes(game + u"b.txt"), "vom Spiel");
  EXPECT_FALSE(ValueExists(entry.substr(1, entry.size() - 2), u"DisplayName"));
  RemoveKeyTree(entry.substr(1, entry.find(u"\\Eintrag") - 1));
}

}  // namespace
