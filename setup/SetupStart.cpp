#include "SetupStart.h"

#include <windows.h>

#include <memory>

#include "text/AppError.h"
#include "system/BusyFile.h"
#include "system/DebugLog.h"
#include "system/FilePaths.h"
#include "system/FileVersionsInfo.h"
#include "language/Language.h"
#include "system/Privileges.h"
#include "system/Privileges.win.h"
#include "ProgressWindow.h"
#include "text/ByteSize.h"
#include "text/ByteSize.win.h"
#include "ProductSettings.h"
#include "system/RunLog.h"
#include "program/SingleInstance.h"
#include "program/SingleInstance.win.h"
#include "Ui.h"
#include "system/SystemErrors.h"
#include "archive/ZipArchive.h"
#include "SetupWizard.h"
#include "InstallRun.h"
#include "text/Text.win.h"
#include "InstallPreparation.h"
#include "UnattendedInstall.h"

namespace setup {

namespace {

ExitCode Refuse(ExitCode Result, const Text& Message) {
  // The box's text reaches the log anyway.
  if (!TheRunLog().IsOpen()) DebugLog(3, 0, Message);
  ui::MessageDlg(Message, ui::DlgType::Error, ui::DlgButtons::Ok);
  return Result;
}

}  // namespace

Text DefaultLogPath(const Text& Stem) {
  wchar_t temp[MAX_PATH + 1] = {};
  const DWORD length = GetTempPathW(MAX_PATH + 1, temp);
  SYSTEMTIME t;
  GetLocalTime(&t);
  return WithSeparator(FromW(temp, length)) +
         Fmt(u"%s %04u-%02u-%02u %02u-%02u-%02u.log", Stem, t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond);
}

namespace {

int RunSetupProgramBody(TextView Arguments) {
  const TProductSettings product = MakeProductSettings();
  const CommandLineResult parsed = ParseCommandLine(Arguments, ProgramKind::Setup);
  const CommandLineOptions& options = parsed.Options;
  ui::SuppressMessageBoxes(options.SuppressMsgBoxes);
  RunLog& log = TheRunLog();
  log.SetSecret(product.ArchivePassword);
  log.SetFailureReporter([](const Text& Message) { ui::MessageDlg(Message, ui::DlgType::Warning, ui::DlgButtons::Ok); });
  if (options.Log) {
    log.Open(options.LogFile.empty() ? DefaultLogPath(u"Addon-Setup") : SystemFullPath(options.LogFile));
    CopyDebugFailuresIntoRunLog();
  }
  LogStep(Fmt(u"%s, Version %s", ProgramFileName(), GetFileVersionText(u"0409", false)));
  LogStep(u"Parameter: " + JoinedArguments(options.Arguments));

  if (!parsed.Ok()) return FinishRun(Refuse(ExitCode::CouldNotStart, parsed.Error));
  if (options.HasDir && FileExists(SystemFullPath(options.Dir)))
    return FinishRun(Refuse(ExitCode::CouldNotStart, u"/DIR nennt eine Datei, keinen Ordner: " + options.Dir));
  if (options.Help) {
    ui::MessageDlg(CommandLineHelp(ProgramKind::Setup), ui::DlgType::Information, ui::DlgButtons::Ok);
    return FinishRun(ExitCode::Success);
  }
  // Two setups at once would write the same files and the same record.
  const std::optional<SingleInstanceClaim> claim = ClaimSingleInstance(SingleInstanceName(ProgramKind::Setup));
  if (!claim) return FinishRun(Refuse(ExitCode::CouldNotStart, SecondInstanceMessage(ProgramKind::Setup)));
  // Nor while the add-on's uninstaller takes it out.
  if (SingleInstanceClaimed(SingleInstanceName(ProgramKind::Uninstall)))
    return FinishRun(Refuse(ExitCode::CouldNotStart, OtherProgramRunningMessage(ProgramKind::Setup)));
  // A run that was killed (task manager, crash, power loss) left its
  // journal: it is taken back before anything else begins.
  const Recovery recovered = RecoverAtStart(product, !options.Unattended());
  if (options.Unattended()) return FinishRun(RunUnattendedInstallation(options, product, recovered));

  TSetupWizard fmSetupMain(product, recovered);
  if (options.HasDir) fmSetupMain.PresetDestination = WithSeparator(SystemFullPath(options.Dir));
  if (options.HasSource) fmSetupMain.leSource.SetText(WithSeparator(SystemFullPath(options.Source)));
  ui::RunApplication(fmSetupMain);
  return FinishRun(fmSetupMain.Result);
}

}  // namespace

int RunSetupProgram(TextView Arguments) {
  return ui::RunProgramGuarded(u"Das Setup", [&] { return RunSetupProgramBody(Arguments); });
}

}  // namespace setup
