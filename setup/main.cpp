// The setup program: the installation wizard of the add-on, or an
// unattended installation with /SILENT or /VERYSILENT.
#include <windows.h>

#include "ProgramShell.h"
#include "SetupStart.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int) { return shell::StartProcess(u"Setup", setup::RunSetupProgram); }
