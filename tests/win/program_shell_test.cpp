// The start that both programs share: which step comes when, what a
// program's own checks and its hand-over end, and that every way out after
// the log has opened says its code there and passes the program's last word.
// The runs here all end before the claim of a program's name, so that they
// keep no real program of the add-on (nor a test of one) from starting.
#include <windows.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "ProgramShell.h"
#include "language/Language.h"
#include "Ui.h"
#include "support/Files.h"
#include "system/Privileges.h"
#include "system/Privileges.win.h"
#include "system/RunLog.h"
#include "text/ScopeGuard.h"

using namespace testsupport;

namespace {

const char kEnd[] =
    "Ende, R\xC3\xBC"
    "ckgabewert ";

TEST(ProgramShell, EachStepComesInItsOrderAndEveryWayOutAfterTheLogEndsThere) {
  struct Case {
    const char* Name;
    const char16_t* Switches;  // after /SUPPRESSMSGBOXES /LOG="<file>"
    std::optional<int> HandOver;
    std::optional<ExitCode> BeforeHelp;
    std::optional<ExitCode> BeforeClaim;
    int Result;  // what the program returns: the code plus 10 after AfterEnd
    std::vector<std::string> Steps;
  };
  const Case cases[] = {
      {"a hand-over ends the run before any log", u"/SILENT", 7, {}, {}, 7, {"handover"}},
      {"a bad command line is refused before the program's checks",
       u"/UNBEKANNT",
       {},
       ExitCode::CouldNotPrepare,
       ExitCode::CouldNotPrepare,
       11,
       {"handover", "end:1"}},
      {"the check before the help wins over /?",
       u"/?",
       {},
       ExitCode::CouldNotPrepare,
       ExitCode::CouldNotStart,
       13,
       {"handover", "before help", "end:3"}},
      {"/? is answered before the later check",
       u"/?",
       {},
       {},
       ExitCode::CouldNotPrepare,
       10,
       {"handover", "before help", "end:0"}},
      {"the later check refuses before the claim and the run",
       u"/SILENT",
       {},
       {},
       ExitCode::CouldNotPrepare,
       13,
       {"handover", "before help", "before claim", "end:3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    ScratchFolder folder(u"shell-");
    const Text log = folder.Path() + u"shell.log";
    std::vector<std::string> steps;
    shell::ProgramShell program;
    program.Kind = ProgramKind::Setup;
    program.LogStem = u"Addon-Shelltest";
    program.LogSecret = u"Kennwort-123";
    program.HandOver = [&](const CommandLineResult&, TextView) {
      steps.push_back("handover");
      return c.HandOver;
    };
    program.CheckBeforeHelp = [&](const CommandLineOptions&) {
      steps.push_back("before help");
      return c.BeforeHelp;
    };
    program.CheckBeforeClaim = [&](const CommandLineOptions&) {
      steps.push_back("before claim");
      return c.BeforeClaim;
    };
    program.Run = [&](const CommandLineOptions&) {
      steps.push_back("run");
      return ExitCode::Success;
    };
    program.AfterEnd = [&](int Code) {
      steps.push_back("end:" + std::to_string(Code));
      return Code + 10;
    };
    const Text switches = u"/SUPPRESSMSGBOXES /LOG=\"" + log + u"\" /DIR=\"C:\\Kennwort-123\" " + c.Switches;
    EXPECT_EQ(shell::RunProgram(program, switches), c.Result);
    EXPECT_EQ(steps, c.Steps);

    if (c.HandOver) {
      EXPECT_FALSE(IsFile(log)) << "the process that takes over keeps the log";
      continue;
    }
    const std::string text = ReadBytes(log);
    // The header names the program and its parameters, without the secret.
    EXPECT_NE(text.find(", Version "), std::string::npos) << text;
    EXPECT_NE(text.find("Parameter: /SUPPRESSMSGBOXES"), std::string::npos) << text;
    EXPECT_NE(text.find("/DIR=\"C:\\***\""), std::string::npos) << text;
    EXPECT_EQ(text.find("Kennwort-123"), std::string::npos) << text;
    const std::string code = steps.back().substr(4);
    EXPECT_NE(text.find(kEnd + code + "\r\n"), std::string::npos) << text;
    const bool helped = steps.back() == "end:0";
    const Text help = CommandLineHelp(ProgramKind::Setup);
    EXPECT_EQ(text.find(TextToUtf8(help.substr(0, help.find(u'\n')))) != std::string::npos, helped) << text;
  }
}

// The temporary folder, with its closing backslash.
Text TemporaryFolder() {
  wchar_t temp[MAX_PATH + 1] = {};
  return FromW(temp, GetTempPathW(MAX_PATH + 1, temp));
}

// The names in Folder that match Pattern (FindFirstFileW's wildcards).
std::vector<Text> NamesLike(const Text& Folder, const Text& Pattern) {
  std::vector<Text> names;
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(W(Folder + Pattern), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do names.push_back(FromW(found.cFileName));
  while (FindNextFileW(search, &found));
  FindClose(search);
  return names;
}

// /LOG without a file: "<stem> <date> <time>.log" in the temporary folder.
TEST(ProgramShell, ALogWithoutAFileNameLiesInTheTemporaryFolder) {
  const Text stem = u"Addon-Shelltest-" + UIntToText(GetCurrentProcessId());
  const Text folder = TemporaryFolder();
  {
    const shell::DefaultLog made = shell::CreateDefaultLog(stem);
    ASSERT_TRUE(made.Hold.Valid()) << made.Error;
    ASSERT_EQ(made.Path.rfind(folder + stem + u" ", 0), 0u) << TextToUtf8(made.Path);
    const std::string name = TextToUtf8(made.Path.substr(folder.size() + stem.size()));
    const std::regex dateAndTime(" 20[0-9]{2}-[01][0-9]-[0-3][0-9] [0-2][0-9]-[0-5][0-9]-[0-5][0-9]\\.log");
    EXPECT_TRUE(std::regex_match(name, dateAndTime)) << name;
    EXPECT_TRUE(IsFile(made.Path));
    EXPECT_EQ(ReadBytes(made.Path), "");
  }
  for (const Text& name : NamesLike(folder, stem + u" *.log")) DeleteFileW(W(folder + name));

  // A bad command line still opens it, and says why it ends.
  shell::ProgramShell program;
  program.Kind = ProgramKind::Uninstall;
  program.LogStem = stem;
  program.Run = [](const CommandLineOptions&) { return ExitCode::Success; };
  EXPECT_EQ(shell::RunProgram(program, u"/SUPPRESSMSGBOXES /LOG /UNBEKANNT"), 1);
  const std::vector<Text> written = NamesLike(folder, stem + u" *.log");
  ASSERT_EQ(written.size(), 1u) << "one log per run";
  const std::string text = ReadBytes(folder + written[0]);
  DeleteFileW(W(folder + written[0]));
  EXPECT_NE(text.find("/UNBEKANNT"), std::string::npos) << text;
  EXPECT_NE(text.find(std::string(kEnd) + "1"), std::string::npos) << text;
}

// The name of the default log for the local time Seconds from now, without
// ".log".
Text LogNameAt(const Text& Folder, const Text& Stem, int Seconds) {
  SYSTEMTIME now;
  GetLocalTime(&now);
  FILETIME time;
  SystemTimeToFileTime(&now, &time);
  ULARGE_INTEGER ticks{{time.dwLowDateTime, time.dwHighDateTime}};
  ticks.QuadPart += static_cast<unsigned long long>(Seconds) * 10000000ull;
  time = {ticks.LowPart, ticks.HighPart};
  SYSTEMTIME t;
  FileTimeToSystemTime(&time, &t);
  return Folder +
         Fmt(u"%s %04u-%02u-%02u %02u-%02u-%02u", Stem, t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond);
}

// Makes each of Links a symbolic link to the file Target, which need not
// exist: Unix links under Wine (where a link to a file stands for a Windows
// one), all made by one run of the shell; Windows links elsewhere. True once
// all of them are there.
bool MakeFileLinks(const std::vector<Text>& Links, const Text& Target, const Text& Scratch) {
  const std::string target = UnixName(Target);
  if (target.empty()) {
    for (const Text& link : Links)
      if (!CreateSymbolicLinkW(W(link), W(Target), SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE)) return false;
    return true;
  }
  const auto quoted = [](const std::string& Unix) { return "'" + Unix + "'"; };
  std::string script;
  for (const Text& link : Links) script += "ln -s " + quoted(target) + " " + quoted(UnixName(link)) + "\n";
  script += "touch " + quoted(UnixName(Scratch + u"links-made")) + "\n";
  WriteBytes(Scratch + u"links.sh", script);
  Text commandLine = u"Z:\\bin\\sh \"" + TextFromUtf8(UnixName(Scratch + u"links.sh")) + u"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(L"Z:\\bin\\sh", const_cast<wchar_t*>(W(commandLine)), nullptr, nullptr, FALSE, 0, nullptr,
                      nullptr, &startup, &process))
    return false;
  CloseHandle(process.hThread);
  WaitForSingleObject(process.hProcess, INFINITE);
  CloseHandle(process.hProcess);
  // The handle of a Unix process may be signalled before it has finished.
  for (int i = 0; i < 500 && !IsFile(Scratch + u"links-made"); ++i) Sleep(10);
  return IsFile(Scratch + u"links-made");
}

// Someone who works under the user's name can put something at the default
// log's name before the run (the name tells the second it is made in): a
// file, a link to a file elsewhere, a link leading nowhere, a folder. The
// run neither writes through it nor reuses it nor fails: it writes a new log
// under a name with a random part, which it holds against deletion and
// renaming while it runs.
TEST(ProgramShell, ADefaultLogNameTakenBeforeIsNeitherFollowedNorReused) {
  enum class Taken { File, Link, DanglingLink, Folder };
  const struct Case {
    const char* Name;
    Taken What;
  } cases[] = {{"a file", Taken::File},
               {"a link to a file elsewhere", Taken::Link},
               {"a link leading nowhere", Taken::DanglingLink},
               {"a folder", Taken::Folder}};
  const Text folder = TemporaryFolder();
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    ScratchFolder scratch(u"taken-log-");
    const Text stem = u"Addon-Shelltest-" + UIntToText(GetCurrentProcessId()) + u"-" + IntToText(++number);
    const Text target = scratch / u"Ziel.txt";
    if (c.What == Taken::Link) WriteBytes(target, "Ziel");
    // Every name of the next seconds is taken.
    constexpr int kSeconds = 12;
    std::vector<Text> taken;
    for (int second = -1; second <= kSeconds; ++second) taken.push_back(LogNameAt(folder, stem, second) + u".log");
    if (c.What == Taken::File)
      for (const Text& name : taken) WriteBytes(name, "fremd");
    if (c.What == Taken::Folder)
      for (const Text& name : taken) MakeFolder(name);
    if (c.What == Taken::Link || c.What == Taken::DanglingLink)
      ASSERT_TRUE(MakeFileLinks(taken, target, scratch.Path()));
    const auto cleanUp = OnScopeExit([&] {
      for (const Text& name : NamesLike(folder, stem + u" *")) {
        const Text path = folder + name;
        if (!DeleteFileW(W(path))) RemoveDirectoryW(W(path));
      }
    });

    shell::ProgramShell program;
    program.Kind = ProgramKind::Setup;
    program.LogStem = stem;
    Text logPath;
    bool movable = true, deletable = true;
    program.CheckBeforeHelp = [&](const CommandLineOptions&) {
      logPath = TheRunLog().Path();
      deletable = DeleteFileW(W(logPath)) != FALSE;
      movable = MoveFileW(W(logPath), W(scratch / u"weg.log")) != FALSE;
      return std::optional<ExitCode>(ExitCode::CouldNotPrepare);
    };
    program.Run = [](const CommandLineOptions&) { return ExitCode::Success; };
    EXPECT_EQ(shell::RunProgram(program, u"/SUPPRESSMSGBOXES /LOG"), 3);

    // The log: a new file beside the names taken, which nobody could delete or
    // move while the run held it.
    ASSERT_FALSE(logPath.empty());
    EXPECT_FALSE(deletable);
    EXPECT_FALSE(movable);
    const std::string name = TextToUtf8(logPath.substr(folder.size()));
    const std::regex random(TextToUtf8(stem) +
                            " 20[0-9]{2}-[01][0-9]-[0-3][0-9] [0-2][0-9]-[0-5][0-9]-[0-5][0-9] [0-9a-f]{8}\\.log");
    EXPECT_TRUE(std::regex_match(name, random)) << name;
    EXPECT_NE(std::find(taken.begin(), taken.end(), logPath.substr(0, logPath.size() - 13) + u".log"), taken.end())
        << "the run came within the seconds whose names were taken: " << name;
    const std::string text = ReadBytes(logPath);
    EXPECT_EQ(text.rfind("\xEF\xBB\xBF", 0), 0u) << text;
    EXPECT_NE(text.find(std::string(kEnd) + "3"), std::string::npos) << text;

    // What was there is as it was.
    for (const Text& path : taken) {
      switch (c.What) {
        case Taken::File: EXPECT_EQ(ReadBytes(path), "fremd") << TextToUtf8(path); break;
        case Taken::Folder: EXPECT_TRUE(IsFolder(path)) << TextToUtf8(path); break;
        case Taken::Link:
        case Taken::DanglingLink: break;
      }
    }
    if (c.What == Taken::Link) EXPECT_EQ(ReadBytes(target), "Ziel");
    if (c.What == Taken::DanglingLink) EXPECT_FALSE(IsFile(target)) << "nothing made where a link leads";
  }
}

BOOL WINAPI RefuseEveryPrivilege(HANDLE, BOOL, PTOKEN_PRIVILEGES, DWORD, PTOKEN_PRIVILEGES, PDWORD) {
  SetLastError(ERROR_ACCESS_DENIED);
  return FALSE;
}

// Without the start-up privileges each program says in its own words that
// it needs more rights; with them it goes on without a word.
TEST(ProgramShell, MissingRightsAreRefusedInTheProgramsOwnWords) {
  struct Case {
    ProgramKind Kind;
    const char* Words;
  };
  const Case cases[] = {
      {ProgramKind::Setup, "Keine ausreichende Rechte zum Ausf\xC3\xBChren des Setups!"},
      {ProgramKind::Uninstall, "Keine ausreichende Rechte zum Ausf\xC3\xBChren des Uninstaller!"},
  };
  ui::SuppressMessageBoxes(true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Words);
    // Each program's own start: no text of the other one's taken yet.
    TextTable.clear();
    ScratchFolder folder(u"rights-");
    const Text log = folder.Path() + u"rights.log";
    ASSERT_TRUE(TheRunLog().Open(log));
    EXPECT_EQ(shell::RefuseWithoutRights(c.Kind), std::nullopt);
    AdjustTokenPrivilegesCall = &RefuseEveryPrivilege;
    const std::optional<ExitCode> refused = shell::RefuseWithoutRights(c.Kind);
    AdjustTokenPrivilegesCall = &AdjustTokenPrivileges;
    TheRunLog().Close();
    EXPECT_EQ(refused, ExitCode::CouldNotStart);
    const std::string text = ReadBytes(log);
    EXPECT_NE(text.find("Meldung (Fehler, unterdr\xC3\xBC"
                        "ckt): " +
                        std::string(c.Words)),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("Meldung", text.find("Meldung") + 1), std::string::npos) << "one box only: " << text;
  }
  ui::SuppressMessageBoxes(false);
  TextTable.clear();
}

}  // namespace
