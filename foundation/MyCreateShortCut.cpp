/*
 * Derives shortcut names and folder texts by text alone, without asking the file system.
 */
#include "MyCreateShortCut.h"

Text ShortcutFileName(const Text& LinkName, const Text& Target) {
  Text name = LinkName.empty() ? Target : LinkName;
  const size_t folderEnd = name.find_last_of(u"\\:");
  const size_t nameStart = folderEnd == Text::npos ? 0 : folderEnd + 1;
  const size_t dot = name.find_last_of(u'.');
  // A dot in a folder name is no extension: C:\a.b\run gives run.lnk.
  if (dot != Text::npos && dot >= nameStart) name.erase(dot);
  name += u".lnk";
  return name.substr(nameStart);
}

Text FolderPartOf(const Text& Path) {
  const size_t slash = Path.find_last_of(u'\\');
  return slash == Text::npos ? Text() : Path.substr(0, slash + 1);
}

// Empty text stays empty instead of becoming a root.
Text WithTrailingBackslash(const Text& Folder) {
  if (Folder.empty() || Folder.back() == u'\\') return Folder;
  return Folder + u'\\';
}
