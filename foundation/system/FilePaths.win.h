// The program's own command line: the Windows part of FilePaths.h.
#pragma once

#include <windows.h>

#include "system/FilePaths.h"

// The program's command-line arguments, without the program name.
std::vector<Text> CommandLineArguments();

// The final path of what Handle refers to (links followed), as the system
// gives it, without its "\\?\" prefix ("\\?\UNC\server\..." comes as
// "\\server\..."); empty text when the system cannot tell.
Text FinalPathOfHandle(HANDLE Handle);
