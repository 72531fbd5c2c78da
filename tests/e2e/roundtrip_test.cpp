// Install through the setup's wizard, then remove through the uninstaller's
// window started the way Windows starts it, and compare the machine with its
// state before. The add-on's data file is packed from a folder tree by this
// build's pack-addon.exe, as a publisher packs it.
#include <windows.h>
#include <commctrl.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include "GuiDriver.h"
#include "record/Ownership.h"
#include "record/JournalFolder.win.h"
#include "record/ScriptDigest.h"
#include "record/ScriptJournal.h"
#include "support/Archive.h"
#include "support/Files.h"
#include "support/Identity.h"
#include "support/Programs.h"
#include "support/Registry32.h"
#include "support/SampleAddon.h"
#include "support/Shell.h"
#include "text/PathText.h"
#include "text/Text.win.h"

using gui::App;
using gui::Box;
using namespace testsupport;
namespace ew = expected::wide;

namespace {

const std::wstring kStoreKey = ew::GameStoreKey;
const std::wstring kUninstallKey = W(expected::UninstallKey.substr(1, expected::UninstallKey.size() - 2));
const std::wstring kProductKey = W(expected::ProductKeyPath.substr(1));
const std::wstring kPublisherKey = L"SOFTWARE\\" + ew::PublisherFolder;
const std::wstring kUninstallFolder = ew::UninstallFolderName;
const std::wstring kManual = ew::ManualFileName;
const std::wstring kLink = W(expected::LinkName);
const std::wstring kSetupCaption = L"Addon " + ew::ProductFullTitle + L" - Setup";


// The relative paths of a snapshot.
std::vector<Text> Keys(const Tree& T) {
  std::vector<Text> keys;
  for (const auto& entry : T) keys.push_back(entry.first);
  return keys;
}

// The script's lines, decoded with the ANSI code page as the setup wrote it.
std::vector<std::wstring> ScriptLines(const std::wstring& Path) {
  const std::string bytes = ReadBytes(Path);
  std::wstring text(bytes.size(), L'\0');
  text.resize(MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), text.data(),
                                  static_cast<int>(text.size())));
  std::vector<std::wstring> lines;
  size_t start = 0;
  for (size_t end; (end = text.find(L"\r\n", start)) != std::wstring::npos; start = end + 2) {
    lines.push_back(text.substr(start, end - start));
  }
  EXPECT_EQ(start, text.size()) << "every line ends with CR LF";
  return lines;
}

std::wstring CommonPrograms() { return Wide(CommonProgramsFolder()); }

Tree Snapshot(const std::wstring& Folder) { return SnapshotTree(FromWide(Folder)); }

// Writes the entries as a folder tree below Folder and packs it into the
// data file at Archive with pack-addon.exe and its compiled-in password.
void PackAddon(const std::wstring& Folder, const std::vector<ArchiveEntry>& Items, const std::wstring& Archive) {
  WriteTree(FromWide(Folder), Items);
  const std::wstring packer = BuildPath(L"tools\\pack-addon\\pack-addon.exe");
  const std::wstring command =
      L"\"" + packer + L"\" \"" + Folder.substr(0, Folder.size() - 1) + L"\" \"" + Archive + L"\"";
  ASSERT_EQ(gui::RunProgram(command), 0) << Narrow(command);
}

// The main sample: the sample add-on with an empty folder added, which
// pack-addon packs as an entry of its own.
std::vector<ArchiveEntry> SampleWithEmptyFolder() {
  std::vector<ArchiveEntry> items = SampleAddon(expected::ManualFileName);
  items.push_back({"Objekte/Busse/Anhänger/", ""});
  return items;
}

class RoundTrip : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!gui::HasDisplay()) GTEST_SKIP() << "no display";
    scratch_ = std::make_unique<ScratchFolder>(u"roundtrip-e2e-");
    root_ = scratch_->Wide();
    medium_ = root_ + L"Medium\\";
    game_ = root_ + L"Spiele\\" + ew::GameFolder + L"\\";
    MakeFolder(FromWide(medium_));
    MakeFolders(FromWide(game_));
    ASSERT_TRUE(IsFolder(game_));
    // The game's own files, one of them in a folder that the add-on uses too.
    MakeFolder(FromWide(game_ + L"Objekte\\"));
    WriteBytes(game_ + L"Spiel.exe", "MZ game");
    WriteBytes(game_ + L"Objekte\\Haltestelle.sco", "[Haltestelle]\r\n");

    for (const wchar_t* program : {L"setup", L"uninstall"}) {
      const std::wstring built = ProgramUnderTest(program);
      ASSERT_TRUE(CopyFileW(built.c_str(), (medium_ + program + L".exe").c_str(), FALSE)) << Narrow(built);
    }
    WriteBytes(medium_ + L"Lizenzvertrag.rtf", "{\\rtf1\\ansi Lizenz f\\'fcr das Addon.\\par}");
    WriteBytes(medium_ + L"Readme.txt", "\xEF\xBB\xBFHinweise zum Addon\r\n");

    CleanRegistry();
    SetValue(FromWide(kStoreKey), u"InstallLocation", FromWide(game_.substr(0, game_.size() - 1)));
    group_ = CommonPrograms() + W(expected::StartMenuGroup);
    RemoveTree(FromWide(CommonPrograms() + ew::PublisherFolder));
  }

  void TearDown() override {
    app_.reset();
    if (!scratch_) return;
    CleanRegistry();
    RemoveKeyTree(kStoreKey);
    RemoveTree(FromWide(CommonPrograms() + ew::PublisherFolder));
    scratch_.reset();
  }

  static void CleanRegistry() {
    RemoveKeyTree(kUninstallKey);
    RemoveKeyTree(kPublisherKey);
  }

  App& StartProgram(const std::wstring& Path) {
    app_ = std::make_unique<App>();
    EXPECT_TRUE(app_->Start(Path)) << Narrow(Path);
    EXPECT_NE(app_->MainWindow(), nullptr);
    return *app_;
  }

  bool WaitText(const wchar_t* Control, const std::wstring& Value, DWORD TimeoutMs = 20000) {
    return app_->WaitFor([&] { return app_->Text(Control) == Value; }, TimeoutMs);
  }

  // Setup from its welcome page to the progress page.
  void WalkToProgressPage() {
    App& app = StartProgram(medium_ + L"setup.exe");
    ASSERT_TRUE(app.WaitFor([&] { return app.Caption() == kSetupCaption; }, 20000)) << Narrow(app.Caption());
    app.Sync();
    ASSERT_TRUE(app.Click(L"btWeiter"));
    ASSERT_TRUE(app.Click(L"rbAccept"));
    ASSERT_TRUE(app.Click(L"btWeiter"));
    ASSERT_TRUE(WaitText(L"laStepDisplay", L"Hinweise"));
    ASSERT_TRUE(app.Click(L"btWeiter"));
    ASSERT_TRUE(WaitText(L"laStepDisplay", L"Einstellungen"));
    EXPECT_EQ(app.Text(L"LeDestination"), game_);
    ASSERT_TRUE(app.Click(L"btWeiter"));
    ASSERT_TRUE(WaitText(L"btWeiter", L"&Starten"));
  }

  std::unique_ptr<ScratchFolder> scratch_;
  std::wstring root_, medium_, game_, group_;
  std::unique_ptr<App> app_;
};

TEST_F(RoundTrip, InstallThroughTheWizardAndRemoveThroughTheUninstaller) {
  const std::vector<ArchiveEntry> sample = SampleWithEmptyFolder();
  ASSERT_NO_FATAL_FAILURE(PackAddon(root_ + L"Addon-Quelle Brücke\\", sample, medium_ + ew::DataFileName));
  const Tree gameBefore = SnapshotTree(FromWide(game_));
  const Tree programsBefore = SnapshotTree(FromWide(CommonPrograms()));
  ASSERT_FALSE(KeyExists(kUninstallKey));
  ASSERT_FALSE(KeyExists(kPublisherKey));

  // Install.
  WalkToProgressPage();
  App& setup = *app_;
  ASSERT_TRUE(setup.Click(L"btWeiter", 60000));
  ASSERT_TRUE(WaitText(L"laSetupRslt", L"Installation erfolgreich fertig gestellt.", 60000))
      << Narrow(setup.Text(L"laSetupRslt"));
  EXPECT_EQ(setup.Text(L"btWeiter"), L"&Schließen");
  EXPECT_FALSE(setup.Enabled(L"btAbbrechen"));
  // The end page: no page to go back to; the focus is on the button that
  // closes, and Enter presses it.
  EXPECT_FALSE(setup.Enabled(L"btBack"));
  ASSERT_TRUE(setup.WaitFocus(L"btWeiter")) << Narrow(setup.FocusName());
  ASSERT_TRUE(setup.Key(VK_RETURN));
  DWORD setupCode = 99;
  ASSERT_TRUE(setup.WaitExit(20000, &setupCode));
  EXPECT_EQ(setupCode, 0u) << "the wizard's exit code";

  // What the installation put down.
  const std::wstring uninstallFolder = game_ + kUninstallFolder;
  for (const ArchiveEntry& item : sample) {
    std::wstring path = game_ + Wide(TextFromUtf8(item.Name));
    for (wchar_t& c : path) {
      if (c == L'/') c = L'\\';
    }
    SCOPED_TRACE(item.Name);
    if (path.back() == L'\\') {
      EXPECT_TRUE(IsFolder(path)) << "empty folders are installed too";
    } else {
      EXPECT_EQ(ReadBytes(path), item.Data);
    }
  }
  EXPECT_EQ(ReadBytes(uninstallFolder + L"uninstall.exe"), ReadBytes(medium_ + L"uninstall.exe"));
  EXPECT_EQ(Wide(ShortcutTarget(FromWide(group_ + kLink))), game_ + kManual);

  const std::vector<std::wstring> script = ScriptLines(uninstallFolder + L"uninstall.dat");
  ASSERT_GE(script.size(), 3u);
  EXPECT_EQ(script[0].rfind(L"Program=" + ew::ProductTitle + L" [Version=" + ew::FileVersion + L",  Windows=", 0), 0u)
      << Narrow(script[0]);
  EXPECT_EQ(script[0].back(), L']');
  const std::wstring key = L"\\" + kUninstallKey + L"\\";
  const std::wstring programs = CommonPrograms();
  const std::vector<std::wstring> expected = {
      script[0],
      L"Quelle=" + medium_ + L"setup.exe",
      L"Destination=" + uninstallFolder,
      L"rmDir;" + uninstallFolder,
      L"Delete;" + game_ + kManual,
      L"Delete;" + game_ + L"Liesmich.txt",
      L"Delete;" + game_ + L"Objekte\\",
      L"rmDir;" + game_ + L"Objekte\\Busse\\",
      L"Delete;" + game_ + L"Objekte\\Busse\\",
      L"rmDir;" + game_ + L"Objekte\\Busse\\Anhänger\\",
      L"Delete;" + game_ + L"Objekte\\Busse\\Anhänger\\",
      L"Delete;" + game_ + L"Objekte\\Busse\\Gelenkbus.sco",
      L"Delete;" + game_ + L"Objekte\\Haltestellenschild.sco",
      L"rmDir;" + game_ + L"Straßen\\",
      L"Delete;" + game_ + L"Straßen\\",
      L"rmDir;" + game_ + L"Straßen\\Brücken\\",
      L"Delete;" + game_ + L"Straßen\\Brücken\\",
      L"Delete;" + game_ + L"Straßen\\Brücken\\Brücke über die Aue.txt",
      L"Delete;" + game_ + L"Straßen\\Fahrplan Linie 7.txt",
      L"RenDel;" + uninstallFolder + L"uninstall.exe",
      L"DelRegValue;" + key + L"DisplayName",
      L"DelRegValue;" + key + L"UninstallString",
      L"DelRegValue;" + key + L"Publisher",
      L"DelRegValue;" + key + L"QuietUninstallString",
      L"DelRegValue;" + key + L"DisplayVersion",
      L"DelRegValue;" + key + L"DisplayIcon",
      L"DelRegValue;" + key + L"InstallLocation",
      L"DelRegValue;" + key + L"GameFolderFinalPath",
      L"DelRegValue;" + key + L"InstallDate",
      L"DelRegValue;" + key + L"EstimatedSize",
      L"DelRegValue;" + key + L"NoModify",
      L"DelRegValue;" + key + L"NoRepair",
      L"DelRegValue;" + key + L"ScriptDigest",
      L"DelRegKey;" + key,
      L"rmDir;" + programs + ew::PublisherFolder + L"\\",
      L"rmDir;" + group_,
      L"Delete;" + group_ + kLink,
      L"DelRegValue;" + ew::ProductRegistryKey + L"InstallPath",
      L"DelRegKey;" + ew::ProductRegistryKey,
      L"DelRegKey;" + ew::ProductKeyPath + L"\\",
      // The publisher's key did not exist before: it goes too, once empty.
      L"DelRegKey;" + ew::VendorKeyPath + L"\\",
  };
  // Beside the records, what each file of the add-on holds.
  std::vector<std::wstring> records;
  std::map<std::wstring, std::wstring> contents;
  for (const std::wstring& line : script) {
    if (const std::optional<ContentLine> content = ParseContentRecord(FromWide(line)))
      contents[W(content->Path)] = line;
    else
      records.push_back(line);
  }
  EXPECT_EQ(records, expected);
  size_t files = 0;
  for (const std::wstring& line : expected) {
    if (line.rfind(L"Delete;", 0) != 0 || line.back() == L'\\' || line.find(kLink) != std::wstring::npos) continue;
    const std::wstring path = line.substr(7);
    const std::optional<Fingerprint> now = FingerprintOfFile(FromWide(path));
    ASSERT_TRUE(now) << Narrow(path);
    EXPECT_EQ(contents[path], W(ContentRecord(FromWide(path), *now))) << Narrow(path);
    ++files;
  }
  EXPECT_EQ(contents.size(), files);

  EXPECT_EQ(ReadValue(kUninstallKey, L"DisplayName"), ew::ProductTitle);
  const std::wstring uninstallString = ReadValue(kUninstallKey, L"UninstallString");
  EXPECT_EQ(uninstallString, L"\"" + uninstallFolder + L"uninstall.exe\"");
  EXPECT_EQ(ReadValue(kUninstallKey, L"Publisher"), ew::PublisherText);
  EXPECT_EQ(ReadValue(kUninstallKey, L"QuietUninstallString"), uninstallString + L" /SILENT /SUPPRESSMSGBOXES");
  EXPECT_EQ(ReadValue(kProductKey, L"InstallPath"), game_);

  // Remove, starting the program that the uninstall entry names.
  ASSERT_GE(uninstallString.size(), 2u);
  App& uninstall = StartProgram(uninstallString.substr(1, uninstallString.size() - 2));
  ASSERT_TRUE(uninstall.WaitFor([&] { return uninstall.Caption().rfind(L"Uninstaller - Addon \"", 0) == 0; }));
  // The header's title part names the add-on; the welcome page says what
  // goes and where.
  const std::wstring header = script[0].substr(std::wstring(L"Program=").size());
  const std::wstring productCaption = header.substr(0, header.find(L" ["));
  EXPECT_EQ(productCaption, ew::ProductTitle);
  EXPECT_EQ(uninstall.Caption(), L"Uninstaller - Addon \"" + productCaption + L"\"");
  EXPECT_EQ(uninstall.Text(L"StaticText2"), L"Deinstallieren vom Addon \"" + productCaption +
                                                L"\"\r\n\r\nEntfernt werden seine Dateien im Ordner\r\n" +
                                                game_.substr(0, game_.size() - 1) +
                                                L"\r\nsowie seine Eintr\u00E4ge im Startmen\u00FC und in der Registrierung.");
  EXPECT_EQ(uninstall.Text(L"Label2"), L"Willkommen");
  EXPECT_FALSE(uninstall.Enabled(L"btBack"));
  EXPECT_TRUE(uninstall.Visible(L"StaticText2"));
  ASSERT_TRUE(uninstall.Click(L"btWeiter"));
  ASSERT_TRUE(WaitText(L"Label2", L"Fortschritt"));
  EXPECT_EQ(uninstall.Text(L"btWeiter"), L"&Fertigstellen");
  EXPECT_TRUE(uninstall.Enabled(L"btBack"));
  // Back to the welcome page and on again: still no run.
  ASSERT_TRUE(uninstall.Click(L"btBack"));
  ASSERT_TRUE(WaitText(L"Label2", L"Willkommen"));
  ASSERT_TRUE(uninstall.Click(L"btWeiter"));
  ASSERT_TRUE(WaitText(L"btWeiter", L"&Fertigstellen"));
  EXPECT_NE(ReadBytes(game_ + kManual), "<missing>");

  ASSERT_TRUE(uninstall.Click(L"btWeiter", 60000));
  ASSERT_TRUE(WaitText(L"laStep3", L"Deinstallation von \"" + ew::ProductFullTitle + L"\" erfolgreich", 60000))
      << Narrow(uninstall.Text(L"laStep3"));
  EXPECT_EQ(uninstall.Text(L"btWeiter"), L"&Schließen");
  EXPECT_FALSE(uninstall.Enabled(L"btAbbrechen"));
  ASSERT_TRUE(uninstall.Click(L"btWeiter"));
  DWORD uninstallCode = 99;
  ASSERT_TRUE(uninstall.WaitExit(20000, &uninstallCode));
  EXPECT_EQ(uninstallCode, 0u);

  // The machine as before, now that every process of the uninstaller has
  // ended: the uninstaller took itself, its script and its folder away, and
  // the publisher's key that the installation made.
  EXPECT_EQ(Keys(SnapshotTree(FromWide(game_))), Keys(gameBefore));
  EXPECT_EQ(SnapshotTree(FromWide(game_)), gameBefore);
  EXPECT_EQ(Keys(SnapshotTree(FromWide(CommonPrograms()))), Keys(programsBefore));
  EXPECT_FALSE(KeyExists(kUninstallKey));
  EXPECT_FALSE(KeyExists(kProductKey));
  EXPECT_FALSE(KeyExists(kPublisherKey));
}

TEST_F(RoundTrip, CancelDuringTheEntriesTakesTheRunBack) {
  // Enough entries that the run is still busy when the cancel arrives.
  constexpr int kParts = 300;
  std::vector<ArchiveEntry> items;
  for (int i = 0; i < kParts; ++i) {
    char name[40];
    std::snprintf(name, sizeof name, "Teile/Teil%03d.bin", i);
    items.push_back({name, std::string(20000, static_cast<char>('a' + i % 26))});
  }
  ASSERT_NO_FATAL_FAILURE(PackAddon(root_ + L"Teile-Quelle\\", items, medium_ + ew::DataFileName));
  const Tree gameBefore = Snapshot(game_);
  const Tree programsBefore = Snapshot(CommonPrograms());
  WalkToProgressPage();
  App& setup = *app_;

  PostMessageW(setup.Find(L"btWeiter"), BM_CLICK, 0, 0);
  HWND progress = setup.Find(L"pgFortschritt");
  ASSERT_TRUE(setup.WaitFor([&] { return SendMessageW(progress, PBM_GETPOS, 0, 0) >= 2; }, 30000));
  PostMessageW(setup.Find(L"btAbbrechen"), BM_CLICK, 0, 0);
  const Box question = setup.WaitBox(20000);
  ASSERT_TRUE(question);
  EXPECT_EQ(question.Message, L"Sind Sie sicher dass Sie das Setup abbrechen wollen ?");
  ASSERT_TRUE(setup.Answer(question, IDYES));

  // The run stops after the entry in progress, takes back what it did and
  // says so; the program ends once the box is answered.
  const Box undone = setup.WaitBox(60000);
  ASSERT_TRUE(undone);
  EXPECT_EQ(undone.Message, L"Die Installation wurde abgebrochen.\n\nAlle \u00C4nderungen der Installation wurden "
                            L"r\u00FCckg\u00E4ngig gemacht.");
  EXPECT_EQ(setup.Text(L"laSetupRslt"), L"Fehler w\u00E4hrend der Installation.");
  ASSERT_TRUE(setup.Answer(undone, IDOK));
  DWORD code = 99;
  ASSERT_TRUE(setup.WaitExit(60000, &code)) << "the program ends once the run has returned";
  EXPECT_EQ(code, 5u) << "cancelled during the run and taken back";

  EXPECT_EQ(Keys(Snapshot(game_)), Keys(gameBefore));
  EXPECT_EQ(Snapshot(game_), gameBefore);
  EXPECT_EQ(Snapshot(CommonPrograms()), programsBefore);
  EXPECT_FALSE(KeyExists(kUninstallKey));
  EXPECT_FALSE(KeyExists(kProductKey));
}

TEST_F(RoundTrip, UninstallerWithoutScriptAsksBeforeDoingAnything) {
  const std::wstring folder = root_ + L"Nur Uninstaller\\";
  MakeFolder(FromWide(folder));
  ASSERT_TRUE(CopyFileW((medium_ + L"uninstall.exe").c_str(), (folder + L"uninstall.exe").c_str(), FALSE));

  for (const int answer : {IDNO, IDYES}) {
    SCOPED_TRACE(answer == IDYES ? "Ja" : "Nein");
    App& app = StartProgram(folder + L"uninstall.exe");
    ASSERT_TRUE(app.WaitFor([&] { return !app.Caption().empty(); }));
    // No script: the product's own title names the add-on.
    EXPECT_EQ(app.Caption(), L"Uninstaller - Addon \"" + ew::ProductFullTitle + L"\"");
    ASSERT_TRUE(app.Click(L"btWeiter"));
    ASSERT_TRUE(WaitText(L"btWeiter", L"&Fertigstellen"));
    PostMessageW(app.Find(L"btWeiter"), BM_CLICK, 0, 0);
    const Box question = app.WaitBox(20000);
    ASSERT_TRUE(question);
    EXPECT_EQ(question.Message, L"Uninstall-Script Datei nicht vorhanden!\n\rUninstall fortsetzen?");
    ASSERT_TRUE(app.Answer(question, answer));
    if (answer == IDNO) {
      DWORD code = 99;
      EXPECT_TRUE(app.WaitExit(20000, &code));
      EXPECT_EQ(code, 2u) << "nothing changed";
    } else {
      // Nothing names the add-on's files without the script: no success.
      ASSERT_TRUE(WaitText(L"btWeiter", L"&Schließen", 60000));
      const std::wstring result = app.Text(L"laStep3");
      EXPECT_EQ(result.rfind(L"Fehler bei der Deinstallation", 0), 0u) << Narrow(result);
      EXPECT_NE(result.find(L"Die Datei uninstall.dat fehlt"), std::wstring::npos) << Narrow(result);
      ASSERT_TRUE(app.Click(L"btWeiter"));
      DWORD code = 99;
      EXPECT_TRUE(app.WaitExit(20000, &code));
      EXPECT_EQ(code, 4u);
    }
  }
}

}  // namespace

namespace {

TEST_F(RoundTrip, UninstallerNamesTheAddonFromTheScriptsFirstLine) {
  struct Case {
    const char* FirstLines;       // the script file's bytes (code page 1252)
    const wchar_t* Caption;       // between the quotes of the window caption
    const wchar_t* WelcomeName;   // between the quotes on the welcome page
  };
  const Case cases[] = {
      // The title part: after the first "=", up to the details in brackets.
      {"Program=Addon Muster [Version=1.3,  Windows=Windows NT basierend ???]\r\n", L"Addon Muster", L"Addon Muster"},
      {"Program=A=B\r\n", L"A=B", L"A=B"},
      // No "=": the whole line.
      {"Addon ohne Kopf\r\nDelete;C:\\nichts\r\n", L"Addon ohne Kopf", L"Addon ohne Kopf"},
      // Every ampersand is doubled for the welcome page, so each shows.
      {"Program=Bus & Bahn && Tram\r\n", L"Bus & Bahn && Tram", L"Bus && Bahn &&&& Tram"},
      // An empty script names the product itself.
      {"", ew::ProductFullTitle.c_str(), ew::ProductFullTitle.c_str()},
  };
  const std::wstring folder = root_ + L"Uninstaller mit Skript\\";
  MakeFolder(FromWide(folder));
  ASSERT_TRUE(CopyFileW((medium_ + L"uninstall.exe").c_str(), (folder + L"uninstall.exe").c_str(), FALSE));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.FirstLines);
    WriteBytes(folder + L"uninstall.dat", c.FirstLines);
    App& app = StartProgram(folder + L"uninstall.exe");
    ASSERT_TRUE(app.WaitFor([&] { return !app.Caption().empty(); }));
    EXPECT_EQ(app.Caption(), L"Uninstaller - Addon \"" + std::wstring(c.Caption) + L"\"");
    const std::wstring welcome = app.Text(L"StaticText2");
    EXPECT_EQ(welcome.rfind(L"Deinstallieren vom Addon \"" + std::wstring(c.WelcomeName) + L"\"\r\n", 0), 0u)
        << Narrow(welcome);
    EXPECT_NE(welcome.find(L"\r\n" + root_.substr(0, root_.size() - 1) + L"\r\n"), std::wstring::npos) << Narrow(welcome);
    // Back does nothing on the welcome page; nothing was replayed.
    EXPECT_FALSE(app.Click(L"btBack"));
    EXPECT_EQ(app.Text(L"Label2"), L"Willkommen");
    ASSERT_TRUE(app.Click(L"btAbbrechen"));
    EXPECT_TRUE(app.WaitExit(20000));
    EXPECT_EQ(ReadBytes(folder + L"uninstall.dat"), c.FirstLines);
  }
}

}  // namespace

namespace {

// The uninstaller by keyboard alone: Enter goes forward and starts the
// replay, the mnemonic of "&Zurück" goes back, Tab reaches every enabled
// control, and after the run the focus is on "&Schließen" with back and
// cancel disabled; Escape then does nothing and Enter ends the program.
TEST_F(RoundTrip, UninstallerByKeyboardAlone) {
  const std::wstring folder = root_ + L"Tastatur\\";
  MakeFolder(FromWide(folder));
  ASSERT_TRUE(CopyFileW((medium_ + L"uninstall.exe").c_str(), (folder + L"uninstall.exe").c_str(), FALSE));
  const std::string inside = TextToUtf8(FromWide(folder));
  const std::string script = "\xEF\xBB\xBFProgram=Addon Tastatur [Version=1.0,  Windows=Windows NT basierend ???]\r\n"
                             "Delete;" + inside + "fehlt.txt\r\n";
  WriteBytes(folder + L"uninstall.dat", script);
  SetValue(FromWide(kUninstallKey), u"ScriptDigest", Sha256Hex(script));
  using Names = std::vector<std::wstring>;

  App& app = StartProgram(folder + L"uninstall.exe");
  ASSERT_TRUE(app.WaitFor([&] { return app.Caption() == L"Uninstaller - Addon \"Addon Tastatur\""; }));
  ASSERT_TRUE(app.WaitFocus(L"btWeiter"));
  EXPECT_EQ(app.TabWalk(2), (Names{L"btAbbrechen", L"btWeiter"}));
  ASSERT_TRUE(app.Key(VK_RETURN));
  ASSERT_TRUE(WaitText(L"Label2", L"Fortschritt"));
  ASSERT_TRUE(app.WaitFocus(L"btWeiter"));
  EXPECT_EQ(app.TabWalk(4), (Names{L"btAbbrechen", L"leFortschritt", L"btBack", L"btWeiter"}));
  ASSERT_TRUE(app.Key('Z', true));
  ASSERT_TRUE(WaitText(L"Label2", L"Willkommen"));
  ASSERT_TRUE(app.WaitFocus(L"btWeiter")) << Narrow(app.FocusName());
  ASSERT_TRUE(app.Key(VK_RETURN));
  ASSERT_TRUE(WaitText(L"btWeiter", L"&Fertigstellen"));
  ASSERT_TRUE(app.Key(VK_RETURN));
  ASSERT_TRUE(WaitText(L"btWeiter", L"&Schließen", 60000)) << Narrow(app.Text(L"laStep3"));
  EXPECT_EQ(app.Text(L"laStep3"), L"Deinstallation von \"" + ew::ProductFullTitle + L"\" erfolgreich");
  ASSERT_TRUE(app.WaitFocus(L"btWeiter"));
  EXPECT_FALSE(app.Enabled(L"btBack"));
  EXPECT_FALSE(app.Enabled(L"btAbbrechen"));
  ASSERT_TRUE(app.Key(VK_ESCAPE));
  app.Sync();
  EXPECT_TRUE(app.Running());
  ASSERT_TRUE(app.WaitFocus(L"btWeiter"));
  ASSERT_TRUE(app.Key(VK_RETURN));
  DWORD code = 99;
  EXPECT_TRUE(app.WaitExit(20000, &code));
  EXPECT_EQ(code, 0u);
}

TEST_F(RoundTrip, UninstallerKeepsTheProgressPageWhileTheReplayRuns) {
  const std::wstring folder = root_ + L"Langes Skript\\";
  MakeFolder(FromWide(folder));
  ASSERT_TRUE(CopyFileW((medium_ + L"uninstall.exe").c_str(), (folder + L"uninstall.exe").c_str(), FALSE));
  // Many records of files that are not there: a replay that takes a while.
  // They lie inside the game folder; the uninstall entry holds the script's
  // digest, as the setup stores it.
  std::string script = "\xEF\xBB\xBFProgram=Langes Addon\r\n";
  const std::string inside = TextToUtf8(FromWide(folder));
  for (int i = 0; i < 20000; ++i) script += "Delete;" + inside + "Datei" + std::to_string(i) + ".txt\r\n";
  WriteBytes(folder + L"uninstall.dat", script);
  SetValue(FromWide(kUninstallKey), u"ScriptDigest", Sha256Hex(script));

  App& app = StartProgram(folder + L"uninstall.exe");
  ASSERT_TRUE(app.WaitFor([&] { return !app.Text(L"StaticText2").empty(); }));
  ASSERT_TRUE(app.Click(L"btWeiter"));
  ASSERT_TRUE(WaitText(L"btWeiter", L"&Fertigstellen"));
  PostMessageW(app.Find(L"btWeiter"), BM_CLICK, 0, 0);
  HWND progress = app.Find(L"pgFortschritt");
  ASSERT_TRUE(app.WaitFor([&] { return SendMessageW(progress, PBM_GETPOS, 0, 0) >= 1; }, 30000));
  const bool stillRunning = app.Text(L"laStep3").empty();
  if (stillRunning) {
    // Neither a way back nor a second start while the records are replayed.
    EXPECT_FALSE(IsWindowEnabled(app.Find(L"btBack")));
    EXPECT_FALSE(IsWindowEnabled(app.Find(L"btWeiter")));
    PostMessageW(app.Find(L"btBack"), BM_CLICK, 0, 0);
    PostMessageW(app.Find(L"btWeiter"), BM_CLICK, 0, 0);
  }
  ASSERT_TRUE(WaitText(L"laStep3", L"Deinstallation von \"" + ew::ProductFullTitle + L"\" erfolgreich",
                       Patience(60000)));
  EXPECT_TRUE(stillRunning) << "the replay ended before the clicks could be tried";
  EXPECT_EQ(app.Text(L"Label2"), L"Fortschritt");
  EXPECT_TRUE(app.Visible(L"laStep3"));
  EXPECT_EQ(app.Text(L"btWeiter"), L"&Schließen");
  // After the run there is no page to go back to.
  EXPECT_FALSE(app.Click(L"btBack"));
  EXPECT_EQ(app.Text(L"Label2"), L"Fortschritt");
  ASSERT_TRUE(app.Click(L"btWeiter"));
  EXPECT_TRUE(app.WaitExit(20000));
}

}  // namespace

// ---------------------------------------------------------------------------
// Nothing lost: the user's files survive every way a run can end.

namespace {

// A file of the game that the add-on replaces, and many parts, so that a run
// is still busy when the test steps in.
std::vector<ArchiveEntry> AddonOverGameFile(int Parts) {
  std::vector<ArchiveEntry> items = {{"Objekte/Haltestelle.sco", "[Haltestelle]\r\nvom Addon\r\n"}};
  for (int i = 0; i < Parts; ++i) {
    char name[40];
    std::snprintf(name, sizeof name, "Teile/Teil%03d.bin", i);
    items.push_back({name, std::string(20000, static_cast<char>('a' + i % 26))});
  }
  return items;
}

const wchar_t kUndoneNote[] = L"\n\nAlle \u00C4nderungen der Installation wurden r\u00FCckg\u00E4ngig gemacht.";

}  // namespace

TEST_F(RoundTrip, OverwrittenGameFileSurvivesTwoInstallationsAndComesBackOnUninstall) {
  ASSERT_NO_FATAL_FAILURE(PackAddon(root_ + L"Quelle\\", AddonOverGameFile(3), medium_ + ew::DataFileName));
  const Tree gameBefore = Snapshot(game_);
  const Tree programsBefore = Snapshot(CommonPrograms());

  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    WalkToProgressPage();
    App& setup = *app_;
    ASSERT_TRUE(setup.Click(L"btWeiter", 60000));
    ASSERT_TRUE(WaitText(L"laSetupRslt", L"Installation erfolgreich fertig gestellt.", 60000));
    ASSERT_TRUE(setup.Click(L"btWeiter"));
    ASSERT_TRUE(setup.WaitExit(20000));
    EXPECT_EQ(ReadBytes(game_ + L"Objekte\\Haltestelle.sco"), "[Haltestelle]\r\nvom Addon\r\n");
    // The game's own file waits in the uninstall folder; the second run does
    // not save the add-on's copy over it.
    EXPECT_EQ(ReadBytes(game_ + kUninstallFolder + L"Objekte\\Haltestelle.sco"), "[Haltestelle]\r\n");
  }

  const std::wstring uninstallString = ReadValue(kUninstallKey, L"UninstallString");
  ASSERT_GE(uninstallString.size(), 2u);
  App& uninstall = StartProgram(uninstallString.substr(1, uninstallString.size() - 2));
  ASSERT_TRUE(uninstall.Click(L"btWeiter"));
  ASSERT_TRUE(WaitText(L"btWeiter", L"&Fertigstellen"));
  ASSERT_TRUE(uninstall.Click(L"btWeiter", 60000));
  ASSERT_TRUE(WaitText(L"btWeiter", L"&Schließen", 60000));
  ASSERT_TRUE(uninstall.Click(L"btWeiter"));
  ASSERT_TRUE(uninstall.WaitExit(20000));

  // The game as before, the uninstall folder gone with the uninstaller; the
  // publisher's key that the first installation made is gone too, although
  // the second one's records came after its record.
  EXPECT_EQ(Snapshot(game_), gameBefore);
  EXPECT_EQ(Snapshot(CommonPrograms()), programsBefore);
  EXPECT_FALSE(KeyExists(kUninstallKey));
  EXPECT_FALSE(KeyExists(kProductKey));
  EXPECT_FALSE(KeyExists(kPublisherKey));
}

TEST_F(RoundTrip, FailureEndingTakesTheRunBackAndClosesWithoutAQuestion) {
  // A damaged entry after the first few: bytes flipped inside its data
  // (random bytes, so they are stored as they are and the flip lands in them).
  std::vector<ArchiveEntry> items = AddonOverGameFile(4);
  std::string noise(50000, '\0');
  unsigned seed = 12345;
  for (char& c : noise) c = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 24);
  items.push_back({"Teile/Zufall.bin", noise});
  ASSERT_NO_FATAL_FAILURE(PackAddon(root_ + L"Quelle\\", items, medium_ + ew::DataFileName));
  {
    std::string bytes = ReadBytes(medium_ + ew::DataFileName);
    const size_t first = bytes.find("Teile/Zufall.bin");
    ASSERT_NE(first, std::string::npos);
    ASSERT_NE(first, bytes.rfind("Teile/Zufall.bin")) << "the local header comes before the directory";
    for (size_t i = first + 20000; i < first + 20008; ++i) bytes[i] ^= 0x5A;
    WriteBytes(medium_ + ew::DataFileName, bytes);
  }
  const Tree gameBefore = Snapshot(game_);
  const Tree programsBefore = Snapshot(CommonPrograms());
  WalkToProgressPage();
  App& setup = *app_;

  PostMessageW(setup.Find(L"btWeiter"), BM_CLICK, 0, 0);
  const Box failure = setup.WaitBox(60000);
  ASSERT_TRUE(failure);
  const std::wstring message = failure.Message;
  ASSERT_GT(message.size(), std::wstring(kUndoneNote).size());
  EXPECT_EQ(message.substr(message.size() - std::wstring(kUndoneNote).size()), kUndoneNote) << Narrow(message);
  EXPECT_EQ(message.find(L"Alle"), message.find(kUndoneNote) + 2) << "the reason comes first";
  ASSERT_TRUE(setup.Answer(failure, IDOK));
  ASSERT_TRUE(WaitText(L"laSetupRslt", L"Fehler w\u00E4hrend der Installation."));
  EXPECT_EQ(setup.Text(L"btWeiter"), L"&Starten");
  EXPECT_TRUE(setup.Enabled(L"btWeiter"));

  // After the failure the forward button closes at once, without asking.
  PostMessageW(setup.Find(L"btWeiter"), BM_CLICK, 0, 0);
  ASSERT_TRUE(setup.WaitExit(20000));
  EXPECT_EQ(Snapshot(game_), gameBefore);
  EXPECT_EQ(Snapshot(CommonPrograms()), programsBefore);
  EXPECT_FALSE(KeyExists(kUninstallKey));
  EXPECT_FALSE(KeyExists(kProductKey));
}

TEST_F(RoundTrip, NoToTheCancelQuestionAndATitleBarCloseLetTheRunFinish) {
  ASSERT_NO_FATAL_FAILURE(PackAddon(root_ + L"Quelle\\", AddonOverGameFile(300), medium_ + ew::DataFileName));
  WalkToProgressPage();
  App& setup = *app_;
  HWND progress = setup.Find(L"pgFortschritt");

  PostMessageW(setup.Find(L"btWeiter"), BM_CLICK, 0, 0);
  ASSERT_TRUE(setup.WaitFor([&] { return SendMessageW(progress, PBM_GETPOS, 0, 0) >= 2; }, 30000));
  PostMessageW(setup.Find(L"btAbbrechen"), BM_CLICK, 0, 0);
  Box question = setup.WaitBox(20000);
  ASSERT_TRUE(question);
  ASSERT_TRUE(setup.Answer(question, IDNO));
  const LRESULT afterNo = SendMessageW(progress, PBM_GETPOS, 0, 0);
  ASSERT_TRUE(setup.WaitFor([&] { return SendMessageW(progress, PBM_GETPOS, 0, 0) > afterNo; }, 30000))
      << "the run goes on after \"&Nein\"";

  // The title bar's close button: the question again; "&Ja" ends the
  // program once the run has gone to its end.
  setup.CloseWindow();
  question = setup.WaitBox(20000);
  ASSERT_TRUE(question);
  EXPECT_EQ(question.Message, L"Sind Sie sicher dass Sie das Setup abbrechen wollen ?");
  ASSERT_TRUE(setup.Answer(question, IDYES));
  ASSERT_TRUE(setup.WaitExit(120000));
  EXPECT_EQ(setup.CurrentBox().Wnd, nullptr);
  EXPECT_EQ(ReadBytes(game_ + L"Teile\\Teil299.bin").size(), 20000u);
  EXPECT_NE(ReadBytes(game_ + kUninstallFolder + L"uninstall.dat"), "<missing>");
  EXPECT_EQ(ReadValue(kProductKey, L"InstallPath"), game_);
}

TEST_F(RoundTrip, KilledSetupIsTakenBackAtItsNextStart) {
  ASSERT_NO_FATAL_FAILURE(PackAddon(root_ + L"Quelle\\", AddonOverGameFile(300), medium_ + ew::DataFileName));
  const Tree gameBefore = Snapshot(game_);
  const Tree programsBefore = Snapshot(CommonPrograms());
  WalkToProgressPage();
  HWND progress = app_->Find(L"pgFortschritt");
  PostMessageW(app_->Find(L"btWeiter"), BM_CLICK, 0, 0);
  ASSERT_TRUE(app_->WaitFor([&] { return SendMessageW(progress, PBM_GETPOS, 0, 0) >= 5; }, 30000));
  app_.reset();  // the task manager ends the process in the middle of the entries
  ASSERT_EQ(ReadBytes(game_ + L"Objekte\\Haltestelle.sco"), "[Haltestelle]\r\nvom Addon\r\n");
  ASSERT_NE(ReadBytes(game_ + L"Teile\\Teil000.bin"), "<missing>");
  // The killed run's journal lies in the journal folder, none in the
  // user's temporary folder.
  const Text journal = ScriptJournal::PathFor(expected::UninstallFolderName);
  EXPECT_EQ(FolderPart(journal), JournalFolderPath());
  ASSERT_TRUE(IsFile(journal));
  EXPECT_TRUE(KeyExists(ScriptJournal::KeyPathFor(journal)));
  EXPECT_FALSE(IsFile(ScriptJournal::EarlierPathFor(expected::UninstallFolderName)));

  // The next start takes the run back before its welcome page and says so.
  app_ = std::make_unique<App>();
  ASSERT_TRUE(app_->Start(medium_ + L"setup.exe"));
  const Box told = app_->WaitBox(30000);
  ASSERT_TRUE(told);
  EXPECT_EQ(told.Message, L"Eine unterbrochene Installation von \"" + ew::ProductFullTitle +
                              L"\" wurde gefunden und r\u00FCckg\u00E4ngig gemacht.");
  EXPECT_EQ(told.Buttons.size(), 1u);
  EXPECT_EQ(Snapshot(game_), gameBefore) << "taken back before the wizard begins";
  EXPECT_FALSE(IsFile(journal));
  EXPECT_FALSE(KeyExists(ScriptJournal::KeyPathFor(journal)));
  ASSERT_TRUE(app_->Answer(told, IDOK));
  ASSERT_TRUE(WaitText(L"laStepDisplay", L"Willkommen"));
  app_->CloseWindow();
  const Box question = app_->WaitBox();
  ASSERT_TRUE(question);
  ASSERT_TRUE(app_->Answer(question, IDYES));
  ASSERT_TRUE(app_->WaitExit(20000));

  EXPECT_EQ(Snapshot(game_), gameBefore);
  EXPECT_EQ(Snapshot(CommonPrograms()), programsBefore);
  EXPECT_FALSE(KeyExists(kUninstallKey));
  EXPECT_FALSE(KeyExists(kProductKey));
}

// An entry named after a Windows device (Objekte/NUL.sco): refused before
// anything is made for it; the message names it, the run ends with its
// failure and takes back the entry before it.
TEST_F(RoundTrip, DeviceNameEntryEndsTheInstallationWithItsFailure) {
  ASSERT_TRUE(WriteArchive(FromWide(medium_ + ew::DataFileName),
                           {{"Liesmich.txt", "vorher"}, {"Objekte/NUL.sco", "Ger\xC3\xA4t"}, {"danach.txt", "x"}}));
  const Tree gameBefore = Snapshot(game_);
  WalkToProgressPage();
  App& app = *app_;

  ASSERT_TRUE(app.Click(L"btWeiter", 60000));
  const Box box = app.WaitBox(20000);
  ASSERT_TRUE(box);
  EXPECT_EQ(box.Title, L"Fehler");
  EXPECT_NE(box.Message.find(L"Objekte\\NUL.sco"), std::wstring::npos) << Narrow(box.Message);
  EXPECT_NE(box.Message.find(L"\"NUL.sco\" ist ein Ger\u00E4tename von Windows"), std::wstring::npos)
      << Narrow(box.Message);
  EXPECT_NE(box.Message.find(L"r\u00FCckg\u00E4ngig gemacht"), std::wstring::npos) << Narrow(box.Message);
  ASSERT_TRUE(app.Answer(box, IDOK));
  ASSERT_TRUE(WaitText(L"laSetupRslt", L"Fehler w\u00E4hrend der Installation.", 60000))
      << Narrow(app.Text(L"laSetupRslt"));

  EXPECT_EQ(Snapshot(game_), gameBefore);
  EXPECT_FALSE(IsFile(game_ + L"Liesmich.txt"));
  EXPECT_FALSE(KeyExists(kUninstallKey));
}

namespace {

// The game is still running and holds its file open without sharing (this
// test process stands for it): the wizard names the file and offers
// "Wiederholen" and "Abbrechen"; the game lets go after the first box, and
// "Wiederholen" lets the installation finish. The uninstaller asks the same
// way; given up there, the file is left to the next start of Windows and
// the end page says so.
TEST_F(RoundTrip, AFileHeldByTheGameIsAskedAboutAndRetried) {
  ASSERT_NO_FATAL_FAILURE(PackAddon(root_ + L"Quelle\\", AddonOverGameFile(2), medium_ + ew::DataFileName));
  const std::wstring held = game_ + L"Objekte\\Haltestelle.sco";
  HANDLE game = CreateFileW(held.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(game, INVALID_HANDLE_VALUE);

  WalkToProgressPage();
  App& setup = *app_;
  ASSERT_TRUE(setup.Click(L"btWeiter"));
  Box box = setup.WaitBox(60000);
  ASSERT_TRUE(box);
  EXPECT_EQ(box.Title, L"Warnung");
  EXPECT_NE(box.Message.find(held), std::wstring::npos) << Narrow(box.Message);
  EXPECT_NE(box.Message.find(L"wird von einem anderen Programm verwendet"), std::wstring::npos);
  EXPECT_EQ(box.Buttons, (std::map<int, std::wstring>{{IDRETRY, L"&Wiederholen"}, {IDCANCEL, L"&Abbrechen"}}));
  CloseHandle(game);
  ASSERT_TRUE(setup.Answer(box, IDRETRY));
  ASSERT_TRUE(WaitText(L"laSetupRslt", L"Installation erfolgreich fertig gestellt.", 60000))
      << Narrow(setup.Text(L"laSetupRslt"));
  EXPECT_EQ(ReadBytes(held), "[Haltestelle]\r\nvom Addon\r\n");
  ASSERT_TRUE(setup.Click(L"btWeiter"));
  ASSERT_TRUE(setup.WaitExit(20000));

  // The uninstaller: an add-on file held, the user gives up on it.
  const std::wstring addonFile = game_ + L"Teile\\Teil000.bin";
  HANDLE viewer = CreateFileW(addonFile.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(viewer, INVALID_HANDLE_VALUE);
  const std::wstring uninstallString = ReadValue(kUninstallKey, L"UninstallString");
  ASSERT_GE(uninstallString.size(), 2u);
  App& uninstall = StartProgram(uninstallString.substr(1, uninstallString.size() - 2));
  ASSERT_TRUE(uninstall.Click(L"btWeiter"));
  ASSERT_TRUE(WaitText(L"btWeiter", L"&Fertigstellen"));
  ASSERT_TRUE(uninstall.Click(L"btWeiter"));
  Box asked = uninstall.WaitBox(60000);
  ASSERT_TRUE(asked);
  EXPECT_NE(asked.Message.find(addonFile), std::wstring::npos) << Narrow(asked.Message);
  EXPECT_NE(asked.Message.find(L"beim nächsten Neustart"), std::wstring::npos);
  ASSERT_TRUE(uninstall.Answer(asked, IDCANCEL));
  ASSERT_TRUE(WaitText(L"btWeiter", L"&Schließen", 60000));
  EXPECT_NE(uninstall.Text(L"laStep3").find(L"beim nächsten Neustart von Windows entfernt"), std::wstring::npos)
      << Narrow(uninstall.Text(L"laStep3"));
  ASSERT_TRUE(uninstall.Click(L"btWeiter"));
  ASSERT_TRUE(uninstall.WaitExit(20000));
  CloseHandle(viewer);
  EXPECT_EQ(ReadBytes(held), "[Haltestelle]\r\n") << "the game's own file is back";
  EXPECT_TRUE(IsFile(addonFile)) << "left to the restart";
  DeleteFileW(addonFile.c_str());
  // What the uninstaller left to the restart is not this test prefix's business.
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Control\\Session Manager", 0, KEY_SET_VALUE,
                    &key) == ERROR_SUCCESS) {
    RegDeleteValueW(key, L"PendingFileRenameOperations");
    RegCloseKey(key);
  }
}

}  // namespace
