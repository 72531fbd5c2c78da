/*
 * Answers the path questions with stat() and mkdir() and takes the limits from the system's
 * constants.
 */
#include <limits.h>
#include <sys/stat.h>

#include "system/FilePaths.h"

#include <cerrno>

const uint32_t kPathTooLongError = ENAMETOOLONG;
const uint32_t kPathNotFoundError = ENOENT;

namespace {
// stat() follows symbolic links, so a link counts as its target and a dangling one as absent.
bool StatOf(const Text& Path, struct stat& Info) {
  return !Path.empty() && stat(TextToUtf8(Path).c_str(), &Info) == 0;
}
}  // namespace

// Devices and pipes count as files here too.
bool FileExists(const Text& Path) {
  struct stat info;
  return StatOf(Path, info) && !S_ISDIR(info.st_mode);
}

bool FolderExists(const Text& Path) {
  struct stat info;
  return StatOf(Path, info) && S_ISDIR(info.st_mode);
}

bool MakeOneFolder(const Text& Path, uint32_t& Error) {
  if (mkdir(TextToUtf8(Path).c_str(), 0777) == 0) return true;
  Error = static_cast<uint32_t>(errno);
  return false;
}

Text SystemFullPath(const Text& Path) { return Path; }

SystemPathLimits PathLimits() { return {PATH_MAX - 1, PATH_MAX - 1, NAME_MAX}; }
