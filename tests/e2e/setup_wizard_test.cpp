// The setup's wizard, driven through its real window from this process.
#include <windows.h>
#include <commctrl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "GuiDriver.h"
#include "support/Archive.h"
#include "support/Files.h"
#include "support/Identity.h"
#include "support/Programs.h"
#include "support/Registry32.h"

using gui::App;
using gui::Box;
using namespace testsupport;
namespace ew = expected::wide;

namespace {

const std::wstring kStoreKey = ew::GameStoreKey;
// The same key below WOW6432Node.
const std::wstring kStoreKeyWow = L"SOFTWARE\\WOW6432Node" + ew::GameStoreKey.substr(std::wstring(L"SOFTWARE").size());
const std::wstring kDataFile = ew::DataFileName;
const std::wstring kFallback = L"C:\\Program Files (x86)\\Steam\\steamapps\\common\\" + ew::GameFolder + L"\\";
const std::wstring kCaption = L"Addon " + ew::ProductFullTitle + L" - Setup";

std::wstring ScreenshotFolder() {
  std::wstring folder = BuildPath(L"e2e-screenshots");
  CreateDirectoryW(folder.c_str(), nullptr);
  return folder + L"\\";
}

void DeleteStoreKeys() {
  RemoveKeyTree(kStoreKey);
  RemoveKeyTree(kStoreKeyWow);
}

void WriteStoreValue(const std::wstring& Key, const std::wstring& Value, DWORD Type = REG_SZ) {
  if (Type == REG_SZ) {
    SetValue(FromWide(Key), u"InstallLocation", FromWide(Value));
  } else {
    SetDwordValue(FromWide(Key), u"InstallLocation", 42);
  }
}

// A small data file: two files and a folder, 3000 + 1000 bytes.
void WriteDataFile(const std::wstring& Path) {
  ASSERT_TRUE(WriteArchive(FromWide(Path), {{"Objekte/", ""},
                                            {"Objekte/haus.sco", std::string(3000, 'a')},
                                            {"liesmich.txt", std::string(1000, 'b')}}));
}

class SetupWizard : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!gui::HasDisplay()) GTEST_SKIP() << "no display";
    scratch_ = std::make_unique<ScratchFolder>(u"setup-e2e-");
    folder_ = scratch_->Wide();
    program_ = folder_ + L"setup.exe";
    ASSERT_TRUE(CopyFileW(ProgramUnderTest(L"setup").c_str(), program_.c_str(), FALSE));
    DeleteStoreKeys();
  }

  void TearDown() override {
    app_.reset();
    DeleteStoreKeys();
    scratch_.reset();
  }

  // Starts the setup and waits until its first activation has filled the
  // window.
  App& Start(const std::wstring& WorkingFolder = L"") {
    app_ = std::make_unique<App>();
    EXPECT_TRUE(app_->Start(program_, L"", WorkingFolder));
    EXPECT_NE(app_->MainWindow(), nullptr);
    EXPECT_TRUE(app_->WaitFor([&] { return app_->Caption() == kCaption; }, 20000)) << Narrow(app_->Caption());
    app_->Sync();
    return *app_;
  }

  bool WaitTitle(const std::wstring& Title) {
    return app_->WaitFor([&] { return app_->Text(L"laStepDisplay") == Title; }, Patience(10000));
  }

  // From the welcome page to the settings page, accepting the licence.
  void WalkToSettings(bool ExpectMissingBox = false) {
    ASSERT_TRUE(app_->Click(L"btWeiter"));
    ASSERT_TRUE(WaitTitle(L"Lizenzvereinbarung"));
    ASSERT_TRUE(app_->Click(L"rbAccept"));
    ASSERT_TRUE(app_->Click(L"btWeiter"));
    ASSERT_TRUE(WaitTitle(L"Hinweise"));
    ASSERT_TRUE(app_->Click(L"btWeiter"));
    if (!ExpectMissingBox) {
      ASSERT_TRUE(WaitTitle(L"Einstellungen"));
      app_->Sync();
    }
  }

  // Picks a folder in the shell's folder dialog once the preselected folder
  // (whose tree text Preselected accepts) is shown: that folder, or its sub-folder Child.
  // Returns false when the dialog or the folder did not come up.
  bool ChooseInFolderDialog(const std::function<bool(const std::wstring&)>& Preselected,
                            const std::wstring& Child = L"") {
    Box dialog = app_->WaitBox();
    if (!dialog) return false;
    HWND tree = nullptr;
    std::function<void(HWND)> find = [&](HWND parent) {
      for (HWND c = GetWindow(parent, GW_CHILD); c && !tree; c = GetWindow(c, GW_HWNDNEXT)) {
        wchar_t cls[32] = {};
        GetClassNameW(c, cls, 32);
        if (std::wstring(cls) == L"SysTreeView32") tree = c;
        else find(c);
      }
    };
    find(dialog.Wnd);
    bool ready = tree && app_->WaitFor([&] { return Preselected(app_->SelectedTreeItem(tree)); }, 8000);
    if (ready && !Child.empty()) ready = app_->SelectTreeChild(tree, Child);
    Sleep(200);
    app_->Answer(dialog, ready ? IDOK : IDCANCEL);
    return ready;
  }

  void Shot(const wchar_t* Name) {
    EXPECT_TRUE(app_->Screenshot(ScreenshotFolder() + Name + L".png")) << "screenshot " << Narrow(Name);
  }


  // The test folder's own name, as the folder dialog's tree shows it.
  std::wstring FolderName() const {
    std::wstring f = folder_.substr(0, folder_.size() - 1);
    return f.substr(f.find_last_of(L'\\') + 1);
  }

  std::unique_ptr<ScratchFolder> scratch_;
  std::wstring folder_, program_;
  std::unique_ptr<App> app_;
};

TEST_F(SetupWizard, WalksForwardAndBackWithTitlesAndButtons) {
  WriteDataFile(folder_ + kDataFile);
  // Started from another folder: the data file is still found in the
  // source folder, not in the current one.
  wchar_t windows[MAX_PATH] = {};
  GetWindowsDirectoryW(windows, MAX_PATH);
  App& app = Start(windows);

  // Welcome: texts of the first activation.
  EXPECT_EQ(app.Text(L"laStepDisplay"), L"Willkommen");
  EXPECT_EQ(app.Text(L"stIntro"),
            L"\r\nMit &diesem Programm installieren Sie das Addon \"" + ew::ProductFullTitle + L"\" für " +
                ew::GameTitle);
  EXPECT_EQ(app.Text(L"stVersion"), L"Version 1.0 (" + ew::FileVersion + L")");
  EXPECT_FALSE(app.Enabled(L"btBack"));
  EXPECT_TRUE(app.Enabled(L"btWeiter"));
  EXPECT_EQ(app.Text(L"btWeiter"), L"&Weiter");
  EXPECT_TRUE(app.Visible(L"gbPage1"));
  Shot(L"setup-page1");

  // Licence: forward only once accepted.
  ASSERT_TRUE(app.Click(L"btWeiter"));
  ASSERT_TRUE(WaitTitle(L"Lizenzvereinbarung"));
  EXPECT_TRUE(app.Visible(L"gbPage2"));
  EXPECT_FALSE(app.Visible(L"gbPage1"));
  EXPECT_TRUE(app.Enabled(L"btBack"));
  EXPECT_FALSE(app.Enabled(L"btWeiter"));
  EXPECT_FALSE(app.Click(L"btWeiter")) << "a disabled button cannot be clicked";
  ASSERT_TRUE(app.Click(L"rbNoAccept"));
  EXPECT_FALSE(app.Enabled(L"btWeiter"));
  ASSERT_TRUE(app.Click(L"rbAccept"));
  EXPECT_TRUE(app.Enabled(L"btWeiter"));
  Shot(L"setup-page2");

  // Notes: the built-in text, since no Readme.txt lies beside the setup.
  ASSERT_TRUE(app.Click(L"btWeiter"));
  ASSERT_TRUE(WaitTitle(L"Hinweise"));
  EXPECT_EQ(app.Text(L"meReadme").rfind(
                L"Die Daten werden in das Installationsverzeichnis von\r\n" + ew::GameTitle + L" kopiert.\r\n\r\n", 0),
            0u);
  Shot(L"setup-page3");

  // Forward from the notes passes steps 4 and 5 and lands on the settings.
  ASSERT_TRUE(app.Click(L"btWeiter"));
  ASSERT_TRUE(WaitTitle(L"Einstellungen"));
  app.Sync();
  EXPECT_FALSE(app.CurrentBox()) << "the data file lies beside the setup";
  EXPECT_EQ(app.Text(L"LeDestination"), kFallback);
  EXPECT_EQ(app.Text(L"leSource"), folder_);
  EXPECT_EQ(app.Color(L"leSource"), RGB(255, 255, 255));
  EXPECT_TRUE(app.Enabled(L"btWeiter"));
  EXPECT_EQ(app.Text(L"btWeiter"), L"&Weiter");
  // 4000 bytes from the data file's entries, with the locale's separators.
  const std::wstring needed = app.Text(L"leBenoetigt");
  EXPECT_TRUE(needed == L"3,91 KiByte" || needed == L"3.91 KiByte") << Narrow(needed);
  EXPECT_EQ(app.Color(L"leFrei"), RGB(0, 255, 0));
  EXPECT_FALSE(app.Visible(L"cbSaveFiles"));
  Shot(L"setup-page6");

  // Progress page.
  ASSERT_TRUE(app.Click(L"btWeiter"));
  ASSERT_TRUE(WaitTitle(L"Installationsfortschritt"));
  EXPECT_EQ(app.Text(L"btWeiter"), L"&Starten");
  EXPECT_TRUE(app.Enabled(L"btWeiter"));
  EXPECT_TRUE(app.Enabled(L"btBack"));
  EXPECT_TRUE(app.Visible(L"gbPage7"));
  Shot(L"setup-page7");

  // Back: 7 -> 6 -> (4) -> 3 -> 2 -> 1; the licence choice survives.
  ASSERT_TRUE(app.Click(L"btBack"));
  ASSERT_TRUE(WaitTitle(L"Einstellungen"));
  EXPECT_EQ(app.Text(L"btWeiter"), L"&Weiter");
  ASSERT_TRUE(app.Click(L"btBack"));
  ASSERT_TRUE(WaitTitle(L"Hinweise"));
  EXPECT_TRUE(app.Visible(L"gbPage3"));
  EXPECT_FALSE(app.Visible(L"gbPage4"));
  ASSERT_TRUE(app.Click(L"btBack"));
  ASSERT_TRUE(WaitTitle(L"Lizenzvereinbarung"));
  EXPECT_TRUE(app.Checked(L"rbAccept"));
  EXPECT_TRUE(app.Enabled(L"btWeiter"));
  ASSERT_TRUE(app.Click(L"btBack"));
  ASSERT_TRUE(WaitTitle(L"Willkommen"));
  EXPECT_FALSE(app.Enabled(L"btBack"));
}

TEST_F(SetupWizard, MissingDataFileIsReportedUntilTheRightSourceIsChosen) {
  const std::wstring sub = folder_ + L"Daten\\";
  MakeFolder(FromWide(sub));
  MakeFolder(FromWide(sub + L"Leer"));
  WriteDataFile(sub + kDataFile);
  App& app = Start();
  WalkToSettings(true);

  Box box = app.WaitBox();
  ASSERT_TRUE(box);
  EXPECT_EQ(box.Title, L"Fehler");
  EXPECT_EQ(box.Message, L"Installations-Datei nicht gefunden!\n\rBitte richtiges Verzeichnis auswählen.");
  EXPECT_EQ(box.Buttons, (std::map<int, std::wstring>{{IDOK, L"OK"}}));
  ASSERT_TRUE(app.Answer(box, IDOK));
  ASSERT_TRUE(WaitTitle(L"Einstellungen"));
  app.Sync();
  EXPECT_FALSE(app.Enabled(L"btWeiter"));
  EXPECT_EQ(app.Color(L"leSource"), RGB(255, 0, 0));
  EXPECT_EQ(app.Text(L"leSource"), folder_);
  // Without a data file the needed space is the built-in figure.
  const std::wstring neededWithout = app.Text(L"leBenoetigt");
  EXPECT_EQ(neededWithout.find(L"KiByte"), std::wstring::npos) << Narrow(neededWithout);
  Shot(L"setup-page6-missing");

  // The source choice shows the page again: the folder with the file fixes it.
  bool fixed = false;
  for (int attempt = 0; attempt < 2 && !fixed; ++attempt) {
    ASSERT_TRUE(app.Click(L"btSourcePath"));
    ChooseInFolderDialog([&](const std::wstring& t) { return t == FolderName(); }, L"Daten");
    app.WaitFor([&] { return app.Text(L"leSource") == sub || app.CurrentBox(); }, 5000);
    if (Box again = app.CurrentBox(); again && again.Title == L"Fehler") app.Answer(again, IDOK);
    app.Sync();
    fixed = app.Text(L"leSource") == sub;
  }
  ASSERT_TRUE(fixed) << Narrow(app.Text(L"leSource"));
  app.Sync();
  EXPECT_TRUE(app.Enabled(L"btWeiter"));
  EXPECT_EQ(app.Color(L"leSource"), RGB(255, 255, 255));
  EXPECT_FALSE(app.CurrentBox());
  // The needed space is read again from the chosen folder's data file.
  const std::wstring needed = app.Text(L"leBenoetigt");
  EXPECT_TRUE(needed == L"3,91 KiByte" || needed == L"3.91 KiByte") << Narrow(needed);

  // A folder without one: the figure goes back to the built-in one instead
  // of keeping the last file's.
  const std::wstring empty = sub + L"Leer\\";
  bool chosen = false;
  for (int attempt = 0; attempt < 2 && !chosen; ++attempt) {
    ASSERT_TRUE(app.Click(L"btSourcePath"));
    ChooseInFolderDialog([&](const std::wstring& t) { return t == L"Daten"; }, L"Leer");
    app.WaitFor([&] { return app.Text(L"leSource") == empty || app.CurrentBox(); }, 5000);
    if (Box again = app.CurrentBox(); again && again.Title == L"Fehler") app.Answer(again, IDOK);
    app.Sync();
    chosen = app.Text(L"leSource") == empty;
  }
  ASSERT_TRUE(chosen) << Narrow(app.Text(L"leSource"));
  EXPECT_EQ(app.Text(L"leBenoetigt"), neededWithout);
  EXPECT_FALSE(app.Enabled(L"btWeiter"));
}

TEST_F(SetupWizard, CloseQuestionKeepsThePageUnlessAnsweredYes) {
  App& app = Start();
  ASSERT_TRUE(app.Click(L"btWeiter"));
  ASSERT_TRUE(WaitTitle(L"Lizenzvereinbarung"));
  ASSERT_TRUE(app.Click(L"rbAccept"));
  ASSERT_TRUE(app.Click(L"btWeiter"));
  ASSERT_TRUE(WaitTitle(L"Hinweise"));

  struct Case {
    const char* how;
    int answer;
  };
  for (const Case& c : {Case{"title bar", IDNO}, Case{"title bar", IDCANCEL}, Case{"cancel button", IDNO}}) {
    SCOPED_TRACE(c.how);
    if (std::string(c.how) == "title bar") app.CloseWindow();
    else ASSERT_TRUE(app.Click(L"btAbbrechen"));
    Box box = app.WaitBox();
    ASSERT_TRUE(box);
    EXPECT_EQ(box.Title, L"Bestätigen");
    EXPECT_EQ(box.Message, L"Sind Sie sicher dass Sie das Setup abbrechen wollen ?");
    EXPECT_EQ(box.Buttons,
              (std::map<int, std::wstring>{{IDYES, L"&Ja"}, {IDNO, L"&Nein"}, {IDCANCEL, L"&Abbrechen"}}));
    ASSERT_TRUE(app.Answer(box, c.answer));
    app.Sync();
    EXPECT_TRUE(app.Running());
    EXPECT_EQ(app.Text(L"laStepDisplay"), L"Hinweise");
  }

  ASSERT_TRUE(app.Click(L"btAbbrechen"));
  Box box = app.WaitBox();
  ASSERT_TRUE(box);
  ASSERT_TRUE(app.Answer(box, IDYES));
  DWORD code = 0;
  EXPECT_TRUE(app.WaitExit(10000, &code));
  EXPECT_EQ(code, 2u) << "cancelled before anything changed";
}

TEST_F(SetupWizard, LanguageBlockReplacesTextsAndMarkersSwitchControls) {
  const std::wstring texts = folder_ + L"texte.txt";
  {
    const char content[] =
        "26=Hallo und willkommen\r\n"
        "6=&Vorw\xC3\xA4rts\r\n"
        "7=Abbruch\r\n"
        "101=#-versteckt\r\n"
        "22=Vertrag\r\n";
    FILE* f = _wfopen(texts.c_str(), L"wb");
    ASSERT_NE(f, nullptr);
    fwrite(content, 1, sizeof(content) - 1, f);
    fclose(f);
  }
  const std::wstring tool = BuildPath(L"tools\\langblock\\langblock.exe");
  ASSERT_NE(GetFileAttributesW(tool.c_str()), INVALID_FILE_ATTRIBUTES) << "langblock tool not built";
  ASSERT_EQ(gui::RunProgram(L"\"" + tool + L"\" append \"" + texts + L"\" \"" + program_ + L"\""), 0);

  App& app = Start();
  EXPECT_EQ(app.Text(L"laStepDisplay"), L"Hallo und willkommen");
  EXPECT_EQ(app.Text(L"btWeiter"), L"&Vorwärts");
  EXPECT_EQ(app.Text(L"btAbbrechen"), L"Abbruch");
  EXPECT_EQ(app.Text(L"btBack"), L"&Zurück") << "a number the block lacks keeps its default";
  // The marker of text 101 hides the introduction although the program
  // replaces its text.
  EXPECT_FALSE(app.Visible(L"stIntro"));
  EXPECT_TRUE(app.Visible(L"stVersion"));
  EXPECT_EQ(app.Text(L"stIntro").rfind(L"\r\nMit &diesem Programm", 0), 0u);
  Shot(L"setup-page1-language-block");
  ASSERT_TRUE(app.Click(L"btWeiter"));
  EXPECT_TRUE(WaitTitle(L"Vertrag"));
}

// A notes file with a byte-order mark and a licence that another program
// holds locked: the notes show without the mark, the built-in licence stays
// and the user is told why.
TEST_F(SetupWizard, NotesFileLoadsAndUnreadableLicenceKeepsTheBuiltInText) {
  {
    const char notes[] = "\xEF\xBB\xBF\xC3\x84nderungen\nZeile zwei\n";
    FILE* f = _wfopen((folder_ + L"Readme.txt").c_str(), L"wb");
    ASSERT_NE(f, nullptr);
    fwrite(notes, 1, sizeof(notes) - 1, f);
    fclose(f);
  }
  const std::wstring licence = folder_ + L"Lizenzvertrag.rtf";
  HANDLE locked = CreateFileW(licence.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(locked, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  WriteFile(locked, "{\\rtf1 Fremd}", 13, &written, nullptr);

  app_ = std::make_unique<App>();
  ASSERT_TRUE(app_->Start(program_));
  Box box = app_->WaitBox(20000);
  ASSERT_TRUE(box);
  EXPECT_EQ(box.Title, L"Fehler");
  EXPECT_NE(box.Message.find(L"Lizenzvertrag.rtf"), std::wstring::npos);
  ASSERT_TRUE(app_->Answer(box, IDOK));
  CloseHandle(locked);
  ASSERT_TRUE(app_->WaitFor([&] { return app_->Caption() == kCaption; }, 20000));
  App& app = *app_;
  ASSERT_TRUE(app.Click(L"btWeiter"));
  ASSERT_TRUE(WaitTitle(L"Lizenzvereinbarung"));
  EXPECT_EQ(app.Text(L"reLizenz").rfind(L"Lizenzvertrag für Endanwender\r\n", 0), 0u);
  ASSERT_TRUE(app.Click(L"rbAccept"));
  ASSERT_TRUE(app.Click(L"btWeiter"));
  ASSERT_TRUE(WaitTitle(L"Hinweise"));
  EXPECT_EQ(app.Text(L"meReadme"), L"\u00C4nderungen\r\nZeile zwei\r\n");
}

TEST_F(SetupWizard, DamagedLanguageBlockLeavesTheDefaults) {
  // A trailer that claims a block longer than the file.
  HANDLE file = CreateFileW(program_.c_str(), FILE_APPEND_DATA, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  const unsigned char trailer[] = {'x', 'y', 'L', 'n', 'g', 'B', 1, 0, 0xFF, 0xFF, 0xFF, 0x7F};
  DWORD written = 0;
  WriteFile(file, trailer, sizeof(trailer), &written, nullptr);
  CloseHandle(file);

  App& app = Start();
  EXPECT_EQ(app.Text(L"laStepDisplay"), L"Willkommen");
  EXPECT_EQ(app.Text(L"btWeiter"), L"&Weiter");
  EXPECT_TRUE(app.Visible(L"stIntro"));
}

// The destination that the game store entry names, read at start-up. In the
// 32-bit registry view both key paths name the same key, so a case with a
// value under each cannot be set up here.
TEST_F(SetupWizard, DestinationComesFromEitherStoreKey) {
  struct Case {
    const char* name;
    std::wstring main, wow;
    bool mainWrongType;
    std::wstring expected;
  };
  const Case cases[] = {
      {"main key", L"D:\\Games\\Bus 2", L"", false, L"D:\\Games\\Bus 2\\"},
      {"WOW6432Node key only", L"", L"E:\\Spiele\\Bus 2\\", false, L"E:\\Spiele\\Bus 2\\"},
      {"wrong type counts as missing", L"", L"E:\\Spiele\\K2", true, L"E:\\Spiele\\K2\\"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DeleteStoreKeys();
    if (c.mainWrongType) WriteStoreValue(kStoreKey, L"", REG_DWORD);
    else if (!c.main.empty()) WriteStoreValue(kStoreKey, c.main);
    if (!c.wow.empty()) WriteStoreValue(kStoreKeyWow, c.wow);
    App& app = Start();
    EXPECT_EQ(app.Text(L"LeDestination"), c.expected);
    EXPECT_FALSE(app.CurrentBox()) << "no message for the store entry";
    app_.reset();
  }
}

TEST_F(SetupWizard, DriveRootAsDestinationGetsTheProductFolder) {
  WriteDataFile(folder_ + kDataFile);
  WriteStoreValue(kStoreKey, L"C:\\");
  App& app = Start();
  WalkToSettings();
  EXPECT_EQ(app.Text(L"LeDestination"), L"C:\\");
  bool done = false;
  for (int attempt = 0; attempt < 2 && !done; ++attempt) {
    ASSERT_TRUE(app.Click(L"btDestPath"));
    // The tree names a drive by its label with the letter, e.g. "(C:)".
    if (!ChooseInFolderDialog([](const std::wstring& t) { return t.find(L"C:") != std::wstring::npos; })) continue;
    app.Sync();
    done = app.Text(L"LeDestination") == L"C:\\" + ew::ProductFolderName + L"\\";
  }
  EXPECT_TRUE(done) << Narrow(app.Text(L"LeDestination"));
  EXPECT_EQ(app.Color(L"leFrei"), RGB(0, 255, 0));

  // Back to the notes and forward again: the detected folder replaces the
  // chosen one.
  ASSERT_TRUE(app.Click(L"btBack"));
  ASSERT_TRUE(WaitTitle(L"Hinweise"));
  ASSERT_TRUE(app.Click(L"btWeiter"));
  ASSERT_TRUE(WaitTitle(L"Einstellungen"));
  app.Sync();
  EXPECT_EQ(app.Text(L"LeDestination"), L"C:\\");
}

TEST_F(SetupWizard, DestinationWithoutDriveLetterShowsNoFreeSpace) {
  WriteDataFile(folder_ + kDataFile);
  WriteStoreValue(kStoreKey, L"\\\\server\\spiele\\Bus 2");
  App& app = Start();
  WalkToSettings();
  EXPECT_EQ(app.Text(L"LeDestination"), L"\\\\server\\spiele\\Bus 2\\");
  const std::wstring free = app.Text(L"leFrei");
  EXPECT_TRUE(free == L"-1,00 Byte" || free == L"-1.00 Byte") << Narrow(free);
  EXPECT_EQ(app.Color(L"leFrei"), RGB(255, 0, 0));
  EXPECT_TRUE(app.Enabled(L"btWeiter")) << "the space only colours the field";
}

// A destination on a network share, in a folder yet to be made: the free
// space is the share's own (here a real 1 MiB file system that
// tests/win/full-disk-run offers as \\addon-small-drive\share\ and names
// in ADDON_SMALL_SHARE), not unknown and not another drive's; without it
// the test is skipped.
TEST_F(SetupWizard, ShareOnASmallDriveShowsItsOwnFreeSpace) {
  const char* share = std::getenv("ADDON_SMALL_SHARE");
  if (!share || !*share) GTEST_SKIP() << "no small share (run through full-disk-run)";
  const std::wstring destination = Wide(TextFromUtf8(share)) + L"Spiele\\Bus 2";
  WriteDataFile(folder_ + kDataFile);
  WriteStoreValue(kStoreKey, destination);
  App& app = Start();
  WalkToSettings();
  EXPECT_EQ(app.Text(L"LeDestination"), destination + L"\\");
  const std::wstring free = app.Text(L"leFrei");
  EXPECT_NE(free.find(L"KiByte"), std::wstring::npos) << "at most 1 MiB: " << Narrow(free);
  EXPECT_NE(free.substr(0, 1), L"-") << Narrow(free);
  EXPECT_EQ(app.Color(L"leFrei"), RGB(0, 255, 0)) << "the 4000 bytes fit";
}

// The store entry's folder as the run will use it: "/" and ".." as Windows
// reads them, the dot that ends a name dropped. One that no installation
// could use (a device name in it) stays as the store gives it, and the
// settings page does not let go of it: an error box names it, the page
// stays, and nothing is installed.
TEST_F(SetupWizard, StoreEntryIsNormalisedAndAnUnusableOneIsRefusedBeforeTheRun) {
  WriteDataFile(folder_ + kDataFile);
  WriteStoreValue(kStoreKey, L"C:/Spiele/Alt/../Bus 2.");
  App& first = Start();
  WalkToSettings();
  EXPECT_EQ(first.Text(L"LeDestination"), L"C:\\Spiele\\Bus 2\\");
  app_.reset();

  const std::wstring game = folder_ + L"Spiel\\NUL\\";
  WriteStoreValue(kStoreKey, game);
  App& app = Start();
  WalkToSettings();
  EXPECT_EQ(app.Text(L"LeDestination"), game);
  ASSERT_TRUE(app.Click(L"btWeiter"));
  const Box box = app.WaitBox();
  ASSERT_TRUE(box);
  EXPECT_NE(box.Message.find(L"Der Zielordner kann nicht verwendet werden"), std::wstring::npos) << Narrow(box.Message);
  EXPECT_NE(box.Message.find(game), std::wstring::npos) << Narrow(box.Message);
  EXPECT_NE(box.Message.find(L"Bitte einen anderen Zielordner w\u00E4hlen."), std::wstring::npos);
  app.Answer(box, IDOK);
  app.Sync();
  EXPECT_EQ(app.Text(L"laStepDisplay"), L"Einstellungen") << "the page stays for another folder";
  EXPECT_FALSE(IsFolder(folder_ + L"Spiel\\"));
}

}  // namespace

namespace {

using Names = std::vector<std::wstring>;

// The whole wizard by keyboard alone, as a user without a mouse drives it:
// after every step the focus is on a visible, enabled control of the
// window; Tab goes through the page's content first and then the footer,
// leaves the licence and the notes; the licence choices have mnemonics;
// Enter presses the focused button or else goes forward; Escape asks the
// existing question.
TEST_F(SetupWizard, KeyboardAloneLeadsThroughEveryPage) {
  WriteDataFile(folder_ + kDataFile);
  App& app = Start();
  // Welcome: the forward button has the focus, nothing else on the page
  // takes it, the disabled back button is passed over.
  ASSERT_TRUE(app.WaitFocus(L"btWeiter"));
  EXPECT_EQ(app.TabWalk(3), (Names{L"btAbbrechen", L"btWeiter", L"btAbbrechen"}));
  EXPECT_EQ(app.TabWalk(1, true), (Names{L"btWeiter"}));
  ASSERT_TRUE(app.Key(VK_RETURN));
  ASSERT_TRUE(WaitTitle(L"Lizenzvereinbarung"));

  // Licence: forward is disabled, so the focus goes to the page's first
  // control; Tab leaves the licence text for the choices (one stop for
  // the group, as long as neither is chosen on the first).
  ASSERT_TRUE(app.WaitFocus(L"reLizenz"));
  EXPECT_FALSE(app.Enabled(L"btWeiter"));
  EXPECT_EQ(app.TabWalk(4), (Names{L"rbAccept", L"btBack", L"btAbbrechen", L"reLizenz"}));
  // Enter with forward disabled does nothing. The program takes its keys
  // in the order they were typed, so once the choice that follows has
  // taken effect, Enter has been handled too.
  ASSERT_TRUE(app.Key(VK_RETURN));
  ASSERT_TRUE(app.Key('S', true));  // "Lizenzvertrag zu&stimmen"
  ASSERT_TRUE(app.WaitFor([&] { return app.Checked(L"rbAccept"); }));
  EXPECT_EQ(app.Text(L"laStepDisplay"), L"Lizenzvereinbarung");
  EXPECT_TRUE(app.Enabled(L"btWeiter"));
  EXPECT_TRUE(app.WaitFocus(L"rbAccept"));
  ASSERT_TRUE(app.Key('B', true));  // "Lizenzvertrag a&blehnen"
  ASSERT_TRUE(app.WaitFor([&] { return app.Checked(L"rbNoAccept") && !app.Enabled(L"btWeiter"); }));
  ASSERT_TRUE(app.Key('S', true));
  ASSERT_TRUE(app.WaitFor([&] { return app.Checked(L"rbAccept") && app.Enabled(L"btWeiter"); }));
  // Enter on a choice goes forward; the hidden choice gives the focus to
  // the forward button.
  ASSERT_TRUE(app.Key(VK_RETURN));
  ASSERT_TRUE(WaitTitle(L"Hinweise"));
  ASSERT_TRUE(app.WaitFocus(L"btWeiter"));
  EXPECT_EQ(app.TabWalk(4), (Names{L"btAbbrechen", L"meReadme", L"btBack", L"btWeiter"}));

  // Enter on the focused back button goes back, not forward.
  EXPECT_EQ(app.TabWalk(1, true), (Names{L"btBack"}));
  ASSERT_TRUE(app.Key(VK_RETURN));
  ASSERT_TRUE(WaitTitle(L"Lizenzvereinbarung"));
  ASSERT_TRUE(app.WaitFocus(L"btBack"));
  ASSERT_TRUE(app.Key('W', true));  // "&Weiter"
  ASSERT_TRUE(WaitTitle(L"Hinweise"));
  // Enter in the read-only notes presses the default button: forward. The
  // focus is read only after each Tab has moved it (Sync does not wait for
  // keys: a Tab still in the program's queue would move the focus on to
  // "Abbrechen" after Enter has been sent).
  for (int i = 0; i < 4 && app.FocusName() != L"meReadme"; ++i) ASSERT_EQ(app.TabWalk(1).size(), 1u);
  ASSERT_EQ(app.FocusName(), L"meReadme");
  ASSERT_TRUE(app.Key(VK_RETURN));
  ASSERT_TRUE(WaitTitle(L"Einstellungen"));
  app.Sync();
  ASSERT_FALSE(app.CurrentBox());
  ASSERT_TRUE(app.WaitFocus(L"btWeiter"));
  // The space fields take no focus; the hidden check box neither.
  EXPECT_EQ(app.TabWalk(7), (Names{L"btAbbrechen", L"LeDestination", L"btDestPath", L"leSource", L"btSourcePath",
                                    L"btBack", L"btWeiter"}));
  ASSERT_TRUE(app.Key(VK_RETURN));
  ASSERT_TRUE(WaitTitle(L"Installationsfortschritt"));
  ASSERT_TRUE(app.WaitFocus(L"btWeiter"));
  EXPECT_EQ(app.Text(L"btWeiter"), L"&Starten");

  // Escape: the question of the cancel button; "No" keeps the page and the
  // focus comes back to where it was.
  ASSERT_TRUE(app.Key(VK_ESCAPE));
  Box box = app.WaitBox();
  ASSERT_TRUE(box);
  EXPECT_EQ(box.Message, L"Sind Sie sicher dass Sie das Setup abbrechen wollen ?");
  ASSERT_TRUE(app.Answer(box, IDNO));
  ASSERT_TRUE(app.WaitFocus(L"btWeiter")) << Narrow(app.FocusName());
  EXPECT_EQ(app.Text(L"laStepDisplay"), L"Installationsfortschritt");
  ASSERT_TRUE(app.Key(VK_ESCAPE));
  box = app.WaitBox();
  ASSERT_TRUE(box);
  ASSERT_TRUE(app.Answer(box, IDYES));
  DWORD code = 0;
  EXPECT_TRUE(app.WaitExit(10000, &code));
  EXPECT_EQ(code, 2u);
}

// What a screen reader reads, through the accessibility API from this
// process: every edit, both folder buttons, the texts and the progress bar
// have a name (the label before an edit, else one given to the control);
// the folder buttons' tooltips are their help texts.
TEST_F(SetupWizard, ScreenReadersFindANameForEveryControl) {
  WriteDataFile(folder_ + kDataFile);
  App& app = Start();
  WalkToSettings();
  struct Case {
    const wchar_t* Control;
    const wchar_t* Name;
  };
  const Case cases[] = {
      {L"LeDestination", L"Zielverzeichnis"},
      {L"btDestPath", L"Zielverzeichnis w\u00E4hlen"},
      {L"leBenoetigt", L"Ben\u00F6tigt:"},
      {L"leFrei", L"Frei:"},
      {L"leSource", L"Quell-Verzeichnis"},
      {L"btSourcePath", L"Quell-Verzeichnis w\u00E4hlen"},
      {L"leFortschritt", L"Fortschritt"},
      {L"pgFortschritt", L"Installationsfortschritt"},
      {L"reLizenz", L"Lizenzvereinbarung"},
      {L"meReadme", L"Hinweise"},
      // The system's own names: a button's caption without its mark.
      {L"rbAccept", L"Lizenzvertrag zustimmen"},
      {L"btWeiter", L"Weiter"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow(c.Control));
    EXPECT_EQ(app.AccessibleName(c.Control), c.Name);
  }
  EXPECT_EQ(app.AccessibleHelp(L"btDestPath"), L"Zielverzeichnis w\u00E4hlen");
  EXPECT_EQ(app.AccessibleHelp(L"btSourcePath"), L"Quell-Verzeichnis w\u00E4hlen");
  app.CloseWindow();
  Box box = app.WaitBox();
  ASSERT_TRUE(box);
  ASSERT_TRUE(app.Answer(box, IDYES));
  EXPECT_TRUE(app.WaitExit(10000));
}

// Every icon of both programs has an image of its own for each size that
// Windows asks for up to 200 % and for large views, so that none is scaled
// up from a smaller one: 16, 20, 24, 32, 48 and 256 pixels.
TEST(ProgramIcons, EveryIconHasEachSizeUpTo256) {
#pragma pack(push, 2)
  struct GroupEntry {
    BYTE Width, Height, Colors, Reserved;
    WORD Planes, BitCount;
    DWORD Bytes;
    WORD Id;
  };
  struct GroupHeader {
    WORD Reserved, Type, Count;
  };
#pragma pack(pop)
  for (const wchar_t* program : {L"setup", L"uninstall"}) {
    SCOPED_TRACE(U8(FromWide(program)));
    HMODULE module = LoadLibraryExW(ProgramUnderTest(program).c_str(), nullptr,
                                    LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(module, nullptr);
    std::vector<std::vector<int>> groups;
    EnumResourceNamesW(
        module, RT_GROUP_ICON,
        [](HMODULE M, LPCWSTR, LPWSTR Name, LONG_PTR Out) -> BOOL {
          HRSRC res = FindResourceW(M, Name, RT_GROUP_ICON);
          const auto* header = static_cast<const GroupHeader*>(LockResource(LoadResource(M, res)));
          std::vector<int> sizes;
          const auto* entry = reinterpret_cast<const GroupEntry*>(header + 1);
          for (WORD i = 0; i < header->Count; ++i) sizes.push_back(entry[i].Width == 0 ? 256 : entry[i].Width);
          std::sort(sizes.begin(), sizes.end());
          reinterpret_cast<std::vector<std::vector<int>>*>(Out)->push_back(sizes);
          return TRUE;
        },
        reinterpret_cast<LONG_PTR>(&groups));
    FreeLibrary(module);
    ASSERT_FALSE(groups.empty());
    for (const std::vector<int>& sizes : groups) EXPECT_EQ(sizes, (std::vector<int>{16, 20, 24, 32, 48, 256}));
  }
}

}  // namespace
