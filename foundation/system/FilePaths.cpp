/*
 * Measures a path as a whole and segment by segment against the limits of the running system.
 */
#include "system/FilePaths.h"

bool FitsPathLimits(TextView Path, bool ForFolder) {
  const SystemPathLimits limits = PathLimits();
  const char16_t separator = PathSeparator(kSystemPathSyntax);
  while (!Path.empty() && Path.back() == separator) Path.remove_suffix(1);
  // Windows counts UTF-16 units, the native system bytes of UTF-8.
  auto length = [](TextView text) {
    return kSystemPathSyntax == PathSyntax::Posix ? TextToUtf8(text).size() : text.size();
  };
  if (length(Path) > (ForFolder ? limits.Folder : limits.File)) return false;
  size_t start = 0;
  // "ab/cd" is measured as 0 to 2 and 3 to 5; the empty segment between doubled separators has
  // length 0 and passes.
  while (start < Path.size()) {
    size_t end = Path.find(separator, start);
    if (end == TextView::npos) end = Path.size();
    if (length(Path.substr(start, end - start)) > limits.Segment) return false;
    start = end + 1;
  }
  return true;
}
