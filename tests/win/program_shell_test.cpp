// The start that both programs share: which step comes when, what a
// program's own checks and its hand-over end, and that every way out after
// the log has opened says its code there and passes the program's last word.
// The runs here all end before the claim of a program's name, so that they
// keep no real program of the add-on (nor a test of one) from starting.
#include <windows.h>
#include <gtest/gtest.h>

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

using namespace testsupport;

namespace {

const char kEnd[] = "Ende, R\xC3\xBC" "ckgabewert ";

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
      {"a bad command line is refused before the program's checks", u"/UNBEKANNT", {}, ExitCode::CouldNotPrepare,
       ExitCode::CouldNotPrepare, 11, {"handover", "end:1"}},
      {"the check before the help wins over /?", u"/?", {}, ExitCode::CouldNotPrepare, ExitCode::CouldNotStart, 13,
       {"handover", "before help", "end:3"}},
      {"/? is answered before the later check", u"/?", {}, {}, ExitCode::CouldNotPrepare, 10,
       {"handover", "before help", "end:0"}},
      {"the later check refuses before the claim and the run", u"/SILENT", {}, {}, ExitCode::CouldNotPrepare, 13,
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

// /LOG without a file: "<stem> <date> <time>.log" in the temporary folder.
TEST(ProgramShell, ALogWithoutAFileNameLiesInTheTemporaryFolder) {
  const Text stem = u"Addon-Shelltest-" + UIntToText(GetCurrentProcessId());
  const Text path = shell::DefaultLogPath(stem);
  wchar_t temp[MAX_PATH + 1] = {};
  const Text folder = FromW(temp, GetTempPathW(MAX_PATH + 1, temp));
  ASSERT_EQ(path.rfind(folder + stem + u" ", 0), 0u) << TextToUtf8(path);
  const std::string name = TextToUtf8(path.substr(folder.size() + stem.size()));
  const std::regex dateAndTime(" 20[0-9]{2}-[01][0-9]-[0-3][0-9] [0-2][0-9]-[0-5][0-9]-[0-5][0-9]\\.log");
  EXPECT_TRUE(std::regex_match(name, dateAndTime)) << name;

  // A bad command line still opens it, and says why it ends.
  shell::ProgramShell program;
  program.Kind = ProgramKind::Uninstall;
  program.LogStem = stem;
  program.Run = [](const CommandLineOptions&) { return ExitCode::Success; };
  EXPECT_EQ(shell::RunProgram(program, u"/SUPPRESSMSGBOXES /LOG /UNBEKANNT"), 1);
  WIN32_FIND_DATAW found;
  const Text pattern = folder + stem + u" *.log";
  HANDLE search = FindFirstFileW(W(pattern), &found);
  ASSERT_NE(search, INVALID_HANDLE_VALUE) << TextToUtf8(pattern);
  const Text written = folder + FromW(found.cFileName);
  EXPECT_FALSE(FindNextFileW(search, &found)) << "one log per run";
  FindClose(search);
  const std::string text = ReadBytes(written);
  DeleteFileW(W(written));
  EXPECT_NE(text.find("/UNBEKANNT"), std::string::npos) << text;
  EXPECT_NE(text.find(std::string(kEnd) + "1"), std::string::npos) << text;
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
    EXPECT_NE(text.find("Meldung (Fehler, unterdr\xC3\xBC" "ckt): " + std::string(c.Words)), std::string::npos) << text;
    EXPECT_EQ(text.find("Meldung", text.find("Meldung") + 1), std::string::npos) << "one box only: " << text;
  }
  ui::SuppressMessageBoxes(false);
  TextTable.clear();
}

}  // namespace
