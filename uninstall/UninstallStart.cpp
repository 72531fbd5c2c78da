#include "UninstallStart.h"

#include <windows.h>

#include <memory>
#include <optional>

#include "system/BusyFile.h"
#include "system/BusyFile.win.h"
#include "ProgramShell.h"
#include "ProgressWindow.h"
#include "system/RunLog.h"
#include "program/RunOutcome.h"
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
    return false;
  }
  void MarkRunEnded() override {}
  void CloseMainWindow() override {}
  void EnableCloseButton(const Text&) override {}
  void DisableCancel() override {}
  void ShowResult(bool, const Text& Line) override { LogStep(Line); }
  // A changed script or refused records: a box (unless boxes are
  // suppressed, then the log keeps the text).
  void ShowWarning(const Text& Message) override {
    LogStep(Message);
    ui::MessageDlg(Message, ui::DlgType::Warning, ui::DlgButtons::Ok);
  }

 private:
  std::unique_ptr<ui::ProgressWindow> window_;
  Text label_;
  BusyFileDecision busy_ = WaitForBusyFile();
};

}  // namespace

ExitCode RunUnattendedUninstall(const CommandLineOptions& Options) {
  LogStep(Options.VerySilent ? u"Unbeaufsichtigte Deinstallation ohne Fenster" : u"Unbeaufsichtigte Deinstallation");
  if (const std::optional<ExitCode> refused = shell::RefuseWithoutRights(ProgramKind::Uninstall)) return *refused;
  UninstallerFolder = InstalledUninstallerFolder();
  LogStep(u"Skript: " + UninstallerFolder + u"Uninstall.dat");
  UnattendedView view(!Options.VerySilent);
  try {
    return ExitCodeFor(RunUninstall(UninstallerFolder, u"Uninstall.dat", view));
  } catch (const std::exception& e) {
    return shell::Refuse(ExitCodeFor(RunOutcome::Failed), ui::ExceptionText(e));
  }
}

namespace {

// Why the installed uninstaller did not hand over although it is the one
// that the uninstall entry names; said in the log once it is open.
Text HandOverRefusal;

// The installed uninstaller leaves the work to a temporary copy of itself,
// which can remove it afterwards (TemporaryCopy.h); the copy keeps the log
// and shows every window.
std::optional<int> HandOver(const CommandLineResult& Parsed, TextView Arguments) {
  if (!Parsed.Ok() || Parsed.Options.Help || !Parsed.Options.TempCopy.empty()) return std::nullopt;
  return HandOverToTemporaryCopy(Arguments, HandOverRefusal);
}

// In the temporary copy: the installed uninstaller that started it must be
// the one that the add-on's uninstall entry names.
std::optional<ExitCode> AcceptInstalledOriginal(const CommandLineOptions& Options) {
  if (Options.TempCopy.empty()) return std::nullopt;
  Text refusal;
  if (!TheInstalledOriginal().Accept(Options.TempCopy, refusal)) return shell::Refuse(ExitCode::CouldNotStart, refusal);
  return std::nullopt;
}

// The uninstaller's own job: the unattended replay or the window.
ExitCode RunUninstaller(const CommandLineOptions& Options) {
  if (!HandOverRefusal.empty()) LogStep(HandOverRefusal);
  if (Options.Unattended()) return RunUnattendedUninstall(Options);

  TUninstallWindow fmSetupMain;
  ui::RunApplication(fmSetupMain);
  return fmSetupMain.Result;
}

// The run's result goes to the installed uninstaller, which then ends and
// is removed after a success (nothing without a hand-over).
int FinishHandOver(int Code) { return TheInstalledOriginal().Finish(Code); }

}  // namespace

int RunUninstallProgram(TextView Arguments) {
  // One run at a time: the installed uninstaller hands over before the
  // shell's claim, and its copy claims.
  shell::ProgramShell program;
  program.Kind = ProgramKind::Uninstall;
  program.LogStem = u"Addon-Uninstall";
  program.LogFileInFull = false;
  program.HandOver = HandOver;
  program.CheckBeforeClaim = AcceptInstalledOriginal;
  program.Run = RunUninstaller;
  program.AfterEnd = FinishHandOver;
  return shell::RunProgram(program, Arguments);
}

}  // namespace uninstall
