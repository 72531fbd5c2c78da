// Folder texts end in a backslash; these are the few file-system questions
// that the programs ask about a path.
#pragma once

#include <vector>

#include "Text.h"

// Path with one trailing backslash added unless it ends in one already.
Text WithBackslash(const Text& Path);

#ifdef _WIN32
bool FileExists(const Text& Path);    // an existing file, not a folder
bool FolderExists(const Text& Path);  // an existing folder; false for empty text

// The program's command-line arguments, without the program name.
std::vector<Text> CommandLineArguments();
#endif
