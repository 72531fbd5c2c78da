// The installed uninstaller's hand-over to its temporary copy, through the
// real programs: the copy runs from a fresh folder of unpredictable name and
// is the installed program byte for byte; a program put at the installed
// uninstaller's path after it started is never copied nor started.
#include <windows.h>
#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "GuiDriver.h"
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
const std::wstring kPublisherKey = L"SOFTWARE\\" + ew::PublisherFolder;


// The system's temporary folder, where the copies' folders are made.
std::wstring SystemTemp() {
  wchar_t windows[MAX_PATH] = {};
  GetSystemWindowsDirectoryW(windows, MAX_PATH);
  return std::wstring(windows) + L"\\Temp\\";
}

// The names of the copies' folders there now.
std::set<std::wstring> CopyFolders() {
  std::set<std::wstring> names;
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((SystemTemp() + L"Addon-Uninstall*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) names.insert(found.cFileName);
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return names;
}

std::set<std::wstring> NewSince(const std::set<std::wstring>& Before) {
  std::set<std::wstring> made;
  for (const std::wstring& name : CopyFolders())
    if (!Before.count(name)) made.insert(name);
  return made;
}

// Removes a copy's folder that waits for the next restart.
void RemoveCopyFolder(const std::wstring& Name) { RemoveTree(FromWide(SystemTemp() + Name)); }

class HandOver : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!gui::HasDisplay()) GTEST_SKIP() << "no display";
    scratch_ = std::make_unique<ScratchFolder>(u"handover-e2e-");
    root_ = scratch_->Wide();
    medium_ = root_ + L"Medium\\";
    game_ = root_ + L"Spiele\\" + ew::GameFolder + L"\\";
    uninstaller_ = game_ + ew::UninstallFolderName + L"uninstall.exe";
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

    WriteTree(FromWide(root_ + L"Quelle\\"), SampleAddon(expected::ManualFileName));
    const std::wstring pack = L"\"" + BuildPath(L"tools\\pack-addon\\pack-addon.exe") + L"\" \"" + root_ +
                              L"Quelle\" \"" + medium_ + ew::DataFileName + L"\"";
    ASSERT_EQ(gui::RunProgram(pack), 0) << Narrow(pack);
    gameBefore_ = SnapshotTree(FromWide(game_));
    ASSERT_EQ(gui::RunProgram(L"\"" + medium_ + L"setup.exe\" /VERYSILENT /SUPPRESSMSGBOXES"), 0);
    installed_ = ReadBytes(uninstaller_);
    ASSERT_EQ(installed_, ReadBytes(medium_ + L"uninstall.exe"));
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

  // The quiet command of the uninstall entry, with a log.
  std::wstring QuietWithLog() const {
    return ReadValue(kUninstallKey, L"QuietUninstallString") + L" /LOG=\"" + log_ + L"\"";
  }

  std::unique_ptr<ScratchFolder> scratch_;
  std::wstring root_, medium_, game_, uninstaller_;
  std::wstring log_ = L"";
  Tree gameBefore_;
  std::string installed_;
};

TEST_F(HandOver, TheCopyRunsFromAFreshFolderOfUnpredictableNameAndIsTheInstalledProgram) {
  log_ = root_ + L"Deinstallation.log";
  const std::set<std::wstring> before = CopyFolders();
  ASSERT_EQ(gui::RunProgram(QuietWithLog(), Patience(60000)), 0) << ReadBytes(log_);

  const std::set<std::wstring> made = NewSince(before);
  ASSERT_EQ(made.size(), 1u) << "one copy, in a folder of its own";
  const std::wstring name = *made.begin();
  EXPECT_TRUE(std::regex_match(Narrow(name), std::regex("Addon-Uninstall-[0-9a-f]{16}"))) << Narrow(name);
  // The copy that ran (it waits there for the next restart): the installed
  // program byte for byte, and the log is its log.
  EXPECT_EQ(ReadBytes(SystemTemp() + name + L"\\uninstall.exe"), installed_);
  const auto lower = [](std::string Text) {
    for (char& c : Text) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    return Text;
  };
  EXPECT_NE(lower(ReadBytes(log_)).find(lower(Narrow(SystemTemp() + name + L"\\uninstall.exe, Version "))),
            std::string::npos)
      << ReadBytes(log_);
  EXPECT_EQ(SnapshotTree(FromWide(game_)), gameBefore_);
  EXPECT_FALSE(KeyExists(kUninstallKey));
  RemoveCopyFolder(name);
}

// Someone who may write the uninstall folder (a game library on a second
// drive) moves the running uninstaller away right after it started and puts
// another program at its path. That program never runs: the installed
// uninstaller finds that the file there is not the one it runs from, makes
// no copy, says so in the log and removes the add-on itself. (The process
// is started suspended so that the swap comes before its first step, the
// earliest a swap can come.)
TEST_F(HandOver, AnotherProgramPutAtTheUninstallersPathAfterItStartedNeverRuns) {
  log_ = root_ + L"Deinstallation.log";
  const std::wstring mark = root_ + L"fremd gestartet.txt";
  ASSERT_TRUE(SetEnvironmentVariableW(L"ADDON_STRANGER_MARK", mark.c_str()));
  const std::wstring stranger = BuildPath(L"tests\\stranger_program.exe");
  ASSERT_TRUE(IsFile(stranger)) << Narrow(stranger);
  const std::set<std::wstring> before = CopyFolders();

  std::wstring command = QuietWithLog();
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, nullptr,
                             &startup, &started));
  const std::wstring moved = uninstaller_ + L".weg";
  const bool swapped = MoveFileW(uninstaller_.c_str(), moved.c_str()) &&
                       CopyFileW(stranger.c_str(), uninstaller_.c_str(), TRUE);
  ResumeThread(started.hThread);
  DWORD code = 99;
  if (WaitForSingleObject(started.hProcess, Patience(60000)) == WAIT_OBJECT_0)
    GetExitCodeProcess(started.hProcess, &code);
  else
    TerminateProcess(started.hProcess, 99);
  CloseHandle(started.hThread);
  CloseHandle(started.hProcess);
  SetEnvironmentVariableW(L"ADDON_STRANGER_MARK", nullptr);
  ASSERT_TRUE(swapped);

  EXPECT_FALSE(IsFile(mark)) << "the program put there ran: " << ReadBytes(mark);
  const std::set<std::wstring> made = NewSince(before);
  for (const std::wstring& name : made) RemoveCopyFolder(name);
  EXPECT_TRUE(made.empty()) << "no copy is made of what stands there";
  EXPECT_EQ(code, 0u) << ReadBytes(log_);
  const std::string log = ReadBytes(log_);
  EXPECT_NE(log.find("Keine \xC3\x9C"
                     "bergabe an eine tempor\xC3\xA4re Kopie: \"" +
                     Narrow(uninstaller_) + "\" ist nicht mehr die Datei des laufenden Uninstallers"),
            std::string::npos)
      << log;
  // The add-on is gone all the same, removed by the uninstaller that was
  // started; its moved file stays as it was, and nothing at its old path.
  EXPECT_FALSE(IsFile(game_ + ew::ManualFileName));
  EXPECT_FALSE(KeyExists(kUninstallKey));
  EXPECT_EQ(ReadBytes(moved), installed_);
  EXPECT_FALSE(IsFile(uninstaller_));
  RemoveTree(FromWide(game_ + ew::UninstallFolderName));
  EXPECT_EQ(SnapshotTree(FromWide(game_)), gameBefore_);
}

// Runs Script with the Unix shell (Wine starts Unix programs too) and waits
// until it has finished.
bool RunShell(const ScratchFolder& Scratch, const std::string& Script) {
  const std::wstring done = Scratch.Wide() + L"fertig";
  DeleteFileW(done.c_str());
  WriteBytes(Scratch.Wide() + L"skript.sh", Script + "touch '" + UnixName(FromWide(done)) + "'\n");
  gui::RunProgram(L"Z:\\bin\\sh \"" + Wide(TextFromUtf8(UnixName(FromWide(Scratch.Wide() + L"skript.sh")))) + L"\"");
  // The handle of a Unix process may be signalled before it has finished.
  for (int i = 0; i < 500 && !IsFile(done); ++i) Sleep(10);
  return IsFile(done);
}

// The default log of /LOG, as both programs make it: someone who works under
// the user's name has put a link at its name for each of the next seconds,
// leading to a file of the user's. The programs neither write through the
// link nor fail: each writes a new log under a name with a random part.
// (Under Wine a Unix link stands for a Windows one.)
TEST(DefaultLog, ALinkPutAtTheNameBeforeTheRunIsNotFollowed) {
  ScratchFolder scratch(u"default-log-e2e-");
  wchar_t temp[MAX_PATH + 1] = {};
  const std::wstring folder(temp, GetTempPathW(MAX_PATH + 1, temp));
  const std::wstring victim = scratch.Wide() + L"wichtig.txt";
  WriteBytes(victim, "des Benutzers");
  for (const wchar_t* program : {L"setup", L"uninstall"}) {
    SCOPED_TRACE(Narrow(program));
    const std::wstring stem = std::wstring(program == std::wstring(L"setup") ? L"Addon-Setup" : L"Addon-Uninstall");
    // The names of the coming seconds, as links.
    std::vector<std::wstring> taken;
    for (int second = -1; second <= 12; ++second) {
      SYSTEMTIME now;
      GetLocalTime(&now);
      FILETIME time;
      SystemTimeToFileTime(&now, &time);
      ULARGE_INTEGER ticks{{time.dwLowDateTime, time.dwHighDateTime}};
      ticks.QuadPart += static_cast<unsigned long long>(second * 10000000ll);
      time = {ticks.LowPart, ticks.HighPart};
      SYSTEMTIME t;
      FileTimeToSystemTime(&time, &t);
      wchar_t name[64];
      swprintf(name, 64, L" %04u-%02u-%02u %02u-%02u-%02u.log", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
               t.wSecond);
      taken.push_back(folder + stem + name);
    }
    const std::string unixVictim = UnixName(FromWide(victim));
    if (unixVictim.empty()) GTEST_SKIP() << "links are made as Unix links here";
    std::string links, unlinks;
    for (const std::wstring& link : taken) {
      links += "ln -s '" + unixVictim + "' '" + UnixName(FromWide(link)) + "'\n";
      unlinks += "rm -f '" + UnixName(FromWide(link)) + "'\n";
    }
    ASSERT_TRUE(RunShell(scratch, links));

    const std::wstring command = L"\"" + ProgramUnderTest(program) + L"\" /VERYSILENT /SUPPRESSMSGBOXES /LOG /BOGUS";
    EXPECT_EQ(gui::RunProgram(command, Patience(30000)), 1);

    EXPECT_EQ(ReadBytes(victim), "des Benutzers") << "written through a link";
    std::vector<std::wstring> logs;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder + stem + L" *.log").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
      do {
        if (std::regex_match(Narrow(found.cFileName),
                             std::regex(Narrow(stem) + " [0-9-]{10} [0-9-]{8} [0-9a-f]{8}\\.log")))
          logs.push_back(folder + found.cFileName);
      } while (FindNextFileW(search, &found));
      FindClose(search);
    }
    ASSERT_EQ(logs.size(), 1u) << "one new log, under a name with a random part";
    const std::string log = ReadBytes(logs[0]);
    EXPECT_NE(log.find("Unbekannter Parameter: /BOGUS"), std::string::npos) << log;
    DeleteFileW(logs[0].c_str());
    RunShell(scratch, unlinks);
  }
}

}  // namespace
