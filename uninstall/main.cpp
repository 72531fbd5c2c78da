// The uninstall program: takes the add-on out again by replaying the
// uninstall.dat that the setup left beside it.
#include <windows.h>
#include "DebugLog.h"
#include "FilePaths.h"
#include "Ui.h"
#include "fUninstallMain.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
  StartDebugLog(CommandLineArguments());
  ui::InitializeApplication();
  ui::SetApplicationTitle(u"Uninstaller");
  uninstall::TfmSetupMain fmSetupMain;
  return ui::RunApplication(fmSetupMain);
}
