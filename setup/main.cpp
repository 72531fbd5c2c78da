// The setup program: the installation wizard of the add-on.
#include <windows.h>
#include "DebugLog.h"
#include "FilePaths.h"
#include "Ui.h"
#include "fSetupMain.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
  StartDebugLog(CommandLineArguments());
  ui::InitializeApplication();
  ui::SetApplicationTitle(u"Setup");
  setup::TfmSetupMain fmSetupMain;
  return ui::RunApplication(fmSetupMain);
}
