/*
 * Reduces a list of pending rename entries to the plain paths at or below a folder, ignoring case
 * when it compares them with the folder.
 */
#include "system/PendingRenames.h"

#include <algorithm>

#include "text/TextTools.h"

namespace {

// "\??\C:\a" -> "C:\a"; "!\??\C:\a" (replace) -> "C:\a".
Text PlainPath(Text Entry) {
  if (!Entry.empty() && Entry.front() == u'!') Entry.erase(0, 1);
  for (const Text prefix : {Text(u"\\??\\"), Text(u"\\\\?\\")})
    if (Entry.compare(0, prefix.size(), prefix) == 0) return Entry.substr(prefix.size());
  return Entry;
}

bool AtOrBelow(const Text& Path, const Text& Folder) {
  if (Folder.empty() || Path.size() < Folder.size()) return false;
  const Text folded = UpperCaseText(Path);
  Text root = UpperCaseText(Folder);
  if (root.back() == u'\\') root.pop_back();
  // The character after the root must be a backslash: for "C:\Game", "C:\Game\a" counts but
  // "C:\Game2\a" does not.
  return folded.compare(0, root.size(), root) == 0 && (folded.size() == root.size() || folded[root.size()] == u'\\');
}

}  // namespace

std::vector<Text> PendingRenamesBelow(const std::vector<Text>& Operations, const Text& Folder) {
  std::vector<Text> found;
  for (const Text& entry : Operations) {
    if (entry.empty()) continue;
    const Text path = PlainPath(entry);
    // Duplicates are matched exactly, so two spellings that differ in case are both kept.
    if (AtOrBelow(path, Folder) && std::find(found.begin(), found.end(), path) == found.end()) found.push_back(path);
  }
  return found;
}
