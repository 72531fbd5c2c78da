// The setup program: the installation wizard of the add-on.
#include <windows.h>
#include <shellapi.h>

#include <vector>

#include "DebugLog.h"
#include "Ui.h"
#include "fSetupMain.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
  std::vector<Text> arguments;
  int count = 0;
  if (LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count)) {
    for (int i = 1; i < count; ++i) arguments.push_back(FromW(argv[i]));
    LocalFree(argv);
  }
  StartDebugLog(arguments);
  ui::InitializeApplication();
  ui::SetApplicationTitle(u"Setup");
  TfmSetupMain fmSetupMain;
  return ui::RunApplication(fmSetupMain);
}
