#include "UninstallStart.h"

#include <windows.h>

#include <memory>

#include "text/AppError.h"
#include "system/BusyFile.h"
#include "system/DebugLog.h"
#include "system/FileVersionsInfo.h"
#include "language/Language.h"
#include "text/PathText.h"
#include "system/Privileges.h"
#include "system/Privileges.win.h"
#include "ProgressWindow.h"
#include "system/RunLog.h"
#include "program/SingleInstance.h"
#include "program/SingleInstance.win.h"
#include "TemporaryCopy.h"
#include "Ui.h"
#include "UninstallWindow.h"
#include "UninstallRun.h"
#include "text/Text.win.h"

namespace uninstall {

namespace {

// The replay as an unattended run shows it: /SILENT a small progress window
// without a cancel button (the replay cannot be cancelled), /VERYSILENT
// nothing; every step goes to the log.
class UnattendedView : public TUninstallView {
 public:
  explicit UnattendedView(bool ShowWindow) {
    if (ShowWindow) window_ = std::make_unique<ui::ProgressWindow>(ui::ApplicationTitle(), Text());
  }
  void SetStepLabel(const Text& Label) override {
    label_ = Label;
    LogStep(Label);
  }
  void SetStepText(const Text& Value) override {
    LogStep(Value);
    if (window_) window_->SetStep(label_ + u": " + Value);
  }
  void SetProgress(int Percent) override {
    if (window_) window_->SetProgress(Percent);
  }
  void ProcessMessages() override {
    if (window_) ui::ProcessMessagesNowAndThen();
  }
  // No question in an unattended run: it waits a few seconds for the file.
  bool RetryBusyFile(const Text& Path, const Text& Holders) override { return busy_(Path, Holders); }
  bool AskContinueWithoutScript(const Text& Question) override {
    LogStep(Question + u" -> Nein");
    declined_ = true;
    return false;
  }
  void MarkRunEnded() override {}
  void CloseMainWindow() override {}
  void EnableCloseButton(const Text&) override {}
  void DisableCancel() override {}
  void ShowResult(bool Success, const Text& Line) override {
    LogStep(Line);
    // Declining to go on without a script changed nothing.
    if (!declined_) result_ = Success ? ExitCode::Success : ExitCode::FailedUndone;
  }
  // A changed script or refused records: a box (unless boxes are
  // suppressed, then the log keeps the text).
  void ShowWarning(const Text& Message) override {
    LogStep(Message);
    ui::MessageDlg(Message, ui::DlgType::Warning, ui::DlgButtons::Ok);
  }
  ExitCode Result() const { return result_; }

 private:
  std::unique_ptr<ui::ProgressWindow> window_;
  Text label_;
  ExitCode result_ = ExitCode::CancelledBefore;
  bool declined_ = false;
  BusyFileDecision busy_ = WaitForBusyFile();
};

ExitCode Refuse(ExitCode Result, const Text& Message) {
  // The box's text reaches the log anyway.
  if (!TheRunLog().IsOpen()) DebugLog(3, 0, Message);
  ui::MessageDlg(Message, ui::DlgType::Error, ui::DlgButtons::Ok);
  return Result;
}

Text DefaultLogPath() {
  wchar_t temp[MAX_PATH + 1] = {};
  const DWORD length = GetTempPathW(MAX_PATH + 1, temp);
  SYSTEMTIME t;
  GetLocalTime(&t);
  return WithSeparator(FromW(temp, length)) + Fmt(u"Addon-Uninstall %04u-%02u-%02u %02u-%02u-%02u.log", t.wYear,
                                                  t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond);
}

}  // namespace

ExitCode RunUnattendedUninstall(const CommandLineOptions& Options) {
  LogStep(Options.VerySilent ? u"Unbeaufsichtigte Deinstallation ohne Fenster" : u"Unbeaufsichtigte Deinstallation");
  if (EnablePrivileges(StartupPrivileges) != 0) {
    return Refuse(ExitCode::CouldNotStart, GetLangText(32, u"Keine ausreichende Rechte zum Ausführen des "
                                                           u"Uninstaller!\\\\Bitte mit Administrator Rechten erneut "
                                                           u"ausführen."));
  }
  UninstallerFolder = InstalledUninstallerFolder();
  LogStep(u"Skript: " + UninstallerFolder + u"Uninstall.dat");
  UnattendedView view(!Options.VerySilent);
  try {
    RunUninstall(UninstallerFolder, u"Uninstall.dat", view);
  } catch (const std::exception& e) {
    const auto* app = dynamic_cast<const AppError*>(&e);
    return Refuse(ExitCode::FailedUndone, app ? app->Message() : TextFromUtf8(e.what()));
  }
  return view.Result();
}

namespace {

int RunUninstallProgramBody(TextView Arguments) {
  const CommandLineResult parsed = ParseCommandLine(Arguments, ProgramKind::Uninstall);
  const CommandLineOptions& options = parsed.Options;
  // The installed uninstaller leaves the work to a temporary copy of itself,
  // which can remove it afterwards (TemporaryCopy.h); the copy keeps the
  // log and shows every window.
  if (parsed.Ok() && !options.Help && options.TempCopy.empty()) {
    if (const std::optional<int> copied = HandOverToTemporaryCopy(Arguments)) return *copied;
  }
  ui::SuppressMessageBoxes(options.SuppressMsgBoxes);
  RunLog& log = TheRunLog();
  log.SetFailureReporter([](const Text& Message) { ui::MessageDlg(Message, ui::DlgType::Warning, ui::DlgButtons::Ok); });
  if (options.Log) {
    log.Open(options.LogFile.empty() ? DefaultLogPath() : options.LogFile);
    CopyDebugFailuresIntoRunLog();
  }
  LogStep(Fmt(u"%s, Version %s", ProgramFileName(), GetFileVersionText(u"0409", false)));
  LogStep(u"Parameter: " + JoinedArguments(options.Arguments));

  if (!parsed.Ok()) return FinishRun(Refuse(ExitCode::CouldNotStart, parsed.Error));
  if (options.Help) {
    ui::MessageDlg(CommandLineHelp(ProgramKind::Uninstall), ui::DlgType::Information, ui::DlgButtons::Ok);
    return FinishRun(ExitCode::Success);
  }
  InstalledOriginal& original = TheInstalledOriginal();
  if (!options.TempCopy.empty()) {
    Text refusal;
    if (!original.Accept(options.TempCopy, refusal)) return FinishRun(Refuse(ExitCode::CouldNotStart, refusal));
  }
  // One run at a time (the installed uninstaller hands over without a
  // claim of its own: its copy claims).
  const std::optional<SingleInstanceClaim> claim = ClaimSingleInstance(SingleInstanceName(ProgramKind::Uninstall));
  if (!claim)
    return original.Finish(FinishRun(Refuse(ExitCode::CouldNotStart, SecondInstanceMessage(ProgramKind::Uninstall))));
  // Nor while the add-on's setup installs it.
  if (SingleInstanceClaimed(SingleInstanceName(ProgramKind::Setup)))
    return original.Finish(
        FinishRun(Refuse(ExitCode::CouldNotStart, OtherProgramRunningMessage(ProgramKind::Uninstall))));
  if (options.Unattended()) return original.Finish(FinishRun(RunUnattendedUninstall(options)));

  int result = 0;
  {
    TUninstallWindow fmSetupMain;
    ui::RunApplication(fmSetupMain);
    result = FinishRun(fmSetupMain.Result);
  }
  return original.Finish(result);
}

}  // namespace

int RunUninstallProgram(TextView Arguments) {
  return ui::RunProgramGuarded(u"Die Deinstallation", [&] { return RunUninstallProgramBody(Arguments); });
}

}  // namespace uninstall
