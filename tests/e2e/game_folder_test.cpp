// How the real setup.exe finds the game's folder without the wizard: /DIR
// (also quoted as a whole), the store's uninstall entry in either registry
// view, the store's own library files (a library on a second drive, a
// library on a drive that is gone, stale manifests), and a run that finds
// none and installs nothing. Each installation is removed again with the
// quiet uninstall, and the game folder is as it was.
#include <windows.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "GuiDriver.h"
#include "WizardWalk.h"
#include "support/Archive.h"
#include "support/Files.h"
#include "support/Identity.h"
#include "support/Programs.h"
#include "support/Registry32.h"
#include "support/SampleAddon.h"
#include "support/Shell.h"
#include "text/Text.win.h"

using namespace testsupport;
namespace ew = expected::wide;

namespace {

const std::wstring kStoreKey = ew::GameStoreKey;
const std::wstring kUninstallKey = W(expected::UninstallKey.substr(1, expected::UninstallKey.size() - 2));
const std::wstring kProductKey = W(expected::ProductKeyPath.substr(1));
const std::wstring kPublisherKey = L"SOFTWARE\\" + ew::PublisherFolder;
const std::wstring kValveKey = L"SOFTWARE\\Valve\\Steam";
const std::wstring kUserValveKey = L"Software\\Valve\\Steam";
const std::wstring kAppId = L"904117";
const std::wstring kFallback = L"C:\\Program Files (x86)\\Steam\\steamapps\\common\\" + ew::GameFolder + L"\\";


// A text value in the registry view View (KEY_WOW64_64KEY: the native view).
void SetViewValue(HKEY Root, REGSAM View, const std::wstring& Key, const std::wstring& Name,
                  const std::wstring& Value) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(Root, Key.c_str(), 0, nullptr, 0, KEY_SET_VALUE | View, nullptr, &key, nullptr),
            ERROR_SUCCESS)
      << Narrow(Key);
  RegSetValueExW(key, Name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(Value.c_str()),
                 static_cast<DWORD>((Value.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(key);
}

// Removes the key with everything below it in the registry view View.
void RemoveViewTree(HKEY Root, REGSAM View, const std::wstring& Key) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(Root, Key.c_str(), 0, KEY_ALL_ACCESS | View, &key) != ERROR_SUCCESS) return;
  RegDeleteTreeW(key, nullptr);
  RegCloseKey(key);
  RegDeleteKeyExW(Root, Key.c_str(), View, 0);
}

// Runs a Unix program under Wine to its end.
bool RunUnix(const std::wstring& Program, const std::wstring& Arguments) {
  std::wstring commandLine = L"Z:\\bin\\" + Program + L" " + Arguments;
  const std::wstring path = L"Z:\\bin\\" + Program;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(path.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &process))
    return false;
  CloseHandle(process.hThread);
  WaitForSingleObject(process.hProcess, INFINITE);
  CloseHandle(process.hProcess);
  return true;
}

// The prefix's folder of drive letters (Unix), from the Unix name of C:\.
std::string DosDevices() {
  const std::string c = UnixName(u"C:\\");
  const size_t at = c.rfind("/dosdevices/");
  if (at != std::string::npos) return c.substr(0, at + 11);
  if (c.size() > 8 && c.substr(c.size() - 8) == "/drive_c") return c.substr(0, c.size() - 8) + "/dosdevices";
  return std::string();
}

// A drive letter that Windows does not know, from the end of the alphabet
// down (Z: is Wine's own).
wchar_t FreeDriveLetter(wchar_t Below) {
  const DWORD drives = GetLogicalDrives();
  for (wchar_t letter = Below - 1; letter >= L'D'; --letter) {
    const std::wstring root = std::wstring(1, letter) + L":\\";
    if (!(drives & (1u << (letter - L'A'))) && GetFileAttributesW(root.c_str()) == INVALID_FILE_ATTRIBUTES)
      return letter;
  }
  return 0;
}

class GameFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!gui::HasDisplay()) GTEST_SKIP() << "no display";
    scratch_ = std::make_unique<ScratchFolder>(u"game-folder-e2e-");
    root_ = scratch_->Wide();
    medium_ = root_ + L"Medium\\";
    MakeFolder(FromWide(medium_));
    for (const wchar_t* program : {L"setup", L"uninstall"}) {
      const std::wstring built = ProgramUnderTest(program);
      ASSERT_TRUE(CopyFileW(built.c_str(), (medium_ + program + L".exe").c_str(), FALSE)) << Narrow(built);
    }
    WriteTree(FromWide(root_ + L"Quelle\\"), SampleAddon(expected::ManualFileName));
    const std::wstring pack = L"\"" + BuildPath(L"tools\\pack-addon\\pack-addon.exe") + L"\" \"" + root_ +
                              L"Quelle\" \"" + medium_ + ew::DataFileName + L"\"";
    ASSERT_EQ(gui::RunProgram(pack), 0) << Narrow(pack);
    CleanMachine();
  }

  void TearDown() override {
    if (!scratch_) return;
    CleanMachine();
    if (!drive_.empty()) {
      // As with ln, the handle of the Unix program may be signalled before
      // it has finished: the drive is waited for to go.
      RunUnix(L"rm", L"-f \"" + Wide(TextFromUtf8(drive_)) + L"\"");
      for (int i = 0; i < 500 && GetFileAttributesW(driveRoot_.c_str()) != INVALID_FILE_ATTRIBUTES; ++i) Sleep(10);
    }
    RemoveTree(FromWide(Wide(CommonProgramsFolder()) + ew::PublisherFolder));
    scratch_.reset();
  }

  static void CleanMachine() {
    RemoveKeyTree(kUninstallKey);
    RemoveKeyTree(kPublisherKey);
    RemoveKeyTree(kStoreKey);
    RemoveKeyTree(FromWide(kValveKey));
    RemoveViewTree(HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY, kStoreKey);
    RemoveViewTree(HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY, kValveKey);
    RegDeleteTreeW(HKEY_CURRENT_USER, kUserValveKey.c_str());
    RemoveTree(FromWide(kFallback));
  }

  // A game folder with a file of the game's in it.
  static void MakeGame(const std::wstring& Folder) {
    MakeFolders(FromWide(Folder));
    WriteBytes(Folder + L"Spiel.exe", "MZ game");
  }

  // The store in Store (its folder in its HKLM key) keeps the game in
  // Library: its config\libraryfolders.vdf names the library, whose manifest
  // names the game's folder, fully installed.
  static void PutStoreLibrary(const std::wstring& Store, const std::wstring& Library) {
    MakeFolders(FromWide(Store + L"config\\"));
    std::string path;
    for (char c : Narrow(Library.substr(0, Library.size() - 1)))
      path += c == '\\' ? std::string("\\\\") : std::string(1, c);
    WriteBytes(Store + L"config\\libraryfolders.vdf",
               "\"libraryfolders\"\n{\n\t\"1\"\n\t{\n\t\t\"path\"\t\t\"" + path + "\"\n\t}\n}\n");
    WriteBytes(Library + L"steamapps\\appmanifest_" + kAppId + L".acf",
               "\"AppState\" { \"appid\" \"904117\" \"StateFlags\" \"4\" \"installdir\" \"" + Narrow(ew::GameFolder) +
                   "\" }");
    SetValue(FromWide(kValveKey), u"InstallPath", FromWide(Store));
  }

  // A second drive: a new drive letter that leads to Folder (made here).
  std::wstring SecondDrive(const std::wstring& Folder) {
    MakeFolders(FromWide(Folder));
    const std::string devices = DosDevices();
    const wchar_t letter = FreeDriveLetter(L'Y');
    if (devices.empty() || letter == 0) return std::wstring();
    drive_ = devices + "/" + static_cast<char>(letter - L'A' + 'a') + ":";
    RunUnix(L"ln",
            L"-s \"" + Wide(TextFromUtf8(UnixName(FromWide(Folder)))) + L"\" \"" + Wide(TextFromUtf8(drive_)) + L"\"");
    const std::wstring root = std::wstring(1, letter) + L":\\";
    driveRoot_ = root;
    for (int i = 0; i < 500 && GetFileAttributesW(root.c_str()) == INVALID_FILE_ATTRIBUTES; ++i) Sleep(10);
    return GetFileAttributesW(root.c_str()) == INVALID_FILE_ATTRIBUTES ? std::wstring() : root;
  }

  std::wstring Setup(const std::wstring& Switches) { return L"\"" + medium_ + L"setup.exe\" " + Switches; }

  // A silent installation that must land in Folder, named by Evidence in
  // the log, then the quiet uninstall: Folder as it was before.
  void InstallThereAndRemove(const std::wstring& Switches, const std::wstring& Folder, const std::wstring& Evidence) {
    const Tree before = SnapshotTree(FromWide(Folder));
    const std::wstring log = root_ + L"setup.log";
    DeleteFileW(log.c_str());
    ASSERT_EQ(gui::RunProgram(Setup(Switches + L" /VERYSILENT /SUPPRESSMSGBOXES /LOG=\"" + log + L"\"")), 0)
        << ReadBytes(log);
    const std::string lines = ReadBytes(log);
    EXPECT_NE(lines.find(Narrow(L"  Zielordner: " + Folder + L" (" + Evidence + L")\r\n")), std::string::npos) << lines;
    EXPECT_TRUE(IsFile(Folder + ew::ManualFileName));
    EXPECT_EQ(ReadValue(kUninstallKey, L"InstallLocation"), Folder);
    EXPECT_FALSE(IsFolder(kFallback)) << "nothing in the fallback";
    const std::wstring quiet = ReadValue(kUninstallKey, L"QuietUninstallString");
    EXPECT_EQ(gui::RunProgram(quiet + L" /VERYSILENT"), 0);
    EXPECT_EQ(SnapshotTree(FromWide(Folder)), before);
    EXPECT_FALSE(KeyExists(kUninstallKey));
    EXPECT_FALSE(KeyExists(kProductKey));
  }

  // A silent run that must end with code 3 and install nothing.
  void NothingFound(const char* Why, const std::wstring& ExtraLine = L"") {
    SCOPED_TRACE(Why);
    const std::wstring log = root_ + L"nichts.log";
    DeleteFileW(log.c_str());
    const Tree before = SnapshotTree(FromWide(root_));
    EXPECT_EQ(gui::RunProgram(Setup(L"/VERYSILENT /SUPPRESSMSGBOXES /LOG=\"" + log + L"\"")), 3);
    const std::string lines = ReadBytes(log);
    EXPECT_NE(lines.find("  Kein Spielordner gefunden\r\n"), std::string::npos) << lines;
    EXPECT_NE(lines.find("Meldung (Fehler, unterdr\xC3\xBC"
                         "ckt): Der Ordner von"),
              std::string::npos)
        << lines;
    if (!ExtraLine.empty()) EXPECT_NE(lines.find(Narrow(ExtraLine)), std::string::npos) << lines;
    EXPECT_NE(lines.find("Ende, R\xC3\xBC"
                         "ckgabewert 3\r\n"),
              std::string::npos)
        << lines;
    EXPECT_FALSE(IsFolder(kFallback));
    EXPECT_FALSE(KeyExists(kUninstallKey));
    Tree after = SnapshotTree(FromWide(root_));
    after.erase(u"nichts.log");
    EXPECT_EQ(after, before);
  }

  std::unique_ptr<ScratchFolder> scratch_;
  std::wstring root_, medium_;
  std::string drive_;       // the Unix link of the second drive, removed at the end
  std::wstring driveRoot_;  // its root
};

// "/DIR=C:\Games\KOVARI 2" quoted as a whole (as deployment tools and Wine
// pass it) is the same as /DIR="C:\Games\KOVARI 2"; so is /LOG.
TEST_F(GameFolder, ASwitchQuotedAsAWholeIsTheSameAsItsValueQuoted) {
  const std::wstring game = root_ + L"Spiele\\" + ew::GameFolder + L"\\";
  MakeGame(game);
  InstallThereAndRemove(L"\"/DIR=" + game.substr(0, game.size() - 1) + L"\"", game, L"/DIR");
  const std::wstring log = root_ + L"ganz zitiert.log";
  ASSERT_EQ(gui::RunProgram(Setup(L"\"/DIR=" + game + L"\" /VERYSILENT /SUPPRESSMSGBOXES \"/LOG=" + log + L"\"")), 0);
  EXPECT_TRUE(IsFile(log));
  EXPECT_TRUE(IsFile(game + ew::ManualFileName));
  EXPECT_EQ(gui::RunProgram(ReadValue(kUninstallKey, L"QuietUninstallString") + L" /VERYSILENT"), 0);
}

// The store keeps its entry in the native view on 64-bit Windows; the
// 32-bit view's entry, when there is one, still comes first.
TEST_F(GameFolder, TheStoreEntryIsReadInTheNativeViewToo) {
  const std::wstring game = root_ + L"Nativ\\" + ew::GameFolder + L"\\";
  MakeGame(game);
  SetViewValue(HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY, kStoreKey, L"InstallLocation", game.substr(0, game.size() - 1));
  ASSERT_FALSE(KeyExists(kStoreKey)) << "the 32-bit view has no entry";
  InstallThereAndRemove(L"", game, L"Eintrag des Spiels, 64-Bit-Ansicht");

  // An entry in both views: the 32-bit one; one whose folder is gone
  // gives way to the other.
  const std::wstring other = root_ + L"Wow\\" + ew::GameFolder + L"\\";
  MakeGame(other);
  SetValue(FromWide(kStoreKey), u"InstallLocation", FromWide(other));
  InstallThereAndRemove(L"", other, L"Eintrag des Spiels");
  SetValue(FromWide(kStoreKey), u"InstallLocation", FromWide(root_ + L"Weg\\" + ew::GameFolder));
  InstallThereAndRemove(L"", game, L"Eintrag des Spiels, 64-Bit-Ansicht");
}

// No entry at all: the store's folder from the registry, its list of
// libraries in either form and place, and the game's manifest in a library
// on a second drive. A library on a drive that is gone, a manifest whose
// folder is missing and one of a game that is not fully installed are
// passed over.
TEST_F(GameFolder, TheStoreLibraryFilesLeadToTheGameOnASecondDrive) {
  const std::wstring store = root_ + L"Steam\\";
  MakeFolders(FromWide(store + L"config\\"));
  MakeFolders(FromWide(store + L"steamapps\\"));
  const std::wstring second = SecondDrive(root_ + L"Laufwerk2\\");
  ASSERT_FALSE(second.empty()) << "no second drive letter under this Wine";
  const wchar_t gone = FreeDriveLetter(second[0]);
  ASSERT_NE(gone, 0);
  const std::wstring goneLibrary = std::wstring(1, gone) + L":\\SteamLibrary";
  const std::wstring library = second + L"Spiele\\SteamLibrary\\";
  const std::wstring game = library + L"steamapps\\common\\" + ew::GameFolder + L"\\";
  MakeGame(game);
  const std::wstring stale = root_ + L"Alt\\SteamLibrary\\";
  const std::wstring halfway = root_ + L"Halb\\SteamLibrary\\";
  MakeGame(halfway + L"steamapps\\common\\" + ew::GameFolder + L"\\");

  auto escaped = [](std::wstring Path) {
    if (Path.back() == L'\\') Path.pop_back();
    std::string out;
    for (char c : Narrow(Path)) out += c == '\\' ? std::string("\\\\") : std::string(1, c);
    return out;
  };
  auto manifest = [&](const std::wstring& Library, const char* Flags) {
    MakeFolders(FromWide(Library + L"steamapps\\"));
    WriteBytes(Library + L"steamapps\\appmanifest_" + kAppId + L".acf",
               "\"AppState\"\n{\n\t\"appid\"\t\t\"904117\"\n\t\"StateFlags\"\t\t\"" + std::string(Flags) +
                   "\"\n\t\"installdir\"\t\t\"" + Narrow(ew::GameFolder) + "\"\n}\n");
  };
  manifest(stale, "4");    // its folder is gone (the game moved)
  manifest(halfway, "2");  // an update required: not fully installed
  manifest(library, "4");
  manifest(store, "4");  // the store's own library: no folder of the game

  const std::string current =
      "\"libraryfolders\"\n{\n"
      "\t\"0\"\n\t{\n\t\t\"path\"\t\t\"" +
      escaped(store) +
      "\"\n\t\t\"apps\"\n\t\t{\n\t\t}\n\t}\n"
      "\t\"1\"\n\t{\n\t\t\"path\"\t\t\"" +
      escaped(goneLibrary) +
      "\"\n\t}\n"
      "\t\"2\"\n\t{\n\t\t\"path\"\t\t\"" +
      escaped(stale) +
      "\"\n\t}\n"
      "\t\"3\"\n\t{\n\t\t\"path\"\t\t\"" +
      escaped(halfway) +
      "\"\n\t}\n"
      "\t\"4\"\n\t{\n\t\t\"path\"\t\t\"" +
      escaped(library) +
      "\"\n\t\t\"apps\"\n\t\t{\n"
      "\t\t\t\"904117\"\t\t\"1234\"\n\t\t}\n\t}\n}\n";
  const std::string older =
      "\"LibraryFolders\"\r\n{\r\n\t\"TimeNextStatsReport\"\t\t\"1589365428\"\r\n"
      "\t\"ContentStatsID\"\t\t\"-4389402138458745302\"\r\n"
      "\t\"1\"\t\t\"" +
      escaped(goneLibrary) +
      "\"\r\n"
      "\t\"2\"\t\t\"" +
      escaped(stale) +
      "\"\r\n"
      "\t\"3\"\t\t\"" +
      escaped(halfway) +
      "\"\r\n"
      "\t\"4\"\t\t\"" +
      escaped(library) + "\"\r\n}\r\n";
  std::wstring slashed = store.substr(0, store.size() - 1);
  for (wchar_t& c : slashed) c = c == L'\\' ? L'/' : (c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c + 32) : c);
  const std::wstring evidence = L"Manifest " + library + L"steamapps\\appmanifest_" + kAppId + L".acf";

  struct Case {
    const char* Name;
    const wchar_t* ListPlace;
    const std::string* List;
    int StoreFrom;  // 0: SteamPath (HKCU), 1: InstallPath (32-bit view), 2: InstallPath (native view)
  };
  const Case cases[] = {
      {"the list of 2021 in config, the store's folder from SteamPath", L"config\\", &current, 0},
      {"the older list in steamapps, InstallPath in the 32-bit view", L"steamapps\\", &older, 1},
      {"the older form in config, InstallPath in the native view", L"config\\", &older, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    CleanMachine();
    DeleteFileW((store + L"config\\libraryfolders.vdf").c_str());
    DeleteFileW((store + L"steamapps\\libraryfolders.vdf").c_str());
    WriteBytes(store + c.ListPlace + L"libraryfolders.vdf", *c.List);
    if (c.StoreFrom == 0) SetViewValue(HKEY_CURRENT_USER, 0, kUserValveKey, L"SteamPath", slashed);
    if (c.StoreFrom == 1) SetValue(FromWide(kValveKey), u"InstallPath", FromWide(store));
    if (c.StoreFrom == 2) SetViewValue(HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY, kValveKey, L"InstallPath", store);
    InstallThereAndRemove(L"", game, evidence);
  }

  // The store's entry names a folder that is gone: the library files still
  // find the game.
  SetValue(FromWide(kStoreKey), u"InstallLocation", FromWide(root_ + L"Weg\\" + ew::GameFolder));
  InstallThereAndRemove(L"", game, evidence);

  // Without the good library, nothing that is left counts.
  WriteBytes(store + L"steamapps\\libraryfolders.vdf", "");
  WriteBytes(store + L"config\\libraryfolders.vdf", "\"libraryfolders\" { \"1\" { \"path\" \"" + escaped(stale) +
                                                        "\" } \"2\" { \"path\" \"" + escaped(halfway) +
                                                        "\" } \"3\" { \"path\" \"" + escaped(goneLibrary) + "\" }");
  NothingFound("stale, halfway and gone libraries only",
               L"Der Ordner des Eintrags fehlt: " + root_ + L"Weg\\" + ew::GameFolder + L"\\");
}

// No game folder and no /DIR: nothing is installed, not even into the
// fallback; code 3 and a line in the log. The wizard still offers the
// fallback (its own tests); /DIR still installs anywhere.
TEST_F(GameFolder, ASilentRunThatFindsNoGameInstallsNothing) {
  NothingFound("no entry, no store");
  SetValue(FromWide(kStoreKey), u"InstallLocation", FromWide(root_ + L"Weg\\" + ew::GameFolder));
  NothingFound("an entry whose folder is gone",
               L"Der Ordner des Eintrags fehlt: " + root_ + L"Weg\\" + ew::GameFolder + L"\\");
  const std::wstring chosen = root_ + L"Gewählt\\";
  InstallThereAndRemove(L"/DIR=\"" + chosen + L"\"", chosen, L"/DIR");
}

// The wizard preselects the first game folder found: here through the
// store's library files, with no entry at all.
TEST_F(GameFolder, TheWizardPreselectsTheGameFoundInALibrary) {
  const std::wstring store = root_ + L"Steam\\";
  const std::wstring library = root_ + L"Bibliothek\\";
  const std::wstring game = library + L"steamapps\\common\\" + ew::GameFolder + L"\\";
  MakeGame(game);
  PutStoreLibrary(store, library);
  gui::App app;
  ASSERT_TRUE(app.Start(medium_ + L"setup.exe"));
  ASSERT_NO_FATAL_FAILURE(e2e::WalkToSettingsPage(app));
  EXPECT_EQ(app.Text(L"LeDestination"), game);
}

// The store moves the game with everything in its folder to a library on
// another drive and rewrites its entry and library files; the add-on's
// uninstall folder moves with it, while its uninstall.dat and its entry
// still name the old place. The add-on follows the game either way: its
// uninstaller started where it is now removes it completely, and the setup
// run again there continues its record (the add-on's files are no
// originals), after which Windows' list removes it. Each ends with the
// game folder, the start menu and the registry as they were.
TEST_F(GameFolder, TheAddOnFollowsTheGameTheStoreMovedToAnotherDrive) {
  const std::wstring second = SecondDrive(root_ + L"Laufwerk2\\");
  ASSERT_FALSE(second.empty()) << "no second drive letter under this Wine";
  const std::wstring startMenu = Wide(CommonProgramsFolder()) + ew::PublisherFolder;
  struct Case {
    const char* Name;
    bool SetupAgain;  // the setup run again at the new place, then Windows' list
  };
  const Case cases[] = {
      {"the uninstaller started from its new place", false},
      {"the setup run again, then the uninstall from Windows' list", true},
  };
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    CleanMachine();
    const std::wstring n = std::to_wstring(++round);
    const std::wstring oldLibrary = root_ + L"Alt" + n + L"\\SteamLibrary\\";
    const std::wstring newLibrary = second + L"Neu" + n + L"\\SteamLibrary\\";
    const std::wstring oldGame = oldLibrary + L"steamapps\\common\\" + ew::GameFolder + L"\\";
    const std::wstring newGame = newLibrary + L"steamapps\\common\\" + ew::GameFolder + L"\\";
    MakeGame(oldGame);
    // Files of the game that the add-on replaces: saved as originals.
    WriteBytes(oldGame + L"Liesmich.txt", "Liesmich des Spiels");
    MakeFolders(FromWide(oldGame + L"Objekte\\"));
    WriteBytes(oldGame + L"Objekte\\Haltestellenschild.sco", "Schild des Spiels");
    const Tree before = SnapshotTree(FromWide(oldGame));
    SetValue(FromWide(kStoreKey), u"InstallLocation", FromWide(oldGame));
    const std::wstring log = root_ + L"verschoben" + n + L".log";
    ASSERT_EQ(gui::RunProgram(Setup(L"/VERYSILENT /SUPPRESSMSGBOXES")), 0);
    ASSERT_TRUE(IsFile(oldGame + ew::UninstallFolderName + L"uninstall.exe"));
    ASSERT_TRUE(IsFolder(startMenu));

    // The store's move: the whole folder to the other library, its entry
    // and its library files naming the new place.
    MakeFolders(FromWide(newLibrary + L"steamapps\\common\\"));
    ASSERT_TRUE(RunUnix(L"mv", L"\"" + Wide(TextFromUtf8(UnixName(FromWide(oldGame.substr(0, oldGame.size() - 1))))) +
                                   L"\" \"" + Wide(TextFromUtf8(UnixName(FromWide(newLibrary + L"steamapps\\common\\")))) +
                                   L"\""));
    // As with ln, the Unix program's handle may be signalled before it has
    // finished: the move is waited for.
    for (int i = 0; i < 500 && (IsFolder(oldGame) || !IsFile(newGame + L"Spiel.exe")); ++i) Sleep(10);
    ASSERT_TRUE(IsFile(newGame + L"Spiel.exe"));
    ASSERT_FALSE(IsFolder(oldGame));
    SetValue(FromWide(kStoreKey), u"InstallLocation", FromWide(newGame.substr(0, newGame.size() - 1)));
    const std::wstring store = root_ + L"Steam" + n + L"\\";
    PutStoreLibrary(store, newLibrary);

    if (!c.SetupAgain) {
      const std::wstring moved = L"\"" + newGame + ew::UninstallFolderName + L"uninstall.exe\"";
      EXPECT_EQ(gui::RunProgram(moved + L" /VERYSILENT /SUPPRESSMSGBOXES /LOG=\"" + log + L"\""), 0) << ReadBytes(log);
      EXPECT_NE(ReadBytes(log).find(Narrow(L"Spielordner verschoben: " + oldGame + L" -> " + newGame)),
                std::string::npos)
          << ReadBytes(log);
    } else {
      ASSERT_EQ(gui::RunProgram(Setup(L"/VERYSILENT /SUPPRESSMSGBOXES /LOG=\"" + log + L"\"")), 0) << ReadBytes(log);
      const std::string lines = ReadBytes(log);
      EXPECT_NE(lines.find(Narrow(L"Spielordner verschoben: " + oldGame + L" -> " + newGame)), std::string::npos)
          << lines;
      // The add-on's own files are not saved as originals.
      EXPECT_EQ(lines.find("Seit der fr\xC3\xBCheren Installation ver\xC3\xA4ndert"), std::string::npos) << lines;
      EXPECT_FALSE(IsFile(newGame + ew::UninstallFolderName + L"Liesmich (2).txt"));
      const std::string script = ReadBytes(newGame + ew::UninstallFolderName + L"uninstall.dat");
      EXPECT_EQ(script.find(Narrow(oldLibrary)), std::string::npos) << script;
      EXPECT_EQ(ReadValue(kUninstallKey, L"InstallLocation"), newGame);
      const std::wstring quiet = ReadValue(kUninstallKey, L"QuietUninstallString");
      EXPECT_NE(quiet.find(newGame), std::wstring::npos) << Narrow(quiet);
      DeleteFileW(log.c_str());
      EXPECT_EQ(gui::RunProgram(quiet + L" /VERYSILENT /LOG=\"" + log + L"\""), 0) << ReadBytes(log);
    }
    EXPECT_EQ(SnapshotTree(FromWide(newGame)), before);
    EXPECT_EQ(ReadBytes(newGame + L"Liesmich.txt"), "Liesmich des Spiels");
    EXPECT_FALSE(IsFolder(startMenu));
    EXPECT_FALSE(KeyExists(kUninstallKey));
    EXPECT_FALSE(KeyExists(kProductKey));
    EXPECT_FALSE(KeyExists(kPublisherKey));
    EXPECT_FALSE(IsFolder(oldGame));
  }
}

// The add-on has one uninstall entry. Installed in one game folder, the
// silent setup for a second one installs nothing and ends with code 3
// (the first stays removable); without the first one's uninstaller there
// (it was removed by hand) the second installs. An installation that an
// earlier setup did leave without its entry (it went to the installation
// in the other folder) is named for what it is by its uninstaller, as is
// one whose entry holds no digest: code 4, nothing changed.
TEST_F(GameFolder, TheAddOnIsInstalledInOneGameFolderAtATime) {
  const std::wstring first = root_ + L"Erster\\" + ew::GameFolder + L"\\";
  const std::wstring second = root_ + L"Zweiter\\" + ew::GameFolder + L"\\";
  MakeGame(first);
  MakeGame(second);
  const Tree secondBefore = SnapshotTree(FromWide(second));
  const std::wstring log = root_ + L"zweiter.log";
  ASSERT_EQ(gui::RunProgram(Setup(L"/DIR=\"" + first + L"\" /VERYSILENT /SUPPRESSMSGBOXES")), 0);
  const RegistryTree entry = SnapshotRegistry(FromWide(kUninstallKey));
  EXPECT_EQ(gui::RunProgram(Setup(L"/DIR=\"" + second + L"\" /VERYSILENT /SUPPRESSMSGBOXES /LOG=\"" + log + L"\"")), 3);
  std::string lines = ReadBytes(log);
  EXPECT_NE(lines.find(Narrow(L"F\u00FCr einen anderen Spielordner installiert: " + first + L"\r\n")),
            std::string::npos)
      << lines;
  EXPECT_EQ(SnapshotTree(FromWide(second)), secondBefore);
  EXPECT_EQ(SnapshotRegistry(FromWide(kUninstallKey)), entry);

  // The state an earlier setup left: the first installation's uninstall
  // folder out of the way while the second installs, then back.
  const std::wstring firstUninstall = first + ew::UninstallFolderName;
  const std::wstring aside = root_ + L"beiseite";
  ASSERT_TRUE(MoveFileW(firstUninstall.substr(0, firstUninstall.size() - 1).c_str(), aside.c_str()));
  ASSERT_EQ(gui::RunProgram(Setup(L"/DIR=\"" + second + L"\" /VERYSILENT /SUPPRESSMSGBOXES")), 0);
  ASSERT_TRUE(MoveFileW(aside.c_str(), firstUninstall.substr(0, firstUninstall.size() - 1).c_str()));
  const Tree firstInstalled = SnapshotTree(FromWide(first));
  struct Case {
    const char* Name;
    bool WithoutDigest;
    std::wstring Says;
  };
  const Case cases[] = {
      {"the entry is the other folder's", false,
       L"Das Addon ist in der Liste der installierten Programme f\u00FCr den Spielordner \"" +
           second.substr(0, second.size() - 1) + L"\" eingetragen, nicht f\u00FCr \"" +
           first.substr(0, first.size() - 1) + L"\""},
      {"the entry holds no digest", true, L"\u00E4lteren Installation ohne Pr\u00FCfsumme der Datei uninstall.dat"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    if (c.WithoutDigest) {
      // The entry of an earlier setup, which stored no digest, naming this
      // installation.
      SetValue(FromWide(kUninstallKey), u"UninstallString", FromWide(L"\"" + firstUninstall + L"uninstall.exe\""));
      HKEY key = nullptr;
      ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kUninstallKey.c_str(), 0, KEY_SET_VALUE | KEY_WOW64_32KEY, &key),
                ERROR_SUCCESS);
      RegDeleteValueW(key, L"ScriptDigest");
      RegCloseKey(key);
    }
    DeleteFileW(log.c_str());
    EXPECT_EQ(gui::RunProgram(L"\"" + firstUninstall + L"uninstall.exe\" /VERYSILENT /SUPPRESSMSGBOXES /LOG=\"" + log +
                              L"\""),
              4);
    lines = ReadBytes(log);
    EXPECT_NE(lines.find(Narrow(c.Says)), std::string::npos) << lines;
    EXPECT_EQ(lines.find("nach der Installation ver\xC3\xA4ndert"), std::string::npos) << lines;
    EXPECT_EQ(SnapshotTree(FromWide(first)), firstInstalled);
  }
}

// The wizard on a destination in another game folder than the one the
// add-on is registered for asks: "Nein" stays on the settings page to
// choose another, "Ja" renews the installation in the registered folder;
// the other folder is never written to.
TEST_F(GameFolder, TheWizardOffersTheRegisteredGameFolderInsteadOfASecondOne) {
  const std::wstring first = root_ + L"Erster\\" + ew::GameFolder + L"\\";
  const std::wstring second = root_ + L"Zweiter\\" + ew::GameFolder + L"\\";
  MakeGame(first);
  MakeGame(second);
  const Tree firstBefore = SnapshotTree(FromWide(first));
  const Tree secondBefore = SnapshotTree(FromWide(second));
  ASSERT_EQ(gui::RunProgram(Setup(L"/DIR=\"" + first + L"\" /VERYSILENT /SUPPRESSMSGBOXES")), 0);
  SetValue(FromWide(kStoreKey), u"InstallLocation", FromWide(second));
  {
    gui::App app;
    ASSERT_TRUE(app.Start(medium_ + L"setup.exe"));
    ASSERT_NO_FATAL_FAILURE(e2e::WalkToSettingsPage(app));
    ASSERT_EQ(app.Text(L"LeDestination"), second);
    for (const int answer : {IDNO, IDYES}) {
      ASSERT_NO_FATAL_FAILURE(e2e::AnswerQuestionAfterSettings(
          app, answer, {first.substr(0, first.size() - 1), L"neu installiert werden?"}));
      if (answer == IDNO) EXPECT_EQ(app.Text(L"LeDestination"), second);
    }
    ASSERT_TRUE(app.WaitFor([&] { return app.Text(L"laStepDisplay") == L"Installationsfortschritt"; }, 10000));
    EXPECT_EQ(app.Text(L"LeDestination"), first);
    ASSERT_NO_FATAL_FAILURE(e2e::RunFromProgressPageAndClose(app));
  }
  EXPECT_EQ(SnapshotTree(FromWide(second)), secondBefore);
  EXPECT_EQ(ReadValue(kUninstallKey, L"InstallLocation"), first);
  EXPECT_EQ(gui::RunProgram(ReadValue(kUninstallKey, L"QuietUninstallString") + L" /VERYSILENT"), 0);
  EXPECT_EQ(SnapshotTree(FromWide(first)), firstBefore);
  EXPECT_FALSE(KeyExists(kUninstallKey));
}

// The store names the game in more than one place (its entry and a library
// of its own): the wizard offers each, the first preselected; the choice
// of another sets the destination, and the run installs there.
TEST_F(GameFolder, TheWizardOffersEveryGameFolderTheStoreNames) {
  const std::wstring byEntry = root_ + L"Eintrag\\" + ew::GameFolder + L"\\";
  const std::wstring store = root_ + L"Steam\\";
  const std::wstring library = root_ + L"Bibliothek\\";
  const std::wstring byLibrary = library + L"steamapps\\common\\" + ew::GameFolder + L"\\";
  MakeGame(byEntry);
  MakeGame(byLibrary);
  const Tree entryBefore = SnapshotTree(FromWide(byEntry));
  const Tree libraryBefore = SnapshotTree(FromWide(byLibrary));
  SetValue(FromWide(kStoreKey), u"InstallLocation", FromWide(byEntry));
  PutStoreLibrary(store, library);
  {
    gui::App app;
    ASSERT_TRUE(app.Start(medium_ + L"setup.exe"));
    ASSERT_NO_FATAL_FAILURE(e2e::WalkToSettingsPage(app));
    EXPECT_EQ(app.Text(L"LeDestination"), byEntry);
    EXPECT_TRUE(app.Visible(L"laGameFolders"));
    EXPECT_EQ(app.Text(L"rbGameFolder1"), byEntry.substr(0, byEntry.size() - 1));
    EXPECT_EQ(app.Text(L"rbGameFolder2"), byLibrary.substr(0, byLibrary.size() - 1));
    EXPECT_TRUE(app.Checked(L"rbGameFolder1"));
    EXPECT_FALSE(app.Checked(L"rbGameFolder2"));
    EXPECT_FALSE(app.Visible(L"rbGameFolder3"));
    ASSERT_TRUE(app.Click(L"rbGameFolder2"));
    ASSERT_TRUE(app.WaitFor([&] { return app.Text(L"LeDestination") == byLibrary; }, 10000))
        << Narrow(app.Text(L"LeDestination"));
    EXPECT_FALSE(app.Checked(L"rbGameFolder1"));
    ASSERT_TRUE(app.Click(L"btWeiter"));
    ASSERT_NO_FATAL_FAILURE(e2e::RunFromProgressPageAndClose(app));
  }
  EXPECT_EQ(SnapshotTree(FromWide(byEntry)), entryBefore);
  EXPECT_TRUE(IsFile(byLibrary + ew::ManualFileName));
  EXPECT_EQ(gui::RunProgram(ReadValue(kUninstallKey, L"QuietUninstallString") + L" /VERYSILENT"), 0);
  EXPECT_EQ(SnapshotTree(FromWide(byLibrary)), libraryBefore);
}

}  // namespace
