// The uninstall program: takes the add-on out again by replaying the
// uninstall.dat that the setup left beside it.
#include <windows.h>

#include "ProgramShell.h"
#include "UninstallStart.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
  return shell::StartProcess(u"Uninstaller", uninstall::RunUninstallProgram);
}
