// The setup program: the installation wizard of the add-on, or an
// unattended installation with /SILENT or /VERYSILENT.
#include <windows.h>
#include "CommandLine.h"
#include "DebugLog.h"
#include "FilePaths.h"
#include "SetupStart.h"
#include "Ui.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
  StartDebugLog(CommandLineArguments());
  ui::InitializeApplication();
  ui::SetApplicationTitle(u"Setup");
  return setup::RunSetupProgram(ArgumentsOfCommandLine(FromW(GetCommandLineW())));
}
