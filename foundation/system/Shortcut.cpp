/*
 * Derives a link's file name from its given name or its target.
 */
#include "system/Shortcut.h"

#include "text/PathText.h"

Text ShortcutFileName(const Text& LinkName, const Text& Target) {
  const Text& name = LinkName.empty() ? Target : LinkName;
  // With an empty LinkName, the target "C:\Tools\app.exe" gives "app.lnk".
  return LastSegment(WithoutExtension(name, PathSyntax::WindowsColonEnds), PathSyntax::WindowsColonEnds) + u".lnk";
}
