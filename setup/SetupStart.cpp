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
#include "ProgressWindow.h"
#include "text/ByteSize.h"
#include "ProductSettings.h"
#include "system/RunLog.h"
#include "Ui.h"
#include "system/SystemErrors.h"
#include "archive/ZipArchive.h"
#include "SetupWizard.h"
#include "InstallRun.h"
#include "ProgramShell.h"

namespace setup {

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
    label_ = Label;
    LogStep(Label);
  }
  void SetStepText(const Text& Value) override {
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
  bool CancelRequested() override { return window_ && window_->CancelConfirmed(); }
  void RunStateChanged(bool) override {}

 private:
  std::unique_ptr<ui::ProgressWindow> window_;
  Text label_;
  BusyFileDecision busy_ = WaitForBusyFile();
};

// The refusals of the unattended installation are the shell's.
using shell::Refuse;

}  // namespace

int64_t FreeBytesFor(const Text& Folder) {
  Text probe = Folder;
  while (!probe.empty() && !FolderExists(probe)) {
    const Text parent = ParentFolder(probe);
    if (parent == probe || parent.empty()) break;
    probe = parent;
  }
  ULARGE_INTEGER available{};
  if (probe.empty() || !GetDiskFreeSpaceExW(W(WithSeparator(probe)), &available, nullptr, nullptr)) return -1;
  return static_cast<int64_t>(available.QuadPart);
}

ExitCode RunUnattendedInstallation(const CommandLineOptions& Options) {
  LogStep(Options.VerySilent ? u"Unbeaufsichtigte Installation ohne Fenster" : u"Unbeaufsichtigte Installation");
  LogStep(u"Lizenzvertrag: durch den Aufruf angenommen");
  if (EnablePrivileges(StartupPrivileges) != 0) {
    return Refuse(ExitCode::CouldNotStart,
                  GetLangText(TextNoRights, u"Keine ausreichende Rechte zum Ausführen des Setups!\\\\Bitte mit "
                                            u"Administrator Rechten erneut ausführen."));
  }
  EstablishProductSettings();
  BuildStartMenuGroupFolder();
  SetupFolder = FolderPart(ProgramFileName());
  const Recovery recovered = RecoverInterruptedInstallation(ProductSettings.UninstallFolderName);
  ReportRecovery(recovered, false);
  // What a killed run left and could not all be taken back keeps its
  // journal: nothing may start until it is gone (the box above names it).
  if (recovered.Kind == Recovery::Outcome::Incomplete) return ExitCode::CouldNotPrepare;

  const Text source = Options.HasSource ? WithSeparator(SystemFullPath(Options.Source)) : SetupFolder;
  const Text dataFile = source + ProductSettings.DataFileName;
  LogStep(u"Datendatei: " + dataFile);
  if (!FileExists(dataFile)) return Refuse(ExitCode::CouldNotPrepare, u"Installations-Datei nicht gefunden:\n" + dataFile);

  Text destination;
  Text from;
  if (Options.HasDir) {
    destination = SystemFullPath(Options.Dir);
    from = u"/DIR";
  } else if (const Text store = TSetupWizard::GameStoreLookup(u"InstallLocation"); !store.empty()) {
    destination = store;
    from = u"Eintrag des Spiels";
  } else {
    destination = FallbackDestination;
    from = u"Vorgabe";
  }
  if (destination.empty()) return Refuse(ExitCode::CouldNotPrepare, u"Kein gültiger Zielordner: " + Options.Dir);
  LogStep(Fmt(u"Zielordner: %s (%s)", WithSeparator(destination), from));
  // Every record of the run names a path below it: one that the uninstaller
  // would refuse is refused now, before anything changes.
  const DestinationCheck checked = CheckDestination(destination);
  if (!checked.Ok()) return Refuse(ExitCode::CouldNotPrepare, checked.Problem);
  destination = checked.Folder;
  if (FileExists(destination.substr(0, destination.size() - 1)))
    return Refuse(ExitCode::CouldNotPrepare, u"Der Zielordner ist eine Datei:\n" + destination);

  ZipArchive archive;
  if (const ZipResult opened = archive.Open(dataFile); !opened.Ok())
    return Refuse(ExitCode::CouldNotPrepare, Fmt(u"Die Datendatei kann nicht gelesen werden:\n%s\n%s", dataFile, opened.Message));
  archive.Close();
  const int64_t needed = static_cast<int64_t>(ZipTotalSize(dataFile));
  const int64_t free = FreeBytesFor(destination);
  LogStep(Fmt(u"Benötigt: %s Bytes, frei: %s Bytes", IntToText(needed), free < 0 ? Text(u"unbekannt") : IntToText(free)));
  if (free >= 0 && free < needed) {
    return Refuse(ExitCode::CouldNotPrepare,
                  Fmt(u"Nicht genug freier Speicherplatz in\n%s\nBenötigt: %s, frei: %s.", destination,
                      FormatByteSize(0, false, static_cast<long double>(needed)),
                      FormatByteSize(0, false, static_cast<long double>(free))));
  }

  TInstallJob job;
  job.Destination = destination;
  job.SourceFolder = source;
  job.SetupProgramPath = ProgramFileName();
  job.SetupFolder = SetupFolder;
  job.Product = ProductSettings;
  UnattendedView view(!Options.VerySilent, !Options.NoCancel);
  int32_t page = PageCount;
  try {
    RunInstallation(job, view, page);
  } catch (const std::exception& e) {
    const auto* app = dynamic_cast<const AppError*>(&e);
    return Refuse(ExitCode::FailedUndone, app ? app->Message() : TextFromUtf8(e.what()));
  }
  if (page == 0) return ExitCode::Success;
  return view.CancelRequested() ? ExitCode::CancelledUndone : ExitCode::FailedUndone;
}

namespace {

// A /DIR that names a file is refused before the help is shown.
std::optional<ExitCode> RefuseDirThatIsAFile(const CommandLineOptions& Options) {
  if (Options.HasDir && FileExists(SystemFullPath(Options.Dir)))
    return Refuse(ExitCode::CouldNotStart, u"/DIR nennt eine Datei, keinen Ordner: " + Options.Dir);
  return std::nullopt;
}

// The setup's own job: the unattended installation or the wizard.
ExitCode RunSetup(const CommandLineOptions& Options) {
  if (Options.Unattended()) return RunUnattendedInstallation(Options);

  TSetupWizard fmSetupMain;
  if (Options.HasDir) fmSetupMain.PresetDestination = WithSeparator(SystemFullPath(Options.Dir));
  if (Options.HasSource) fmSetupMain.leSource.SetText(WithSeparator(SystemFullPath(Options.Source)));
  ui::RunApplication(fmSetupMain);
  return fmSetupMain.Result;
}

}  // namespace

int RunSetupProgram(TextView Arguments) {
  shell::ProgramShell program;
  program.Kind = ProgramKind::Setup;
  program.LogStem = u"Addon-Setup";
  program.LogSecret = ProductSettings.ArchivePassword;
  program.CheckBeforeHelp = RefuseDirThatIsAFile;
  program.Run = RunSetup;
  return shell::RunProgram(program, Arguments);
}

}  // namespace setup
