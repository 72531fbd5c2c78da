/*
 * Answers path and command-line questions through the Windows API. Both existence tests share one
 * attribute query and differ in the directory bit they expect, so a path that cannot be queried is
 * neither file nor folder.
 */
#include <windows.h>
#include <shellapi.h>

#include "FilePaths.h"

namespace {
DWORD AttributesOf(const Text& Path) {
  return Path.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(W(Path));
}
}  // namespace

bool FileExists(const Text& Path) {
  const DWORD attributes = AttributesOf(Path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool FolderExists(const Text& Path) {
  const DWORD attributes = AttributesOf(Path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

std::vector<Text> CommandLineArguments() {
  std::vector<Text> arguments;
  int count = 0;
  if (LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count)) {
    for (int i = 1; i < count; ++i) arguments.push_back(FromW(argv[i]));
    // The argument array is a single allocation, released as a whole.
    LocalFree(argv);
  }
  return arguments;
}
