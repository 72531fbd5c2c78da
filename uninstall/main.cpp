// The uninstall program: takes the add-on out again by replaying the
// uninstall.dat that the setup left beside it.
#include <windows.h>
#include "text/CommandLine.h"
#include "system/DebugLog.h"
#include "system/DllSearch.h"
#include "system/FilePaths.h"
#include "system/FilePaths.win.h"
#include "UninstallStart.h"
#include "Ui.h"
#include "text/Text.win.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
  // Before anything can load a library: none from the program's own folder.
  LoadLibrariesFromSystemFolderOnly();
  StartDebugLog(CommandLineArguments());
  ui::InitializeApplication();
  ui::SetApplicationTitle(u"Uninstaller");
  return uninstall::RunUninstallProgram(ArgumentsOfCommandLine(FromW(GetCommandLineW())));
}
