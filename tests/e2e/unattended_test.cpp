// Unattended installation and removal through the real programs' command
// lines: the exit codes, the log and the machine before and after.
#include <windows.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>
#include <memory>
#include <string>
#include <vector>

#include "GuiDriver.h"
#include "support/Archive.h"
#include "support/Files.h"
#include "support/Identity.h"
#include "support/Programs.h"
#include "support/Registry32.h"
#include "support/SampleAddon.h"
#include "record/ScriptJournal.h"
#include "program/SingleInstance.h"
#include "support/Shell.h"
#include "text/Text.win.h"

using namespace testsupport;
namespace ew = expected::wide;

namespace {

const std::wstring kStoreKey = ew::GameStoreKey;
const std::wstring kUninstallKey = W(expected::UninstallKey.substr(1, expected::UninstallKey.size() - 2));
const std::wstring kProductKey = W(expected::ProductKeyPath.substr(1));
const std::wstring kPublisherKey = L"SOFTWARE\\" + ew::PublisherFolder;
const std::wstring kUninstallParent = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";


bool HasVisibleWindow(DWORD ProcessId) {
  struct Search {
    DWORD Pid;
    bool Found;
  } search{ProcessId, false};
  EnumWindows(
      [](HWND Wnd, LPARAM L) -> BOOL {
        auto* s = reinterpret_cast<Search*>(L);
        DWORD pid = 0;
        GetWindowThreadProcessId(Wnd, &pid);
        if (pid == s->Pid && IsWindowVisible(Wnd)) s->Found = true;
        return !s->Found;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.Found;
}

// The process's top-level window of class Class, or nullptr.
HWND WindowOfClass(DWORD ProcessId, const wchar_t* Class) {
  struct Search {
    DWORD Pid;
    const wchar_t* Class;
    HWND Found;
  } search{ProcessId, Class, nullptr};
  EnumWindows(
      [](HWND Wnd, LPARAM L) -> BOOL {
        auto* s = reinterpret_cast<Search*>(L);
        DWORD pid = 0;
        GetWindowThreadProcessId(Wnd, &pid);
        wchar_t cls[64] = {};
        GetClassNameW(Wnd, cls, 64);
        if (pid == s->Pid && std::wstring(cls) == s->Class) s->Found = Wnd;
        return s->Found == nullptr;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.Found;
}

// Runs a command line to its end; SawWindow tells whether the program showed
// a visible top-level window at any check while it ran.
int RunWatching(const std::wstring& CommandLine, bool& SawWindow) {
  STARTUPINFOW si{};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi{};
  std::wstring command = CommandLine;
  SawWindow = false;
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return -1;
  DWORD code = static_cast<DWORD>(-1);
  for (int i = 0; i < 12000; ++i) {
    if (HasVisibleWindow(pi.dwProcessId)) SawWindow = true;
    if (WaitForSingleObject(pi.hProcess, 10) == WAIT_OBJECT_0) break;
  }
  if (WaitForSingleObject(pi.hProcess, 0) == WAIT_OBJECT_0) GetExitCodeProcess(pi.hProcess, &code);
  else TerminateProcess(pi.hProcess, 99);
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  return static_cast<int>(code);
}

// The log's lines after their time stamps ("yyyy-mm-dd hh:mm:ss.mmm  ").
std::vector<std::string> LogLines(const std::wstring& Path) {
  std::string bytes = ReadBytes(Path);
  std::vector<std::string> lines;
  if (bytes.rfind("\xEF\xBB\xBF", 0) != 0) {
    ADD_FAILURE() << "the log starts with the UTF-8 byte order mark";
    return lines;
  }
  bytes.erase(0, 3);
  size_t start = 0;
  for (size_t end; (end = bytes.find("\r\n", start)) != std::string::npos; start = end + 2) {
    const std::string line = bytes.substr(start, end - start);
    EXPECT_GE(line.size(), 25u) << line;
    EXPECT_EQ(line.substr(4, 1) + line.substr(7, 1) + line.substr(10, 1) + line.substr(23, 2), "--   ") << line;
    lines.push_back(line.size() >= 25 ? line.substr(25) : line);
  }
  return lines;
}

bool HasLine(const std::vector<std::string>& Lines, const std::wstring& Line) {
  for (const std::string& l : Lines) {
    if (l == Narrow(Line)) return true;
  }
  return false;
}

bool HasLineStarting(const std::vector<std::string>& Lines, const std::wstring& Start) {
  for (const std::string& l : Lines) {
    if (l.rfind(Narrow(Start), 0) == 0) return true;
  }
  return false;
}

class Unattended : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!gui::HasDisplay()) GTEST_SKIP() << "no display";
    scratch_ = std::make_unique<ScratchFolder>(u"unattended-e2e-");
    root_ = scratch_->Wide();
    medium_ = root_ + L"Medium Ä\\";
    game_ = root_ + L"Spiele\\" + ew::GameFolder + L"\\";
    MakeFolder(FromWide(medium_));
    MakeFolders(FromWide(game_));
    WriteBytes(game_ + L"Spiel.exe", "MZ game");
    for (const wchar_t* program : {L"setup", L"uninstall"}) {
      const std::wstring built = ProgramUnderTest(program);
      ASSERT_TRUE(CopyFileW(built.c_str(), (medium_ + program + L".exe").c_str(), FALSE)) << Narrow(built);
    }
    CleanRegistry();
    SetValue(FromWide(kStoreKey), u"InstallLocation", FromWide(game_.substr(0, game_.size() - 1)));
    RemoveTree(FromWide(Wide(CommonProgramsFolder()) + ew::PublisherFolder));
  }

  void TearDown() override {
    if (!scratch_) return;
    CleanRegistry();
    RemoveKeyTree(kStoreKey);
    RemoveTree(FromWide(Wide(CommonProgramsFolder()) + ew::PublisherFolder));
    scratch_.reset();
  }

  static void CleanRegistry() {
    RemoveKeyTree(kUninstallKey);
    RemoveKeyTree(kPublisherKey);
  }

  // Options: pack-addon's own (--aes: WinZip AES-256 instead of the
  // traditional encryption).
  void PackSample(const std::wstring& Options = L"") {
    WriteTree(FromWide(root_ + L"Quelle\\"), SampleAddon(expected::ManualFileName));
    const std::wstring command = L"\"" + BuildPath(L"tools\\pack-addon\\pack-addon.exe") + L"\" " + Options +
                                 (Options.empty() ? L"" : L" ") + L"\"" + root_ + L"Quelle\" \"" + medium_ +
                                 ew::DataFileName + L"\"";
    ASSERT_EQ(gui::RunProgram(command), 0) << Narrow(command);
  }

  std::wstring Setup(const std::wstring& Switches) { return L"\"" + medium_ + L"setup.exe\" " + Switches; }

  // The medium's data file with Entries in this order.
  void WriteDataFile(const std::vector<ArchiveEntry>& Entries) {
    ASSERT_TRUE(WriteArchive(FromWide(medium_ + ew::DataFileName), Entries));
  }

  struct Machine {
    Tree Game, Programs;
    RegistryTree Uninstall, Publisher;
    bool operator==(const Machine&) const = default;
  };
  Machine Snapshot() {
    return {SnapshotTree(FromWide(game_)), SnapshotTree(CommonProgramsFolder()),
            SnapshotRegistry(FromWide(kUninstallParent)), SnapshotRegistry(FromWide(kPublisherKey))};
  }

  std::unique_ptr<ScratchFolder> scratch_;
  std::wstring root_, medium_, game_;
};

TEST_F(Unattended, VerySilentInstallThenQuietUninstallFromTheRegistry) {
  ASSERT_NO_FATAL_FAILURE(PackSample());
  const Machine before = Snapshot();
  const std::wstring log = root_ + L"Protokoll Setup.log";

  bool sawWindow = true;
  ASSERT_EQ(RunWatching(Setup(L"/VERYSILENT -suppressmsgboxes /LOG=\"" + log + L"\""), sawWindow), 0);
  EXPECT_FALSE(sawWindow) << "/VERYSILENT shows no window";

  for (const ArchiveEntry& item : SampleAddon(expected::ManualFileName)) {
    std::wstring path = game_ + Wide(TextFromUtf8(item.Name));
    for (wchar_t& c : path) c = c == L'/' ? L'\\' : c;
    if (path.back() != L'\\') EXPECT_EQ(ReadBytes(path), item.Data) << item.Name;
  }
  const std::wstring uninstaller = game_ + ew::UninstallFolderName + L"uninstall.exe";
  const std::wstring uninstallString = ReadValue(kUninstallKey, L"UninstallString");
  EXPECT_EQ(uninstallString, L"\"" + uninstaller + L"\"");
  const std::wstring quiet = ReadValue(kUninstallKey, L"QuietUninstallString");
  EXPECT_EQ(quiet, uninstallString + L" /SILENT /SUPPRESSMSGBOXES");

  const std::vector<std::string> lines = LogLines(log);
  EXPECT_TRUE(HasLine(lines, L"Parameter: /VERYSILENT -suppressmsgboxes /LOG=\"" + log + L"\"")) << Narrow(log);
  EXPECT_TRUE(HasLine(lines, L"Lizenzvertrag: durch den Aufruf angenommen"));
  EXPECT_TRUE(HasLine(lines, L"Datendatei: " + medium_ + ew::DataFileName));
  EXPECT_TRUE(HasLine(lines, L"Zielordner: " + game_ + L" (Eintrag des Spiels)"));
  EXPECT_TRUE(HasLineStarting(lines, L"Benötigt: "));
  EXPECT_TRUE(HasLine(lines, L"Entpackt: " + game_ + ew::ManualFileName));
  EXPECT_TRUE(HasLine(lines, L"Aufgezeichnet: Delete;" + game_ + ew::ManualFileName));
  EXPECT_TRUE(HasLine(lines, L"Aufgezeichnet: DelRegValue;\\" + kUninstallKey + L"\\QuietUninstallString"));
  EXPECT_TRUE(HasLine(lines, L"Installation erfolgreich fertig gestellt."));
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "Ende, R\xC3\xBC" "ckgabewert 0");
  EXPECT_EQ(ReadBytes(log).find(U8(kArchivePassword)), std::string::npos) << "never the archive password";

  // The hand-over switch of the uninstaller's temporary copy, given by
  // hand, is refused: it names no installed uninstaller that started it.
  EXPECT_EQ(gui::RunProgram(L"\"" + uninstaller + L"\" /VERYSILENT /SUPPRESSMSGBOXES /TEMPCOPY=4,8"), 1);
  EXPECT_TRUE(IsFile(game_ + ew::ManualFileName));
  EXPECT_TRUE(IsFile(uninstaller));

  // Remove with the quiet command the uninstall entry names (it suppresses
  // every box itself), plus a log.
  const std::wstring uninstallLog = root_ + L"Protokoll Deinstallation.log";
  EXPECT_EQ(gui::RunProgram(quiet + L" /LOG=\"" + uninstallLog + L"\""), 0) << ReadBytes(uninstallLog);
  const std::vector<std::string> removal = LogLines(uninstallLog);
  EXPECT_TRUE(HasLine(removal, L"Ausgeführt: Delete;" + game_ + ew::ManualFileName));
  EXPECT_TRUE(HasLine(removal, L"Deinstallation von \"" + ew::ProductFullTitle + L"\" erfolgreich"));
  ASSERT_FALSE(removal.empty());
  EXPECT_EQ(removal.back(), "Ende, R\xC3\xBC" "ckgabewert 0");

  // The machine as before, the uninstaller's own folder included, once its
  // processes have ended.
  const Machine after = Snapshot();
  EXPECT_EQ(after.Game, before.Game);
  EXPECT_EQ(after.Programs, before.Programs);
  EXPECT_EQ(after.Uninstall, before.Uninstall);
  EXPECT_EQ(after.Publisher, before.Publisher);
  EXPECT_FALSE(KeyExists(kProductKey));
  EXPECT_FALSE(KeyExists(kPublisherKey));
}

// An add-on packed with WinZip AES-256 installs and goes again like one with
// the traditional encryption: the programs' own key derivation and AES, on
// whichever instructions the processor (or its emulator) offers.
TEST_F(Unattended, AnAesAddonInstallsAndTheQuietUninstallRemovesIt) {
  ASSERT_NO_FATAL_FAILURE(PackSample(L"--aes"));
  const Machine before = Snapshot();
  ASSERT_EQ(gui::RunProgram(Setup(L"/VERYSILENT /SUPPRESSMSGBOXES")), 0);
  for (const ArchiveEntry& item : SampleAddon(expected::ManualFileName)) {
    std::wstring path = game_ + Wide(TextFromUtf8(item.Name));
    for (wchar_t& c : path) c = c == L'/' ? L'\\' : c;
    if (path.back() != L'\\') EXPECT_EQ(ReadBytes(path), item.Data) << item.Name;
  }
  EXPECT_EQ(gui::RunProgram(ReadValue(kUninstallKey, L"QuietUninstallString")), 0);
  const Machine after = Snapshot();
  EXPECT_EQ(after.Game, before.Game);
  EXPECT_EQ(after.Programs, before.Programs);
  EXPECT_EQ(after.Uninstall, before.Uninstall);
  EXPECT_FALSE(KeyExists(kProductKey));
}

TEST_F(Unattended, ABadCommandLineEndsWithCodeOneAndChangesNothing) {
  ASSERT_NO_FATAL_FAILURE(PackSample());
  const Machine before = Snapshot();
  struct Case {
    const wchar_t* Switches;
    const char* LogPart;
  };
  const Case cases[] = {
      {L"/VERYSILENT /SUPPRESSMSGBOXES /BOGUS", "Unbekannter Parameter: /BOGUS"},
      {L"/VERYSILENT /SUPPRESSMSGBOXES /DIR=", "braucht einen Wert: /DIR="},
      {L"/SILENT /SUPPRESSMSGBOXES /DIR=\"C:\\Spiele", "Anf\xC3\xBChrungszeichen"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow(c.Switches));
    const std::wstring log = root_ + L"falsch.log";
    DeleteFileW(log.c_str());
    bool sawWindow = true;
    EXPECT_EQ(RunWatching(Setup(L"/LOG=\"" + log + L"\" " + c.Switches), sawWindow), 1);
    EXPECT_FALSE(sawWindow);
    EXPECT_NE(ReadBytes(log).find(c.LogPart), std::string::npos) << ReadBytes(log);
    EXPECT_TRUE(Snapshot() == before);
  }
  // /DIR naming a file.
  const std::wstring file = root_ + L"eine Datei.txt";
  WriteBytes(file, "x");
  EXPECT_EQ(gui::RunProgram(Setup(L"/VERYSILENT /SUPPRESSMSGBOXES /DIR=\"" + file + L"\"")), 1);
  EXPECT_TRUE(Snapshot() == before);

  // /? shows the list of switches and exit codes (here: into the log) and
  // installs nothing.
  const std::wstring help = root_ + L"hilfe.log";
  EXPECT_EQ(gui::RunProgram(Setup(L"-? /SUPPRESSMSGBOXES /LOG=\"" + help + L"\"")), 0);
  const std::string text = ReadBytes(help);
  for (const char* part : {"/VERYSILENT", "/DIR=", "R\xC3\xBC" "ckgabewerte:", "5\twährend des Laufs abgebrochen"}) {
    EXPECT_NE(text.find(part), std::string::npos) << part;
  }
  EXPECT_TRUE(Snapshot() == before);
}

TEST_F(Unattended, AMissingDataFileEndsWithCodeThreeBeforeAnythingChanges) {
  const Machine before = Snapshot();
  const std::wstring log = root_ + L"fehlt.log";
  EXPECT_EQ(gui::RunProgram(Setup(L"/VERYSILENT /SUPPRESSMSGBOXES /LOG=\"" + log + L"\"")), 3);
  const std::vector<std::string> lines = LogLines(log);
  EXPECT_TRUE(HasLineStarting(lines, L"Meldung (Fehler, unterdrückt): Installations-Datei nicht gefunden:"));
  EXPECT_EQ(lines.empty() ? "" : lines.back(), "Ende, R\xC3\xBC" "ckgabewert 3");
  EXPECT_TRUE(Snapshot() == before);
  EXPECT_FALSE(KeyExists(kUninstallKey));

  // /SOURCE names the folder that holds it: the same run then installs, into
  // the folder that /DIR gives.
  ASSERT_NO_FATAL_FAILURE(PackSample());
  const std::wstring data = root_ + L"Daten\\";
  MakeFolder(FromWide(data));
  ASSERT_TRUE(MoveFileW((medium_ + ew::DataFileName).c_str(), (data + ew::DataFileName).c_str()));
  const std::wstring other = root_ + L"Anderes Spiel\\";
  EXPECT_EQ(gui::RunProgram(Setup(L"/VERYSILENT /SUPPRESSMSGBOXES /SOURCE=\"" + data + L"\" /DIR=\"" + other + L"\"")), 0);
  EXPECT_TRUE(IsFile(other + ew::ManualFileName));
  EXPECT_EQ(ReadValue(kUninstallKey, L"UninstallString"), L"\"" + other + ew::UninstallFolderName + L"uninstall.exe\"");
  EXPECT_EQ(gui::RunProgram(ReadValue(kUninstallKey, L"QuietUninstallString") + L" /VERYSILENT /SUPPRESSMSGBOXES"), 0);
  EXPECT_FALSE(KeyExists(kUninstallKey));
}

TEST_F(Unattended, UninstallerWithoutScriptTakesNoSilently) {
  const std::wstring folder = root_ + L"Nur Uninstaller\\";
  MakeFolder(FromWide(folder));
  ASSERT_TRUE(CopyFileW((medium_ + L"uninstall.exe").c_str(), (folder + L"uninstall.exe").c_str(), FALSE));
  const std::wstring log = root_ + L"ohne Skript.log";
  bool sawWindow = true;
  EXPECT_EQ(RunWatching(L"\"" + folder + L"uninstall.exe\" /VERYSILENT /LOG=\"" + log + L"\"", sawWindow), 2);
  EXPECT_FALSE(sawWindow);
  const std::vector<std::string> lines = LogLines(log);
  EXPECT_TRUE(HasLineStarting(lines, L"Uninstall-Script Datei nicht vorhanden!"));
  EXPECT_EQ(lines.empty() ? "" : lines.back(), "Ende, R\xC3\xBC" "ckgabewert 2");
  // The setup's own switches are unknown to the uninstaller.
  EXPECT_EQ(gui::RunProgram(L"\"" + folder + L"uninstall.exe\" /VERYSILENT /SUPPRESSMSGBOXES /DIR=C:\\x"), 1);
}

// The game store's entry as the run uses it: forward slashes, ".." and "."
// segments, a name that ends in a dot or a blank and environment variables
// are read as Windows reads them, so the records name the real folder and
// the uninstaller removes everything again. An entry that no installation
// could use ends the run with code 3 before anything changes.
TEST_F(Unattended, StoreEntryIsNormalisedOrRefusedBeforeAnythingChanges) {
  ASSERT_NO_FATAL_FAILURE(PackSample());
  const Machine before = Snapshot();
  const std::wstring bad[] = {
      game_ + L"NUL\\",
      L"%ADDON_NOT_SET_ANYWHERE%\\" + ew::GameFolder,
      L"Spiele\\" + ew::GameFolder,
      L"C:\\..\\" + ew::GameFolder,
      game_ + L"Teil:Strom",
  };
  for (const std::wstring& entry : bad) {
    SCOPED_TRACE(Narrow(entry));
    SetValue(FromWide(kStoreKey), u"InstallLocation", FromWide(entry));
    const Machine untouched = Snapshot();
    const std::wstring log = root_ + L"ziel.log";
    DeleteFileW(log.c_str());
    EXPECT_EQ(gui::RunProgram(Setup(L"/VERYSILENT /SUPPRESSMSGBOXES /LOG=\"" + log + L"\"")), 3);
    const std::vector<std::string> lines = LogLines(log);
    EXPECT_TRUE(HasLineStarting(lines, L"Meldung (Fehler, unterdrückt): Der Zielordner kann nicht verwendet werden:"))
        << ReadBytes(log);
    EXPECT_EQ(lines.empty() ? "" : lines.back(), "Ende, R\xC3\xBC" "ckgabewert 3");
    EXPECT_TRUE(Snapshot() == untouched);
    EXPECT_FALSE(KeyExists(kUninstallKey));
  }

  // The same folder written as a store may hold it.
  std::wstring messy = game_.substr(0, game_.size() - 1);
  for (wchar_t& c : messy) c = c == L'\\' ? L'/' : c;
  const size_t cut = messy.rfind(L'/');
  messy = messy.substr(0, cut) + L"/./Alt/.." + messy.substr(cut) + L". ";
  wchar_t temp[MAX_PATH] = {};
  const DWORD length = GetEnvironmentVariableW(L"TEMP", temp, MAX_PATH);
  std::wstring tempSlashed(temp, length < MAX_PATH ? length : 0);
  for (wchar_t& c : tempSlashed) c = c == L'\\' ? L'/' : c;
  if (!tempSlashed.empty() && messy.rfind(tempSlashed, 0) == 0) messy = L"%TEMP%" + messy.substr(tempSlashed.size());
  SetValue(FromWide(kStoreKey), u"InstallLocation", FromWide(messy));
  const std::wstring log = root_ + L"bereinigt.log";
  ASSERT_EQ(gui::RunProgram(Setup(L"/VERYSILENT /SUPPRESSMSGBOXES /LOG=\"" + log + L"\"")), 0) << Narrow(messy);
  EXPECT_TRUE(HasLine(LogLines(log), L"Zielordner bereinigt: " + messy + L" -> " + game_)) << ReadBytes(log);
  EXPECT_TRUE(IsFile(game_ + ew::ManualFileName));
  EXPECT_EQ(ReadValue(kUninstallKey, L"InstallLocation"), game_);
  EXPECT_EQ(gui::RunProgram(ReadValue(kUninstallKey, L"QuietUninstallString") + L" /VERYSILENT /SUPPRESSMSGBOXES"), 0);
  const Machine after = Snapshot();
  EXPECT_EQ(after.Game, before.Game);
  EXPECT_EQ(after.Programs, before.Programs);
  EXPECT_FALSE(KeyExists(kUninstallKey));
  EXPECT_FALSE(KeyExists(kProductKey));
}

// An entry whose name leads out of the destination or names a device ends
// the run after the good entries before it were written: code 4, and the
// machine is as before.
TEST_F(Unattended, AHostileEntryEndsWithCodeFourAndEverythingIsTakenBack) {
  struct Case {
    const char* Hostile;
    const char* Reason;
  };
  // "#" in a name stands for a NUL byte, put into the counted name below.
  const Case cases[] = {
      {"Objekte/../../Ausbruch.txt", "Ausbruch.txt"},
      {"Objekte/AUX.txt", "AUX.txt"},
      {"Objekte/a#x.txt", "a<00>x.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Hostile);
    ASSERT_NO_FATAL_FAILURE(WriteDataFile({{"Objekte/", ""},
                                           {"Objekte/haus.sco", std::string(3000, 'a')},
                                           {"liesmich.txt", "vom Addon"},
                                           {c.Hostile, "fremd"}}));
    if (const size_t mark = std::string(c.Hostile).find('#'); mark != std::string::npos) {
      const std::wstring data = medium_ + ew::DataFileName;
      std::string bytes = ReadBytes(data);
      for (size_t at = bytes.find(c.Hostile); at != std::string::npos; at = bytes.find(c.Hostile, at + 1))
        bytes[at + mark] = '\0';
      WriteBytes(data, bytes);
    }
    const Machine before = Snapshot();
    const std::wstring log = root_ + L"feindlich.log";
    DeleteFileW(log.c_str());
    bool sawWindow = true;
    EXPECT_EQ(RunWatching(Setup(L"/VERYSILENT /SUPPRESSMSGBOXES /LOG=\"" + log + L"\""), sawWindow), 4);
    EXPECT_FALSE(sawWindow);
    const std::vector<std::string> lines = LogLines(log);
    EXPECT_TRUE(HasLine(lines, L"Entpackt: " + game_ + L"Objekte\\haus.sco")) << "the good entries came first";
    EXPECT_TRUE(HasLineStarting(lines, L"Meldung (Fehler, unterdrückt): Ungültiger Eintrag in der Datendatei:"));
    EXPECT_NE(ReadBytes(log).find(c.Reason), std::string::npos);
    EXPECT_EQ(lines.empty() ? "" : lines.back(), "Ende, R\xC3\xBC" "ckgabewert 4");
    EXPECT_TRUE(Snapshot() == before);
    EXPECT_FALSE(IsFile(root_ + L"Ausbruch.txt"));
    EXPECT_FALSE(KeyExists(kUninstallKey));
  }
}

// /SILENT shows a progress window with a cancel button; the user who
// cancels there and confirms ends the run with code 5, and what it had
// done is taken back.
TEST_F(Unattended, CancelInTheSilentProgressWindowEndsWithCodeFiveAndTakesAllBack) {
  // Enough entries that the run is still at them when the window is seen:
  // the click waits in the window's queue until the run looks at it.
  std::vector<ArchiveEntry> entries = {{"Teile/", ""}};
  for (int i = 0; i < 300; ++i)
    entries.push_back({"Teile/Teil" + std::to_string(i) + ".bin", std::string(20000, static_cast<char>('a' + i % 26))});
  ASSERT_NO_FATAL_FAILURE(WriteDataFile(entries));
  const Machine before = Snapshot();
  const std::wstring log = root_ + L"abgebrochen.log";

  gui::App app;
  ASSERT_TRUE(app.Start(medium_ + L"setup.exe", L"/SILENT /LOG=\"" + log + L"\""));
  HWND cancel = nullptr;
  ASSERT_TRUE(app.WaitFor(
      [&] {
        HWND window = WindowOfClass(app.ProcessId(), L"UiProgressWindow");
        cancel = window && IsWindowVisible(window) ? GetDlgItem(window, IDCANCEL) : nullptr;
        return cancel != nullptr;
      },
      20000));
  wchar_t caption[32] = {};
  GetWindowTextW(cancel, caption, 32);
  EXPECT_STREQ(caption, L"Abbrechen");
  PostMessageW(cancel, BM_CLICK, 0, 0);
  gui::Box question = app.WaitBox(20000);
  ASSERT_TRUE(question);
  EXPECT_EQ(question.Title, L"Bestätigen");
  EXPECT_EQ(question.Message, L"Sind Sie sicher dass Sie das Setup abbrechen wollen ?");
  ASSERT_TRUE(app.Answer(question, IDYES));
  // The run says that it took everything back; the program ends once that
  // box is answered.
  const gui::Box undone = app.WaitBox(60000);
  ASSERT_TRUE(undone);
  EXPECT_EQ(undone.Message, L"Die Installation wurde abgebrochen.\n\nAlle \u00C4nderungen der Installation wurden "
                            L"r\u00FCckg\u00E4ngig gemacht.");
  ASSERT_TRUE(app.Answer(undone, IDOK));
  DWORD code = 99;
  ASSERT_TRUE(app.WaitExit(60000, &code));
  EXPECT_EQ(code, 5u);
  const std::vector<std::string> lines = LogLines(log);
  EXPECT_TRUE(HasLine(lines, L"Abbruch durch den Benutzer"));
  EXPECT_EQ(lines.empty() ? "" : lines.back(), "Ende, R\xC3\xBC" "ckgabewert 5");
  EXPECT_TRUE(Snapshot() == before);
  EXPECT_FALSE(KeyExists(kUninstallKey));
}

// While a program of the add-on runs, a second copy of the same program
// does not start, nor does the other program of the add-on (the setup while
// the uninstaller runs, and the other way round): code 1, and each says why.
// Once the first has ended, both start as usual.
TEST_F(Unattended, ASecondCopyOfARunningProgramEndsWithCodeOne) {
  struct Case {
    const wchar_t* Program;
    const char* Message;
    int CodeAlone;  // without a data file or script
  };
  const Case cases[] = {
      {L"setup.exe", "Das Setup von", 3},
      {L"uninstall.exe", "Die Deinstallation von", 2},
  };
  const Machine before = Snapshot();
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow(c.Program));
    const std::wstring program = medium_ + c.Program;
    const std::wstring quiet = L"\"" + program + L"\" /VERYSILENT /SUPPRESSMSGBOXES";
    auto first = std::make_unique<gui::App>();
    ASSERT_TRUE(first->Start(program));
    ASSERT_TRUE(first->WaitFor([&] { return HasVisibleWindow(first->ProcessId()); }, 20000));

    const std::wstring log = root_ + L"zweiter.log";
    DeleteFileW(log.c_str());
    bool sawWindow = true;
    EXPECT_EQ(RunWatching(quiet + L" /LOG=\"" + log + L"\"", sawWindow), 1);
    EXPECT_FALSE(sawWindow);
    const std::vector<std::string> lines = LogLines(log);
    EXPECT_TRUE(HasLineStarting(lines, L"Meldung (Fehler, unterdrückt): " + Wide(TextFromUtf8(c.Message))))
        << ReadBytes(log);
    EXPECT_NE(ReadBytes(log).find("l\xC3\xA4uft bereits"), std::string::npos);
    EXPECT_EQ(lines.empty() ? "" : lines.back(), "Ende, R\xC3\xBC" "ckgabewert 1");
    EXPECT_TRUE(first->Running());

    // The other program is kept out as well, with a word of its own.
    const Case& other = &c == &cases[0] ? cases[1] : cases[0];
    const std::wstring otherLog = root_ + L"anderes.log";
    DeleteFileW(otherLog.c_str());
    EXPECT_EQ(gui::RunProgram(L"\"" + medium_ + other.Program + L"\" /VERYSILENT /SUPPRESSMSGBOXES /LOG=\"" + otherLog +
                              L"\""),
              1);
    const std::vector<std::string> otherLines = LogLines(otherLog);
    EXPECT_TRUE(HasLineStarting(otherLines, L"Meldung (Fehler, unterdrückt): " + Wide(TextFromUtf8(c.Message))))
        << ReadBytes(otherLog);
    EXPECT_NE(ReadBytes(otherLog).find("l\xC3\xA4uft gerade"), std::string::npos) << ReadBytes(otherLog);
    EXPECT_TRUE(first->Running());

    first.reset();
    EXPECT_EQ(gui::RunProgram(quiet), c.CodeAlone) << "free again once the first has ended";
    EXPECT_EQ(gui::RunProgram(L"\"" + medium_ + other.Program + L"\" /VERYSILENT /SUPPRESSMSGBOXES"), other.CodeAlone);
  }
  EXPECT_TRUE(Snapshot() == before);
}

// A name taken machine-wide by someone else (any user can make a named
// object in the global namespace) keeps neither program from starting.
TEST_F(Unattended, ANameTakenByAnotherUserKeepsNeitherProgramOut) {
  std::vector<HANDLE> squatted;
  for (const ProgramKind kind : {ProgramKind::Setup, ProgramKind::Uninstall}) {
    Text name = SingleInstanceName(kind);
    name = u"Global\\" + name.substr(name.find(u'\\') + 1);
    HANDLE mutex = CreateMutexW(nullptr, TRUE, W(name));
    ASSERT_NE(mutex, nullptr);
    squatted.push_back(mutex);
  }
  EXPECT_EQ(gui::RunProgram(Setup(L"/VERYSILENT /SUPPRESSMSGBOXES")), 3) << "no data file: past the start";
  EXPECT_EQ(gui::RunProgram(L"\"" + medium_ + L"uninstall.exe\" /VERYSILENT /SUPPRESSMSGBOXES"), 2)
      << "no script: past the start";
  for (HANDLE mutex : squatted) CloseHandle(mutex);
}

// Too little free space on the destination's drive ends the run before
// anything changes. Runs on a real 1 MiB drive that tests/win/full-disk-run
// mounts (ADDON_FULL_DISK names it); without it the test is skipped.
TEST_F(Unattended, TooLittleSpaceOnASmallDriveEndsWithCodeThreeBeforeAnythingChanges) {
  const char* drive = std::getenv("ADDON_FULL_DISK");
  if (!drive || !*drive) GTEST_SKIP() << "no small drive (run through full-disk-run)";
  const std::wstring destination = Wide(TextFromUtf8(drive)) + L"Spiel\\";
  ASSERT_NO_FATAL_FAILURE(WriteDataFile({{"gross.bin", std::string(2 << 20, 'g')}}));
  const Machine before = Snapshot();
  const Tree driveBefore = SnapshotTree(TextFromUtf8(drive));
  const std::wstring log = root_ + L"voll.log";
  EXPECT_EQ(gui::RunProgram(Setup(L"/VERYSILENT /SUPPRESSMSGBOXES /DIR=\"" + destination + L"\" /LOG=\"" + log + L"\"")),
            3);
  const std::vector<std::string> lines = LogLines(log);
  EXPECT_TRUE(HasLineStarting(lines, L"Benötigt: 2097152 Bytes, frei: "));
  EXPECT_TRUE(HasLineStarting(lines, L"Meldung (Fehler, unterdrückt): Nicht genug freier Speicherplatz in"));
  EXPECT_EQ(lines.empty() ? "" : lines.back(), "Ende, R\xC3\xBC" "ckgabewert 3");
  EXPECT_EQ(SnapshotTree(TextFromUtf8(drive)), driveBefore);
  EXPECT_TRUE(Snapshot() == before);
  EXPECT_FALSE(KeyExists(kUninstallKey));
}

}  // namespace

namespace {

// A key as the 64-bit side of the system sees it (no redirection).
bool KeyIn64BitView(const std::wstring& Path) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, Path.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS) {
    return false;
  }
  RegCloseKey(key);
  return true;
}

// Both programs keep their keys in the 32-bit view of HKEY_LOCAL_MACHINE,
// whichever build runs: from the 64-bit side the uninstall entry and the
// product key lie below WOW6432Node, and nowhere else. The game's store
// entry, written into the 32-bit view as the game's own 32-bit setup writes
// it, is where the setup finds the destination.
// Waits (with a generous ceiling, for the emulated programs) until Done holds.
bool Eventually(const std::function<bool()>& Done) {
  for (unsigned long waited = 0; waited < Patience(30000); waited += 50) {
    if (Done()) return true;
    Sleep(50);
  }
  return Done();
}

// What the uninstaller cannot take back is no success: a folder of the
// user's stands where the add-on's file was, so the saved original of the
// game cannot go back. The run ends with code 4 and names it; everything
// else is removed (a read-only file of the add-on too), the uninstaller and
// its entry stay, and uninstall.dat holds just what is left. Once the user
// has moved the folder away, the quiet command of the entry ends the job.
TEST_F(Unattended, WhatCannotBeTakenBackStaysOnRecordAndTheNextRunEndsIt) {
  WriteBytes(game_ + L"Spiel.cfg", "vom Spiel");
  ASSERT_NO_FATAL_FAILURE(WriteDataFile({{"Spiel.cfg", "vom Addon"}, {"liesmich.txt", "vom Addon"}}));
  const Machine before = Snapshot();
  ASSERT_EQ(gui::RunProgram(Setup(L"/VERYSILENT /SUPPRESSMSGBOXES")), 0);
  ASSERT_EQ(ReadBytes(game_ + L"Spiel.cfg"), "vom Addon");
  const std::wstring uninstallFolder = game_ + ew::UninstallFolderName;
  const std::wstring quiet = ReadValue(kUninstallKey, L"QuietUninstallString");
  SetFileAttributesW((game_ + L"liesmich.txt").c_str(), FILE_ATTRIBUTE_READONLY);
  ASSERT_TRUE(DeleteFileW((game_ + L"Spiel.cfg").c_str()));
  MakeFolder(FromWide(game_ + L"Spiel.cfg"));
  WriteBytes(game_ + L"Spiel.cfg\\eigenes.txt", "vom Benutzer");

  const std::wstring log = root_ + L"rest.log";
  EXPECT_EQ(gui::RunProgram(quiet + L" /LOG=\"" + log + L"\""), 4) << ReadBytes(log);
  const std::vector<std::string> lines = LogLines(log);
  EXPECT_TRUE(HasLineStarting(lines, L"Fehler bei der Deinstallation | 1 \u00C4nderung konnte nicht "
                                     L"r\u00FCckg\u00E4ngig gemacht werden: | " + game_ + L"Spiel.cfg | "))
      << ReadBytes(log);
  EXPECT_EQ(lines.empty() ? "" : lines.back(), "Ende, R\xC3\xBC" "ckgabewert 4");
  EXPECT_FALSE(IsFile(game_ + L"liesmich.txt")) << "read-only, and removed all the same";
  EXPECT_EQ(ReadBytes(game_ + L"Spiel.cfg\\eigenes.txt"), "vom Benutzer");
  EXPECT_TRUE(IsFile(uninstallFolder + L"uninstall.exe"));
  EXPECT_EQ(ReadValue(kUninstallKey, L"QuietUninstallString"), quiet);
  const std::string rest = ReadBytes(uninstallFolder + L"uninstall.dat");
  EXPECT_NE(rest.find("\r\nMove;" + Narrow(game_) + "Spiel.cfg;"), std::string::npos) << rest;
  EXPECT_EQ(rest.find("liesmich.txt"), std::string::npos) << rest;
  EXPECT_EQ(rest.rfind("Program=", 0), 0u) << rest;

  ASSERT_TRUE(MoveFileW((game_ + L"Spiel.cfg").c_str(), (root_ + L"Spiel.cfg des Benutzers").c_str()));
  EXPECT_EQ(gui::RunProgram(quiet), 0);
  EXPECT_TRUE(Eventually([&] { return Snapshot() == before; }));
  EXPECT_EQ(ReadBytes(game_ + L"Spiel.cfg"), "vom Spiel");
  EXPECT_FALSE(KeyExists(kUninstallKey));
}

// The elevated uninstaller carries out nothing of a script that was changed
// after the installation (here: a record of the game's own program added),
// even with every box suppressed: code 4, the log says why, nothing changes.
TEST_F(Unattended, AChangedScriptIsNotReplayedAtAll) {
  ASSERT_NO_FATAL_FAILURE(PackSample());
  ASSERT_EQ(gui::RunProgram(Setup(L"/VERYSILENT /SUPPRESSMSGBOXES")), 0);
  const std::wstring script = game_ + ew::UninstallFolderName + L"uninstall.dat";
  WriteBytes(script, ReadBytes(script) + "Delete;" + Narrow(game_) + "Spiel.exe\r\n");
  const Machine installed = Snapshot();
  const std::wstring log = root_ + L"veraendert.log";
  EXPECT_EQ(gui::RunProgram(ReadValue(kUninstallKey, L"QuietUninstallString") + L" /LOG=\"" + log + L"\""), 4);
  EXPECT_NE(ReadBytes(log).find("uninstall.dat wurde nach der Installation ver\xC3\xA4ndert. Die Deinstallation "
                                "f\xC3\xBChrt deshalb keinen Eintrag aus; es wurde nichts ver\xC3\xA4ndert."),
            std::string::npos)
      << ReadBytes(log);
  EXPECT_TRUE(Snapshot() == installed);
  EXPECT_EQ(ReadBytes(game_ + L"Spiel.exe"), "MZ game");
}

TEST_F(Unattended, KeysLieInThe32BitView) {
  ASSERT_NO_FATAL_FAILURE(PackSample());
  std::printf("programs under test: %s-bit\n", ProgramsAre32Bit() ? "32" : "64");
  const std::wstring log = root_ + L"ansicht.log";
  ASSERT_EQ(gui::RunProgram(Setup(L"/VERYSILENT /SUPPRESSMSGBOXES /LOG=\"" + log + L"\"")), 0);
  EXPECT_TRUE(HasLine(LogLines(log), L"Zielordner: " + game_ + L" (Eintrag des Spiels)"));

  // The keys' paths below "SOFTWARE\" (the identity spells that part as it likes).
  const auto wow = [](const std::wstring& Key) { return L"SOFTWARE\\WOW6432Node" + Key.substr(Key.find(L'\\')); };
  for (const std::wstring& key : {kUninstallKey, kProductKey}) {
    SCOPED_TRACE(Narrow(key));
    EXPECT_TRUE(KeyIn64BitView(wow(key)));
    EXPECT_FALSE(KeyIn64BitView(key)) << "nothing in the 64-bit view";
  }
  EXPECT_EQ(gui::RunProgram(ReadValue(kUninstallKey, L"QuietUninstallString") + L" /VERYSILENT /SUPPRESSMSGBOXES"), 0);
  EXPECT_FALSE(KeyIn64BitView(wow(kUninstallKey)));
  EXPECT_FALSE(KeyIn64BitView(wow(kProductKey)));
}

}  // namespace

namespace {

// The elevated setup obeys no journal that a program without its rights put
// into the user's temporary folder (where earlier versions kept the journal,
// which the setup still reads once): such a journal, naming a file outside
// the game folder and a value outside the add-on's keys, is set aside with a
// warning (in the log when boxes are suppressed), and the installation goes
// on as usual, its own journal in the journal folder alone.
TEST_F(Unattended, AJournalPlantedInTheTemporaryFolderIsSetAsideNotObeyed) {
  ASSERT_NO_FATAL_FAILURE(PackSample());
  const std::wstring victim = root_ + L"Fremd\\wichtig.txt";
  MakeFolder(FromWide(root_ + L"Fremd\\"));
  WriteBytes(victim, "des Benutzers");
  const Text victimKey = u"SOFTWARE\\Addon-Test Fremd";
  SetValue(victimKey, u"Keep", u"bleibt");
  const Text journal = ScriptJournal::EarlierPathFor(expected::UninstallFolderName);
  const std::wstring lines = L"Journal=" + game_ + ew::UninstallFolderName + L"\r\nDelete;" + victim +
                             L"\r\nDelRegValue;\\" + W(victimKey) + L"\\Keep\r\n";
  WriteBytes(journal, "\xEF\xBB\xBF" + Narrow(lines));

  const std::wstring log = root_ + L"gepflanzt.log";
  EXPECT_EQ(gui::RunProgram(Setup(L"/VERYSILENT /SUPPRESSMSGBOXES /LOG=\"" + log + L"\"")), 0);

  EXPECT_EQ(ReadBytes(victim), "des Benutzers");
  EXPECT_EQ(ReadValue(victimKey, u"Keep"), u"bleibt");
  const std::vector<std::string> logLines = LogLines(log);
  EXPECT_TRUE(HasLineStarting(logLines, L"Protokoll abgewiesen: " + Wide(journal))) << ReadBytes(log);
  EXPECT_TRUE(HasLineStarting(logLines, L"Meldung (Warnung, unterdrückt): Das Protokoll einer unterbrochenen "
                                        L"Installation wurde nicht ausgeführt"));
  EXPECT_FALSE(IsFile(journal));
  EXPECT_TRUE(IsFile(journal + u".abgewiesen"));
  EXPECT_TRUE(IsFile(game_ + ew::ManualFileName)) << "the installation went on";
  EXPECT_FALSE(IsFile(ScriptJournal::PathFor(expected::UninstallFolderName)));

  EXPECT_EQ(gui::RunProgram(ReadValue(kUninstallKey, L"QuietUninstallString") + L" /VERYSILENT /SUPPRESSMSGBOXES"), 0);
  DeleteFileW(W(journal + u".abgewiesen"));
  RemoveKeyTree(victimKey);
}

}  // namespace

namespace {

// Without boxes a file held by another program is waited for a few
// seconds: the game lets go after a second and the run completes; held for
// good, the run ends with code 4 and is taken back.
TEST_F(Unattended, AHeldFileIsWaitedForAFewSecondsThenTheRunGivesUp) {
  WriteBytes(game_ + L"Spiel.cfg", "vom Spiel");
  ASSERT_NO_FATAL_FAILURE(WriteDataFile({{"Spiel.cfg", "vom Addon"}, {"liesmich.txt", "vom Addon"}}));
  const std::wstring held = game_ + L"Spiel.cfg";
  for (const bool letsGo : {true, false}) {
    SCOPED_TRACE(letsGo ? "the game lets go" : "the game holds on");
    const Machine before = Snapshot();
    HANDLE game = CreateFileW(held.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(game, INVALID_HANDLE_VALUE);
    const std::wstring log = root_ + L"gehalten.log";
    DeleteFileW(log.c_str());
    // The game lets go once the setup has said that it waits.
    std::thread releaser;
    if (letsGo) {
      releaser = std::thread([&] {
        const DWORD until = GetTickCount() + Patience(30000);
        while (ReadBytes(log).find("Datei in Benutzung") == std::string::npos && GetTickCount() < until) Sleep(100);
        Sleep(500);
        CloseHandle(game);
      });
    }
    const int code = gui::RunProgram(Setup(L"/VERYSILENT /SUPPRESSMSGBOXES /LOG=\"" + log + L"\""), Patience(60000));
    if (releaser.joinable())
      releaser.join();
    else
      CloseHandle(game);
    const std::vector<std::string> lines = LogLines(log);
    EXPECT_TRUE(HasLineStarting(lines, L"Datei in Benutzung, warte bis zu 5 s: " + held)) << ReadBytes(log);
    if (letsGo) {
      EXPECT_EQ(code, 0);
      EXPECT_EQ(ReadBytes(held), "vom Addon");
      EXPECT_EQ(gui::RunProgram(ReadValue(kUninstallKey, L"QuietUninstallString") + L" /VERYSILENT /SUPPRESSMSGBOXES"),
                0);
    } else {
      EXPECT_EQ(code, 4);
      EXPECT_TRUE(HasLine(lines, L"Datei weiter in Benutzung: " + held));
    }
    EXPECT_EQ(ReadBytes(held), "vom Spiel");
    EXPECT_TRUE(Snapshot() == before);
  }
}

// The uninstall dies after it has put the game's originals back, while it
// waits for a file that the game still holds. Run again once the game has
// let go, it finishes the removal: the originals stay, nothing of the
// add-on is left, the machine is as before the installation.
TEST_F(Unattended, AnUninstallKilledOnItsWayIsFinishedByTheNextRun) {
  WriteBytes(game_ + L"Spiel.cfg", "vom Spiel");
  WriteBytes(game_ + L"Bus.cfg", "Bus des Spiels");
  // The file records go last-first: the held file, recorded first, comes
  // after both originals.
  ASSERT_NO_FATAL_FAILURE(
      WriteDataFile({{"gehalten.txt", "vom Addon"}, {"Spiel.cfg", "vom Addon"}, {"Bus.cfg", "vom Addon"}}));
  const Machine before = Snapshot();
  ASSERT_EQ(gui::RunProgram(Setup(L"/VERYSILENT /SUPPRESSMSGBOXES")), 0);
  ASSERT_EQ(ReadBytes(game_ + L"Bus.cfg"), "vom Addon");
  const std::wstring quiet = ReadValue(kUninstallKey, L"QuietUninstallString");
  const std::wstring held = game_ + L"gehalten.txt";
  HANDLE game = CreateFileW(held.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(game, INVALID_HANDLE_VALUE);

  const std::wstring log = root_ + L"abgebrochen.log";
  std::wstring command = quiet + L" /VERYSILENT /LOG=\"" + log + L"\"";
  STARTUPINFOW si{};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
  CloseHandle(pi.hThread);
  const DWORD until = GetTickCount() + Patience(60000);
  while (ReadBytes(log).find("Datei in Benutzung, warte") == std::string::npos && GetTickCount() < until) Sleep(50);
  EXPECT_GE(KillProgramsNamed(L"uninstall.exe"), 1);
  WaitForSingleObject(pi.hProcess, 10000);
  CloseHandle(pi.hProcess);
  ASSERT_NE(ReadBytes(log).find("Datei in Benutzung, warte"), std::string::npos) << ReadBytes(log);
  EXPECT_EQ(ReadBytes(game_ + L"Spiel.cfg"), "vom Spiel") << "put back before the run died";
  EXPECT_EQ(ReadBytes(game_ + L"Bus.cfg"), "Bus des Spiels");
  EXPECT_TRUE(IsFile(held));
  CloseHandle(game);

  const std::wstring again = root_ + L"wieder.log";
  EXPECT_EQ(gui::RunProgram(quiet + L" /LOG=\"" + again + L"\""), 0) << ReadBytes(again);
  EXPECT_TRUE(Eventually([&] { return Snapshot() == before; }));
  EXPECT_EQ(ReadBytes(game_ + L"Spiel.cfg"), "vom Spiel");
  EXPECT_EQ(ReadBytes(game_ + L"Bus.cfg"), "Bus des Spiels");
  EXPECT_FALSE(KeyExists(kUninstallKey));
}

// A file in use when the add-on was removed goes at the next start of
// Windows. A setup run before that restart would lose its new file to it:
// it installs nothing, says why and ends with code 3; after the restart it
// installs.
TEST_F(Unattended, ASetupWaitsForTheRestartThatAnUninstallLeftChangesTo) {
  ASSERT_NO_FATAL_FAILURE(WriteDataFile({{"gehalten.txt", "vom Addon"}, {"frei.txt", "vom Addon"}}));
  ASSERT_EQ(gui::RunProgram(Setup(L"/VERYSILENT /SUPPRESSMSGBOXES")), 0);
  const std::wstring held = game_ + L"gehalten.txt";
  HANDLE viewer = CreateFileW(held.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(viewer, INVALID_HANDLE_VALUE);
  EXPECT_EQ(gui::RunProgram(ReadValue(kUninstallKey, L"QuietUninstallString") + L" /VERYSILENT", Patience(60000)), 0);
  CloseHandle(viewer);
  const auto clearPending = [] {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Control\\Session Manager", 0, KEY_SET_VALUE,
                      &key) == ERROR_SUCCESS) {
      RegDeleteValueW(key, L"PendingFileRenameOperations");
      RegCloseKey(key);
    }
  };
  const Machine before = Snapshot();
  const std::wstring log = root_ + L"neustart.log";
  EXPECT_EQ(gui::RunProgram(Setup(L"/VERYSILENT /SUPPRESSMSGBOXES /LOG=\"" + log + L"\"")), 3);
  const std::vector<std::string> lines = LogLines(log);
  EXPECT_TRUE(HasLine(lines, L"Wartet auf den Neustart von Windows: " + held)) << ReadBytes(log);
  EXPECT_TRUE(Snapshot() == before) << "nothing installed";
  // The restart: the file goes, and the list with it.
  DeleteFileW(held.c_str());
  clearPending();
  EXPECT_EQ(gui::RunProgram(Setup(L"/VERYSILENT /SUPPRESSMSGBOXES")), 0);
  EXPECT_EQ(ReadBytes(held), "vom Addon");
}

}  // namespace

// A killed run whose undo cannot finish at the next start (a file of that
// run that another program holds open) keeps the setup from starting: the
// start says what stays and ends with code 3, and the journal stays; once
// the file is free, the next start takes that run back and installs.
TEST_F(Unattended, AKilledRunThatCannotBeTakenBackInFullStopsTheSetupUntilItCan) {
  ASSERT_NO_FATAL_FAILURE(PackSample());
  const std::wstring left = game_ + L"Neu von damals.txt";
  WriteBytes(left, "vom abgebrochenen Lauf");
  const Text journal = ScriptJournal::PathFor(expected::UninstallFolderName);
  {
    ScriptJournal killed;
    killed.Begin(journal, u"Journal=" + FromWide(game_ + ew::UninstallFolderName));
    killed.Add(u"Program=x");
    killed.Add(u"Delete;" + FromWide(left));
    killed.Flush();
    killed.Release();
  }
  HANDLE held = CreateFileW(left.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  const std::wstring log = root_ + L"unvollst\u00E4ndig.log";

  EXPECT_EQ(gui::RunProgram(Setup(L"/VERYSILENT /SUPPRESSMSGBOXES /LOG=\"" + log + L"\"")), 3);
  CloseHandle(held);

  const std::vector<std::string> lines = LogLines(log);
  EXPECT_TRUE(HasLineStarting(lines, L"Meldung (Warnung, unterdrückt): Eine unterbrochene Installation konnte nicht "
                                     L"vollständig rückgängig gemacht werden."))
      << ReadBytes(log);
  EXPECT_EQ(lines.empty() ? "" : lines.back(), "Ende, R\xC3\xBC" "ckgabewert 3");
  EXPECT_TRUE(IsFile(left));
  EXPECT_TRUE(IsFile(journal)) << "the journal stays for the next start";
  EXPECT_FALSE(IsFile(game_ + ew::ManualFileName));
  EXPECT_FALSE(KeyExists(kUninstallKey));

  EXPECT_EQ(gui::RunProgram(Setup(L"/VERYSILENT /SUPPRESSMSGBOXES")), 0);
  EXPECT_FALSE(IsFile(left));
  EXPECT_FALSE(IsFile(journal));
  EXPECT_TRUE(IsFile(game_ + ew::ManualFileName));
  EXPECT_EQ(gui::RunProgram(ReadValue(kUninstallKey, L"QuietUninstallString") + L" /VERYSILENT /SUPPRESSMSGBOXES"), 0);
}

// A junction (a symbolic link under Wine) that someone put in the game
// folder where the add-on's folder or its uninstall folder goes leads the
// elevated setup elsewhere: the run ends with code 4 naming the folder,
// takes back what it had done, and neither the game folder nor the link's
// target changes.
TEST_F(Unattended, ALinkInPlaceOfAFolderOfTheAddonEndsWithCodeFourAndChangesNothing) {
  struct Case {
    const char* What;
    std::wstring LinkAt;  // below the game folder
  };
  const Case cases[] = {
      {"a folder of the archive's path", L"Objekte"},
      {"the uninstall folder", ew::UninstallFolderName.substr(0, ew::UninstallFolderName.size() - 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    ASSERT_NO_FATAL_FAILURE(WriteDataFile({{"liesmich.txt", "vom Addon"}, {"Objekte/haus.sco", "vom Addon"}}));
    const std::wstring outside = root_ + L"Anderswo";
    MakeFolder(FromWide(outside + L"\\"));
    WriteBytes(outside + L"\\haus.sco", "fremd");
    ASSERT_TRUE(MakeFolderLink(FromWide(game_ + c.LinkAt), FromWide(outside)));
    const Machine before = Snapshot();
    const Tree outsideBefore = SnapshotTree(FromWide(outside + L"\\"));
    const std::wstring log = root_ + L"verknuepft.log";
    DeleteFileW(log.c_str());
    bool sawWindow = true;

    EXPECT_EQ(RunWatching(Setup(L"/VERYSILENT /SUPPRESSMSGBOXES /LOG=\"" + log + L"\""), sawWindow), 4);

    const std::vector<std::string> lines = LogLines(log);
    const std::string text = ReadBytes(log);
    EXPECT_NE(text.find(Narrow(game_ + c.LinkAt + L"\\")), std::string::npos) << text;
    EXPECT_NE(text.find("ist eine Verkn\xC3\xBCpfung (Junction oder symbolischer Link)"), std::string::npos) << text;
    EXPECT_FALSE(HasLine(lines, L"Entpackt: " + outside + L"\\haus.sco"));
    EXPECT_EQ(lines.empty() ? "" : lines.back(), "Ende, R\xC3\xBC" "ckgabewert 4");
    EXPECT_TRUE(Snapshot() == before);
    EXPECT_EQ(SnapshotTree(FromWide(outside + L"\\")), outsideBefore);
    EXPECT_EQ(ReadBytes(outside + L"\\haus.sco"), "fremd");
    EXPECT_FALSE(KeyExists(kUninstallKey));
    RemoveTree(FromWide(game_ + c.LinkAt));
    RemoveTree(FromWide(outside));
  }
}
