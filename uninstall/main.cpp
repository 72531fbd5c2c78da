// The uninstall program: takes the add-on out again by replaying the
// uninstall.dat that the setup left beside it.
#include <windows.h>
#include <shellapi.h>

#include <vector>

#include "DebugLog.h"
#include "Ui.h"
#include "fUninstallMain.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
  std::vector<Text> arguments;
  int count = 0;
  if (LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count)) {
    for (int i = 1; i < count; ++i) arguments.push_back(FromW(argv[i]));
    LocalFree(argv);
  }
  StartDebugLog(arguments);
  ui::InitializeApplication();
  ui::SetApplicationTitle(u"Uninstaller");
  TfmSetupMain fmSetupMain;
  return ui::RunApplication(fmSetupMain);
}
