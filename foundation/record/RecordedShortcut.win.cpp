#include "record/RecordedShortcut.win.h"

#include <windows.h>

#include "record/UninstallScript.h"
#include "system/Shortcut.h"
#include "system/Shortcut.win.h"

void CreateShortcutLogged(const Text& Target, const Text& LinkName, uint8_t Location, const Text& Folder,
                          const Text& WorkingDir, const Text& Arguments, const Text& Description,
                          UninstallScript& Script, Text& LinkPath, const std::function<void()>& BetweenCalls) {
  // Start from an empty path: a stale text left in LinkPath by the caller
  // must never become a "Delete;" record for a link that was not made.
  LinkPath.clear();
  // The link's record reaches the journal before the link is saved; the
  // script gets it once the link is made.
  const Text planned = ShortcutPath(Target, LinkName, Location, Folder);
  if (!planned.empty()) Script.Announce(u"Delete;" + planned);
  SetLastError(ERROR_SUCCESS);
  CreateShortcut(Target, LinkName, Location, Folder, WorkingDir, Arguments, Description, LinkPath, BetweenCalls);
  if (!LinkPath.empty()) {
    Script.Append(u"Delete;" + LinkPath);
  } else {
    Script.Append(Fmt(u"CreateError;%u;%s", static_cast<unsigned long long>(GetLastError()), LinkPath));
  }
}
