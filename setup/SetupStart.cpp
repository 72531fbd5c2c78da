#include "SetupStart.h"

#include <optional>

#include "ProductSettings.h"
#include "ProgramShell.h"
#include "SetupWizard.h"
#include "InstallPreparation.h"
#include "InstallRun.h"
#include "UnattendedInstall.h"
#include "Ui.h"
#include "system/FilePaths.h"
#include "system/FilePaths.win.h"
#include "text/PathText.h"

namespace setup {

namespace {

// A /DIR that names a file is refused before the help is shown.
std::optional<ExitCode> RefuseDirThatIsAFile(const CommandLineOptions& Options) {
  if (Options.HasDir && FileExists(SystemFullPath(Options.Dir)))
    return shell::Refuse(ExitCode::CouldNotStart, u"/DIR nennt eine Datei, keinen Ordner: " + Options.Dir);
  return std::nullopt;
}

// The setup's own job: a run that was killed (task manager, crash, power
// loss) left its journal, which is taken back before anything else begins;
// then the unattended installation or the wizard.
ExitCode RunSetup(const CommandLineOptions& Options, const TProductSettings& Product) {
  const Recovery recovered = RecoverAtStart(Product, !Options.Unattended());
  if (Options.Unattended()) return RunUnattendedInstallation(Options, Product, recovered);

  TSetupWizard fmSetupMain(Product, recovered);
  if (Options.HasDir) fmSetupMain.PresetDestination = WithSeparator(SystemFullPath(Options.Dir));
  if (Options.HasSource) fmSetupMain.leSource.SetText(WithSeparator(SystemFullPath(Options.Source)));
  ui::RunApplication(fmSetupMain);
  return fmSetupMain.Result;
}

}  // namespace

int RunSetupProgram(TextView Arguments) {
  const TProductSettings product = MakeProductSettings();
  shell::ProgramShell program;
  program.Kind = ProgramKind::Setup;
  program.LogStem = u"Addon-Setup";
  program.LogSecret = product.ArchivePassword;
  program.CheckBeforeHelp = RefuseDirThatIsAFile;
  program.Run = [&product](const CommandLineOptions& Options) { return RunSetup(Options, product); };
  return shell::RunProgram(program, Arguments);
}

}  // namespace setup
