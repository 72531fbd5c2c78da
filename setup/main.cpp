// The setup program: the installation wizard of the add-on, or an
// unattended installation with /SILENT or /VERYSILENT.
#include <windows.h>
#include "text/CommandLine.h"
#include "system/DebugLog.h"
#include "system/DllSearch.h"
#include "system/FilePaths.h"
#include "system/FilePaths.win.h"
#include "SetupStart.h"
#include "Ui.h"
#include "text/Text.win.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
  // Before anything can load a library: none from the program's own folder.
  LoadLibrariesFromSystemFolderOnly();
  StartDebugLog(CommandLineArguments());
  ui::InitializeApplication();
  ui::SetApplicationTitle(u"Setup");
  return setup::RunSetupProgram(ArgumentsOfCommandLine(FromW(GetCommandLineW())));
}
