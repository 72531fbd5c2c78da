#include "ProgramShell.h"

#include <windows.h>

#include <utility>

#include "language/Language.h"
#include "program/SingleInstance.h"
#include "system/RandomDigits.h"
#include "program/SingleInstance.win.h"
#include "system/DebugLog.h"
#include "system/DllSearch.h"
#include "system/FilePaths.h"
#include "system/FilePaths.win.h"
#include "system/FileVersionsInfo.h"
#include "system/Privileges.h"
#include "system/Privileges.win.h"
#include "system/RunLog.h"
#include "system/SystemErrors.h"
#include "text/Text.win.h"
#include "text/PathText.h"
#include "Ui.h"

namespace shell {

namespace {

// Opens the log that Options ask for; a log made in the temporary folder is
// held in Hold until the run has ended.
void OpenRunLog(const ProgramShell& Program, const CommandLineOptions& Options, win::UniqueHandle& Hold) {
  RunLog& log = TheRunLog();
  log.SetSecret(Program.LogSecret);
  const auto report = [](const Text& Message) { ui::MessageDlg(Message, ui::DlgType::Warning, ui::DlgButtons::Ok); };
  log.SetFailureReporter(report);
  if (Options.Log) {
    Text path = Options.LogFile;
    if (path.empty()) {
      DefaultLog made = CreateDefaultLog(Program.LogStem);
      if (!made.Hold) {
        // Said as the log says a file it cannot write; the run goes on
        // without one.
        const Text message = Fmt(u"Das Protokoll \"%s\" kann nicht geschrieben werden: %s", made.Path,
                                 ErrorCodeText(made.Error, true));
        DebugLog(3, 0, message);
        report(message);
        path.clear();
      } else {
        path = std::move(made.Path);
        Hold = std::move(made.Hold);
      }
    } else if (Program.LogFileInFull) {
      path = SystemFullPath(path);
    }
    if (!path.empty()) log.Open(path);
    CopyDebugFailuresIntoRunLog();
  }
  LogStep(Fmt(u"%s, Version %s", ProgramFileName(), GetFileVersionText(u"0409", false)));
  LogStep(u"Parameter: " + JoinedArguments(Options.Arguments));
}

// From the parsed command line to the program's job; the code that the run
// ends with, before FinishRun. Claim holds the program's name from its claim
// on: the caller keeps it to the very end of the program.
ExitCode StartAndRun(const ProgramShell& Program, const CommandLineResult& Parsed,
                     std::optional<SingleInstanceClaim>& Claim) {
  const CommandLineOptions& options = Parsed.Options;
  if (!Parsed.Ok()) return Refuse(ExitCode::CouldNotStart, Parsed.Error);
  // A callback that returns a code ends the run with it; nullopt lets it go on. This check applies
  // even to a request for help, whereas CheckBeforeClaim is never reached by one.
  if (Program.CheckBeforeHelp) {
    if (const std::optional<ExitCode> refused = Program.CheckBeforeHelp(options)) return *refused;
  }
  if (options.Help) {
    ui::MessageDlg(CommandLineHelp(Program.Kind), ui::DlgType::Information, ui::DlgButtons::Ok);
    return ExitCode::Success;
  }
  if (Program.CheckBeforeClaim) {
    if (const std::optional<ExitCode> refused = Program.CheckBeforeClaim(options)) return *refused;
  }
  // Two copies at once would work on the same files and the same record.
  Claim = ClaimSingleInstance(SingleInstanceName(Program.Kind));
  // The own name is claimed before the other program's is looked up. If both start together, at
  // least one then sees the other; with the order reversed, both could find nothing and go on.
  if (!Claim) return Refuse(ExitCode::CouldNotStart, SecondInstanceMessage(Program.Kind));
  // Nor while the other program of the add-on installs or removes it.
  if (SingleInstanceClaimed(SingleInstanceName(OtherProgram(Program.Kind))))
    return Refuse(ExitCode::CouldNotStart, OtherProgramRunningMessage(Program.Kind));
  return Program.Run(options);
}

int RunProgramBody(const ProgramShell& Program, TextView Arguments) {
  const CommandLineResult parsed = ParseCommandLine(Arguments, Program.Kind);
  if (Program.HandOver) {
    if (const std::optional<int> handed = Program.HandOver(parsed, Arguments)) return *handed;
  }
  ui::SuppressMessageBoxes(parsed.Options.SuppressMsgBoxes);
  win::UniqueHandle logHold;
  OpenRunLog(Program, parsed.Options, logHold);
  // Held until the program's last word has been said.
  std::optional<SingleInstanceClaim> claim;
  const int code = FinishRun(StartAndRun(Program, parsed, claim));
  logHold.Reset();
  return Program.AfterEnd ? Program.AfterEnd(code) : code;
}

}  // namespace

int RunProgram(const ProgramShell& Program, TextView Arguments) {
  return ui::RunProgramGuarded(ProgramName(Program.Kind), [&] { return RunProgramBody(Program, Arguments); });
}

Text ProgramName(ProgramKind Program) {
  return Program == ProgramKind::Setup ? Text(u"Das Setup") : Text(u"Die Deinstallation");
}

// The library search is restricted first, so that it already covers whatever the later steps load.
int StartProcess(const Text& Title, int (*Program)(TextView Arguments)) {
  LoadLibrariesFromSystemFolderOnly();
  StartDebugLog(CommandLineArguments());
  ui::InitializeApplication();
  ui::SetApplicationTitle(Title);
  return Program(ArgumentsOfCommandLine(FromW(GetCommandLineW())));
}

namespace {


}  // namespace

DefaultLog CreateDefaultLog(const Text& Stem) {
  wchar_t temp[MAX_PATH + 1] = {};
  const DWORD length = GetTempPathW(MAX_PATH + 1, temp);
  SYSTEMTIME t;
  GetLocalTime(&t);
  const Text name = WithSeparator(FromW(temp, length)) + Fmt(u"%s %04u-%02u-%02u %02u-%02u-%02u", Stem, t.wYear,
                                                             t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond);
  // The temporary folder is the user's: anyone working under the user's
  // name may have put a file or a link at the name of the moment before.
  constexpr int kRandomNames = 16;
  DefaultLog log;
  for (int attempt = 0; attempt <= kRandomNames; ++attempt) {
    if (attempt == 0) {
      log.Path = name + u".log";
    } else {
      const Text random = RandomHexDigits(4);
      if (random.empty()) break;
      log.Path = name + u" " + random + u".log";
    }
    // A new file or nothing: a name that is taken (by a link too, which is
    // not followed) fails. Read access alone, so that the log's own writes
    // (which share reading only) can open it beside this handle.
    log.Hold.Reset(CreateFileW(W(log.Path), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (log.Hold) return log;
    log.Error = GetLastError();
  }
  return log;
}

// Hands Result back unchanged, so a caller can report and leave in one return statement.
ExitCode Refuse(ExitCode Result, const Text& Message) {
  // The box's text reaches the log anyway.
  if (!TheRunLog().IsOpen()) DebugLog(3, 0, Message);
  ui::MessageDlg(Message, ui::DlgType::Error, ui::DlgButtons::Ok);
  return Result;
}

// Zero from EnablePrivileges counts as success and gives nullopt; any other value shows the
// message and ends in CouldNotStart.
std::optional<ExitCode> RefuseWithoutRights(ProgramKind Program) {
  if (EnablePrivileges(StartupPrivileges) == 0) return std::nullopt;
  const Text message = Program == ProgramKind::Setup
                           ? Text(u"Keine ausreichende Rechte zum Ausführen des Setups!\\\\Bitte mit Administrator "
                                  u"Rechten erneut ausführen.")
                           : Text(u"Keine ausreichende Rechte zum Ausführen des Uninstaller!\\\\Bitte mit "
                                  u"Administrator Rechten erneut ausführen.");
  return Refuse(ExitCode::CouldNotStart, GetLangText(32, message));
}

}  // namespace shell
