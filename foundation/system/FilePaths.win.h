// The program's own command line: the Windows part of FilePaths.h.
#pragma once

#include "system/FilePaths.h"

// The program's command-line arguments, without the program name.
std::vector<Text> CommandLineArguments();
