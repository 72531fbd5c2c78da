// The file-system questions that the programs and the archive layer ask
// about a path, the making of one folder, the system's own reading of a
// path and its limits. Paths are in the system's syntax (PathText.h, which
// this header brings along for the path texts themselves).
#pragma once

#include <cstdint>
#include <vector>

#include "text/PathText.h"
#include "text/Text.h"

bool FileExists(const Text& Path);    // an existing file, not a folder
bool FolderExists(const Text& Path);  // an existing folder; false for empty text

// Makes the one folder Path; its parent must exist. False with the system's
// error code in Error when it cannot be made (also when it exists already).
bool MakeOneFolder(const Text& Path, uint32_t& Error);

// Path as the system reads it. Windows: GetFullPathNameW, which makes the
// path absolute against the current folder, resolves "." and ".." segments,
// joins repeated separators, drops the dots and blanks at the end of a
// segment and turns a device name (CON, NUL.txt, ...) into its device path.
// Natively the text as it stands. Empty text when the system refuses it.
Text SystemFullPath(const Text& Path);

// The system's limits for a path that the programs hand to it. Windows,
// for programs that do not declare long-path support (these do not): at
// most MAX_PATH - 1 = 259 characters for a file and MAX_PATH - 13 = 247 for
// a folder (CreateDirectoryW keeps room for an 8.3 name), 255 for one
// segment. Natively: PATH_MAX - 1 and NAME_MAX bytes of UTF-8.
struct SystemPathLimits {
  size_t File;
  size_t Folder;
  size_t Segment;
};
SystemPathLimits PathLimits();

// Whether the system takes Path for a file, or with ForFolder for a folder:
// its length (a trailing separator not counted) and that of each segment
// within PathLimits().
bool FitsPathLimits(TextView Path, bool ForFolder);

// The system's error codes for a path beyond those limits and for a path
// whose folder is not there: ERROR_FILENAME_EXCED_RANGE and
// ERROR_PATH_NOT_FOUND on Windows, ENAMETOOLONG and ENOENT natively.
extern const uint32_t kPathTooLongError;
extern const uint32_t kPathNotFoundError;
