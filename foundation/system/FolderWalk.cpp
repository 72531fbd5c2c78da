#include "system/FolderWalk.h"

#include <vector>

#include "system/FilePaths.h"

bool MakeFolderChain(const Text& Folder, uint32_t& Error, const std::function<void(const Text&)>& BeforeMaking) {
  if (!FitsPathLimits(Folder, true)) {
    Error = kPathTooLongError;
    return false;
  }
  // Lengths of the missing folders, each a prefix of Folder, innermost first.
  std::vector<size_t> missing;
  Text current = Folder;
  while (!IsPathRoot(current, kSystemPathSyntax) && !FolderExists(current)) {
    missing.push_back(current.size());
    Text parent = ParentFolder(current, kSystemPathSyntax);
    if (parent.size() >= current.size()) break;
    current = std::move(parent);
  }

  bool failed = false;
  for (auto end = missing.rbegin(); end != missing.rend(); ++end) {
    const Text folder = Folder.substr(0, *end);
    if (BeforeMaking) BeforeMaking(folder);
    if (failed) continue;
    uint32_t code = 0;
    // A folder that someone else made meanwhile is as good as one made here.
    if (!MakeOneFolder(folder, code) && !FolderExists(folder)) {
      failed = true;
      Error = code;
    }
  }
  if (failed) return false;
  if (FolderExists(Folder)) return true;
  Error = kPathNotFoundError;
  return false;
}
