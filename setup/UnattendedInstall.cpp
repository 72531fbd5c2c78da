/*
 * Carries out an installation without the wizard and turns its end into the program's exit code.
 * RunUnattendedInstallation checks the rights first, then prepares the job from the command line,
 * and only then creates the view and starts the run. UnattendedView stands where the wizard has
 * its progress page: it writes the steps to the log and passes them to a small window if there is
 * one.
 */
#include "UnattendedInstall.h"

#include <windows.h>

#include <memory>
#include <optional>

#include "system/BusyFile.h"
#include "system/BusyFile.win.h"
#include "ProgressWindow.h"
#include "ProductSettings.h"
#include "system/RunLog.h"
#include "Ui.h"
#include "InstallPreparation.h"
#include "InstallRun.h"
#include "ProgramShell.h"

namespace setup {

using shell::Refuse;

namespace {

// The run as an unattended installation shows it: /SILENT a small progress
// window (with a cancel button unless /NOCANCEL), /VERYSILENT nothing at
// all; every step goes to the log.
class UnattendedView : public TInstallView {
 public:
  UnattendedView(bool ShowWindow, bool CanCancel) {
    if (ShowWindow)
      window_ = std::make_unique<ui::ProgressWindow>(
          ui::ApplicationTitle(), CanCancel ? Text(u"Sind Sie sicher dass Sie das Setup abbrechen wollen ?") : Text());
  }

  void SetStepLabel(const Text& Label) override {
    // Kept because the window shows label and step in one line: "Installiere Addon" and "Kopiere
    // Dateien ... " become "Installiere Addon: Kopiere Dateien ... ".
    label_ = Label;
    LogStep(Label);
  }
  void SetStepText(const Text& Value) override {
    // An empty text clears the step in the window and would only leave an empty line in the log.
    if (!Value.empty()) LogStep(Value);
    if (window_) window_->SetStep(label_ + u": " + Value);
  }
  void SetProgress(int Percent) override {
    if (window_) window_->SetProgress(Percent);
  }
  void SetResultLine(const Text& Line, uint32_t) override { LogStep(Line); }
  void SetForwardButton(bool, const Text&) override {}
  void SetCancelEnabled(bool Enabled) override {
    if (window_) window_->SetCancelEnabled(Enabled);
  }
  void ShowErrorMessage(const Text& Message) override { ui::MessageDlg(Message, ui::DlgType::Error, ui::DlgButtons::Ok); }
  void ProcessMessages() override {
    if (window_) ui::ProcessMessagesNowAndThen();
  }
  // No question in an unattended run: it waits a few seconds for the file.
  bool RetryBusyFile(const Text& Path, const Text& Holders) override { return busy_(Path, Holders); }
  // Without a window nobody can cancel, so the run then goes through to its end or its failure.
  bool CancelRequested() override { return window_ && window_->CancelConfirmed(); }
  void RunStateChanged(bool) override {}

 private:
  std::unique_ptr<ui::ProgressWindow> window_;
  Text label_;
  BusyFileDecision busy_ = WaitForBusyFile();
};

}  // namespace

ExitCode RunUnattendedInstallation(const CommandLineOptions& Options, const TProductSettings& Product,
                                   const Recovery& AtStart) {
  LogStep(Options.VerySilent ? u"Unbeaufsichtigte Installation ohne Fenster" : u"Unbeaufsichtigte Installation");
  LogStep(u"Lizenzvertrag: durch den Aufruf angenommen");
  // Comes before the preparation, so that missing rights are reported as such and not as a later
  // error.
  if (const std::optional<ExitCode> refused = shell::RefuseWithoutRights(ProgramKind::Setup)) return *refused;
  const Preparation prepared = PrepareUnattendedInstallation(Product, AtStart, Options);
  if (!prepared.Ok()) {
    // An empty message: the start's box has said it already.
    if (prepared.Message.empty()) return prepared.Code;
    return Refuse(prepared.Code, prepared.Message);
  }

  // The window appears only once the job is ready; a refusal above never shows it.
  UnattendedView view(!Options.VerySilent, !Options.NoCancel);
  std::optional<RunOutcome> outcome;
  try {
    outcome = RunInstallation(*prepared.Job, view);
  } catch (const std::exception& e) {
    // The error ends here as a message and the failure's exit code.
    return Refuse(ExitCodeFor(RunOutcome::Failed), ui::ExceptionText(e));
  }
  // A run that gives no outcome counts as failed, so a caller never reads it as success.
  return ExitCodeFor(outcome.value_or(RunOutcome::Failed));
}

}  // namespace setup
