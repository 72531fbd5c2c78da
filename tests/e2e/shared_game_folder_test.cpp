// Add-ons that share one game folder, through the real programs' command
// lines: this add-on (V1.3), another add-on of the publisher (Tramox V1.0)
// and this add-on's next version (V1.4), each from its own medium with its
// own setup.exe, uninstall.exe and data file (tests/e2e/Identities.cmake).
// Every order of installing and removing them ends with the game folder, the
// start menu and the registry as before the first installation, apart from
// the game file that the store updated on the way; and so it does when each
// step of the order is killed once on its way and run again.
#include <windows.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <ostream>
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

const std::wstring kUninstallParent = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
const std::wstring kPublisherKey = L"SOFTWARE\\" + ew::PublisherFolder;


std::wstring Replaced(std::wstring Value, const std::vector<std::pair<std::wstring, std::wstring>>& Renames) {
  for (const auto& [from, to] : Renames)
    for (size_t at = Value.find(from); at != std::wstring::npos; at = Value.find(from, at + to.size()))
      Value.replace(at, from.size(), to);
  return Value;
}

// One add-on as its medium and its names in the machine. The names are the
// default identity's with the product and version renamed, as
// tests/e2e/Identities.cmake makes them.
struct Addon {
  const char* Label;
  std::wstring Identity;  // empty: this build's own programs
  std::vector<std::pair<std::wstring, std::wstring>> Renames;

  std::wstring Name(const std::wstring& Default) const { return Replaced(Default, Renames); }
  std::wstring DataFile() const { return Name(ew::DataFileName); }
  std::wstring UninstallFolder() const { return Name(ew::UninstallFolderName); }
  std::wstring EntryKey() const {
    const std::wstring key = Name(W(expected::UninstallKey));
    return key.substr(1, key.size() - 2);
  }
  std::wstring ProductKey() const { return Name(W(expected::ProductKeyPath)).substr(1); }
  std::wstring Program(const std::wstring& Which) const {
    return Identity.empty() ? ProgramUnderTest(Which) : IdentityProgramUnderTest(Identity, Which);
  }
  // A file of this data file alone: its first entry, so the uninstaller
  // deletes it last.
  std::wstring OwnFile() const { return Name(L"Brunox 1.3.txt"); }
};

const Addon kBrunox13{"V1.3", L"", {}};
const Addon kTramox{"Tramox",
                    L"tramox",
                    {{L"Brunox", L"Tramox"}, {L"V1.3", L"V1.0"}, {L"1-3", L"1-0"}, {L"1.3", L"1.0"}}};
const Addon kBrunox14{"V1.4", L"brunox-1.4", {{L"V1.3", L"V1.4"}, {L"1-3", L"1-4"}, {L"1.3", L"1.4"}}};
const Addon* const kAddons[] = {&kBrunox13, &kTramox, &kBrunox14};

// The game's files that the add-ons write: each writes the configuration
// with bytes of its own and the texture with the same bytes as the others;
// the bus is none of the game's (this add-on makes it, the others
// overwrite it).
const std::wstring kConfig = L"Spiel.cfg";
const std::wstring kTexture = L"Texturen\\Wasser.dds";
const std::wstring kBus = L"Objekte\\Bus.cfg";
const std::string kGameConfig = "Einstellungen des Spiels";
const std::string kStoreConfig = "Einstellungen nach dem Update des Stores";

enum class Act {
  Install,     // the setup of Addon, /SILENT, into the game folder
  Refused,     // the same, which ends with code 3 and changes nothing
  Remove,      // the quiet command of Addon's uninstall entry
  StoreUpdate  // the store writes the game's configuration anew
};
struct Step {
  Act What;
  const Addon* Of = nullptr;
};
struct Order {
  const char* Name;
  std::vector<Step> Steps;
};

void PrintTo(const Order& O, std::ostream* Out) { *Out << O.Name; }

Step Install(const Addon& A) { return {Act::Install, &A}; }
Step Remove(const Addon& A) { return {Act::Remove, &A}; }

const Order kOrders[] = {
    {"A_B_minusA_minusB",
     {Install(kBrunox13), Install(kTramox), {Act::StoreUpdate}, Remove(kBrunox13), Remove(kTramox)}},
    {"A_B_minusB_minusA",
     {Install(kBrunox13), Install(kTramox), {Act::StoreUpdate}, Remove(kTramox), Remove(kBrunox13)}},
    {"V13_V14_minusV14", {Install(kBrunox13), Install(kBrunox14), {Act::StoreUpdate}, Remove(kBrunox14)}},
    // V1.4 took V1.3 over: V1.3 has no entry left to remove it by, and its
    // setup run again is the older over the newer.
    {"V13_V14_V13Refused_minusV14",
     {Install(kBrunox13), Install(kBrunox14), {Act::Refused, &kBrunox13}, Remove(kBrunox14)}},
    {"A_B_ARepaired_minusA_minusB",
     {Install(kBrunox13),
      Install(kTramox),
      Install(kBrunox13),
      {Act::StoreUpdate},
      Remove(kBrunox13),
      Remove(kTramox)}},
};

class SharedGameFolder : public ::testing::TestWithParam<Order> {
 protected:
  void SetUp() override {
    if (!gui::HasDisplay()) GTEST_SKIP() << "no display";
    scratch_ = std::make_unique<ScratchFolder>(u"shared-folder-e2e-");
    root_ = scratch_->Wide();
    game_ = root_ + L"Spiele\\" + ew::GameFolder + L"\\";
    MakeFolders(FromWide(game_ + L"Texturen\\"));
    WriteBytes(game_ + L"Spiel.exe", "MZ game");
    WriteBytes(game_ + kConfig, kGameConfig);
    WriteBytes(game_ + kTexture, "Wasser des Spiels");
    CleanUp();
    for (const Addon* addon : kAddons) ASSERT_NO_FATAL_FAILURE(MakeMedium(*addon));
  }

  void TearDown() override {
    if (!scratch_) return;

    CleanUp();
    scratch_.reset();
  }

  static void CleanUp() {
    for (const Addon* addon : kAddons) {
      RemoveKeyTree(addon->EntryKey());
      RemoveKeyTree(addon->ProductKey());
    }
    RemoveKeyTree(kPublisherKey);
    RemoveTree(FromWide(Wide(CommonProgramsFolder()) + ew::PublisherFolder));
  }

  std::wstring Medium(const Addon& A) const { return root_ + L"Medium " + Wide(TextFromUtf8(A.Label)) + L"\\"; }

  // The add-on's medium: its two programs and its data file, the sample
  // add-on with a file of its own first and the shared game files last.
  void MakeMedium(const Addon& A) {
    const std::wstring medium = Medium(A);
    MakeFolder(FromWide(medium));
    for (const wchar_t* program : {L"setup", L"uninstall"}) {
      const std::wstring built = A.Program(program);
      ASSERT_TRUE(CopyFileW(built.c_str(), (medium + program + L".exe").c_str(), FALSE)) << Narrow(built);
    }
    const std::string label = A.Label;
    std::vector<ArchiveEntry> entries{{Narrow(A.OwnFile()), "nur von " + label}};
    for (ArchiveEntry& entry : SampleAddon(FromWide(A.Name(ew::ManualFileName)))) entries.push_back(entry);
    entries.push_back({"Objekte/Bus.cfg", "Bus von " + label});
    entries.push_back({"Texturen/", ""});
    entries.push_back({"Texturen/Wasser.dds", "Wasser aller Addons"});
    entries.push_back({"Spiel.cfg", "Einstellungen von " + label});
    ASSERT_TRUE(WriteArchive(FromWide(medium + A.DataFile()), entries));
  }

  struct Machine {
    Tree Game, Programs;
    RegistryTree Uninstall, Publisher;
    bool operator==(const Machine&) const = default;
  };
  Machine Snapshot() const {
    return {SnapshotTree(FromWide(game_)), SnapshotTree(CommonProgramsFolder()),
            SnapshotRegistry(FromWide(kUninstallParent)), SnapshotRegistry(FromWide(kPublisherKey))};
  }
  // The same with each shortcut as its target only: a shortcut holds the
  // times of the folders on its target's way, which a second pass gives anew.
  Machine SnapshotOfLinks() const {
    Machine now = Snapshot();
    for (auto& [path, bytes] : now.Programs) {
      if (path.size() < 4 || path.substr(path.size() - 4) != u".lnk") continue;
      const size_t target = bytes.find(":\\");
      bytes = "<link " +
              (target == std::string::npos ? bytes : bytes.substr(target - 1, bytes.find('\0', target) - target + 1)) +
              ">";
    }
    return now;
  }

  // What differs between two machines, path by path, each value cut short.
  static std::string Differences(const Machine& Now, const Machine& Then) {
    std::string out;
    const auto shortly = [](const std::string& Bytes) {
      std::string cut = Bytes.substr(0, 60);
      for (char& c : cut) c = static_cast<unsigned char>(c) < 32 ? '.' : c;
      return cut + (Bytes.size() > 60 ? "..." : "");
    };
    const auto compare = [&](const char* Part, const std::map<Text, std::string>& A,
                             const std::map<Text, std::string>& B) {
      for (const auto& [path, bytes] : A) {
        const auto there = B.find(path);
        if (there == B.end())
          out += std::string(Part) + " now has " + U8(path) + " = " + shortly(bytes) + "\n";
        else if (there->second != bytes)
          out += std::string(Part) + " " + U8(path) + " = " + shortly(bytes) + ", was " + shortly(there->second) + "\n";
      }
      for (const auto& [path, bytes] : B)
        if (!A.count(path)) out += std::string(Part) + " lacks " + U8(path) + " = " + shortly(bytes) + "\n";
    };
    compare("game", Now.Game, Then.Game);
    compare("start menu", Now.Programs, Then.Programs);
    compare("uninstall entries", Now.Uninstall, Then.Uninstall);
    compare("publisher key", Now.Publisher, Then.Publisher);
    return out;
  }

  std::wstring NextLog() { return root_ + L"Lauf " + std::to_wstring(++runs_) + L".log"; }

  std::wstring Command(const Step& S, const std::wstring& Log) const {
    if (S.What == Act::Remove) {
      const std::wstring quiet = ReadValue(S.Of->EntryKey(), L"QuietUninstallString");
      return quiet.empty() ? std::wstring() : quiet + L" /LOG=\"" + Log + L"\"";
    }
    return L"\"" + Medium(*S.Of) + L"setup.exe\" /SILENT /SUPPRESSMSGBOXES \"/DIR=" + game_ + L"\" /LOG=\"" + Log +
           L"\"";
  }

  // Carries out the step to its end and checks its exit code.
  void Run(const Step& S) {
    if (S.What == Act::StoreUpdate) {
      WriteBytes(game_ + kConfig, kStoreConfig);
      return;
    }
    const std::wstring log = NextLog();
    const std::wstring command = Command(S, log);
    ASSERT_FALSE(command.empty()) << S.Of->Label << " has no uninstall entry";
    const int expected = S.What == Act::Refused ? 3 : 0;
    ASSERT_EQ(gui::RunProgram(command, Patience(60000)), expected) << Narrow(command) << "\n" << ReadBytes(log);
    if (S.What == Act::Remove) {
      // The uninstaller's temporary copy ends after the installed program.
      const DWORD until = GetTickCount() + Patience(20000);
      while ((KeyExists(S.Of->EntryKey()) || IsFolder(game_ + S.Of->UninstallFolder())) && GetTickCount() < until)
        Sleep(50);
    }
  }

  // The file the step waits for when the game holds it: the configuration,
  // which every setup writes last, and the removed add-on's own file, which
  // its uninstaller deletes last.
  std::wstring HeldFile(const Step& S) const { return game_ + (S.What == Act::Remove ? S.Of->OwnFile() : kConfig); }

  // Starts the step while the game holds its file, kills the program (the
  // setup, or the uninstaller with its temporary copy) while it waits for
  // that file, lets the file go and runs the step again.
  void KillAndRunAgain(const Step& S) {
    const std::wstring held = HeldFile(S);
    HANDLE game = CreateFileW(held.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(game, INVALID_HANDLE_VALUE) << Narrow(held);
    const std::wstring log = NextLog();
    std::wstring command = Command(S, log);
    ASSERT_FALSE(command.empty()) << S.Of->Label << " has no uninstall entry";
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi{};
    // Under load Wine now and then refuses a start outright; nothing of the
    // program has run then, and a second start is the same step.
    bool started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi);
    const DWORD refused = started ? 0 : GetLastError();
    if (!started) {
      Sleep(500);
      started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi);
    }
    ASSERT_TRUE(started) << Narrow(command) << ": error " << refused << ", then " << GetLastError();
    CloseHandle(pi.hThread);
    const DWORD until = GetTickCount() + Patience(60000);
    while (ReadBytes(log).find("Datei in Benutzung, warte") == std::string::npos && GetTickCount() < until &&
           WaitForSingleObject(pi.hProcess, 50) == WAIT_TIMEOUT) {
    }
    const bool waiting = WaitForSingleObject(pi.hProcess, 0) == WAIT_TIMEOUT;
    if (S.What == Act::Remove)
      EXPECT_GE(KillProgramsNamed(L"uninstall.exe"), 1);
    else
      EXPECT_TRUE(TerminateProcess(pi.hProcess, 99));
    WaitForSingleObject(pi.hProcess, 10000);
    CloseHandle(pi.hProcess);
    CloseHandle(game);
    ASSERT_TRUE(waiting) << "killed while it waited for " << Narrow(held) << "\n" << ReadBytes(log);
    ASSERT_NE(ReadBytes(log).find("Datei in Benutzung, warte"), std::string::npos) << ReadBytes(log);
    ASSERT_NO_FATAL_FAILURE(Run(S));
  }

  std::unique_ptr<ScratchFolder> scratch_;
  std::wstring root_, game_;
  int runs_ = 0;
};

// Each order once through, then once more with every step killed on its
// way and run again: after each step the machine is as after the same step
// of the first pass, and at the end as before the first installation, with
// the store's configuration where the store updated it.
TEST_P(SharedGameFolder, EndsWithTheGameAsBeforeAlsoWhenEveryStepIsKilledOnce) {
  const Order& order = GetParam();
  const Machine before = Snapshot();
  bool storeUpdated = false;
  std::vector<Machine> afterStep;
  for (const Step& step : order.Steps) {
    ASSERT_NO_FATAL_FAILURE(Run(step));
    storeUpdated |= step.What == Act::StoreUpdate;
    afterStep.push_back(SnapshotOfLinks());
    if (step.What == Act::Install && step.Of == &kBrunox14) {
      // The update took V1.3's place: one entry, one uninstall folder.
      EXPECT_FALSE(KeyExists(kBrunox13.EntryKey()));
      EXPECT_FALSE(KeyExists(kBrunox13.ProductKey()));
      EXPECT_FALSE(IsFolder(game_ + kBrunox13.UninstallFolder()));
      EXPECT_TRUE(IsFile(game_ + kBrunox13.OwnFile()));
    }
  }
  Machine expected = before;
  if (storeUpdated) expected.Game[FromWide(kConfig)] = kStoreConfig;
  const Machine end = Snapshot();
  ASSERT_TRUE(end == expected) << "the first pass ends as before:\n" << Differences(end, expected);

  // The second pass, from the same start.
  WriteBytes(game_ + kConfig, kGameConfig);
  ASSERT_TRUE(Snapshot() == before);
  for (size_t i = 0; i < order.Steps.size(); ++i) {
    const Step& step = order.Steps[i];
    SCOPED_TRACE("killed at step " + std::to_string(i + 1));
    if (step.What == Act::Install || step.What == Act::Remove)
      ASSERT_NO_FATAL_FAILURE(KillAndRunAgain(step));
    else
      ASSERT_NO_FATAL_FAILURE(Run(step));
    const Machine now = SnapshotOfLinks();
    ASSERT_TRUE(now == afterStep[i]) << "after the step, as after it in the first pass:\n"
                                     << Differences(now, afterStep[i]);
  }
  const Machine killedEnd = Snapshot();
  EXPECT_TRUE(killedEnd == expected) << Differences(killedEnd, expected);
}

// An older version over a newer one through the wizard: the settings page
// asks, "Nein" stays there and changes nothing, "Ja" lets V1.3 take V1.4's
// place as an update would (listed once), and its uninstall leaves the game
// as before.
class OlderOverNewer : public SharedGameFolder {};

TEST_F(OlderOverNewer, TheWizardAsksAndOnTheUsersWordTheOlderTakesTheNewersPlace) {
  const Machine before = Snapshot();
  ASSERT_NO_FATAL_FAILURE(Run(Install(kBrunox14)));
  const Machine newer = Snapshot();
  {
    gui::App app;
    ASSERT_TRUE(app.Start(Medium(kBrunox13) + L"setup.exe", L"\"/DIR=" + game_ + L"\""));
    ASSERT_NO_FATAL_FAILURE(e2e::WalkToSettingsPage(app));
    for (const int answer : {IDNO, IDYES}) {
      ASSERT_NO_FATAL_FAILURE(
          e2e::AnswerQuestionAfterSettings(app, answer, {L"neuere Fassung V1.4", L"V1.3 sie ersetzen?"}));
      if (answer == IDNO) EXPECT_TRUE(Snapshot() == newer);
    }
    ASSERT_NO_FATAL_FAILURE(e2e::RunFromProgressPageAndClose(app));
  }
  // Listed once, as V1.3; V1.4's registration and folder are gone.
  EXPECT_TRUE(KeyExists(kBrunox13.EntryKey()));
  EXPECT_FALSE(KeyExists(kBrunox14.EntryKey()));
  EXPECT_FALSE(KeyExists(kBrunox14.ProductKey()));
  EXPECT_FALSE(IsFolder(game_ + kBrunox14.UninstallFolder()));
  ASSERT_NO_FATAL_FAILURE(Run(Remove(kBrunox13)));
  const Machine end = Snapshot();
  EXPECT_TRUE(end == before) << Differences(end, before);
}

INSTANTIATE_TEST_SUITE_P(Orders, SharedGameFolder, ::testing::ValuesIn(kOrders),
                         [](const ::testing::TestParamInfo<Order>& Info) { return std::string(Info.param.Name); });

}  // namespace
