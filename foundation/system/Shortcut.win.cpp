/*
 * Creates shell links through COM and works out where they go. CreateShortcut fills a link object,
 * gets the full path from ShortcutPath and saves through the object's IPersistFile interface.
 * ShortcutPath takes its base folder from the registry through ShellFolderForLocation, except for
 * LinkInFolder. An empty folder text travels up this chain as the sign that no link can be made.
 */
#include "system/Shortcut.h"
#include "system/Shortcut.win.h"

#include <windows.h>
#include <shlobj.h>
#include <shobjidl.h>

#include "text/AppError.h"
#include "system/Registry.h"
#include "system/Registry.win.h"
#include "text/PathText.h"
#include "system/SystemErrors.h"
#include "system/WinHandle.h"
#include "text/Text.win.h"

namespace {

Text ReadUserShellValue(const Text& KeyPath, const Text& ValueName) {
  TRegistry registry(RegistryAccess32, HKEY_CURRENT_USER);
  if (!registry.OpenKey(KeyPath, true)) return Text();
  return registry.ReadString(ValueName);
}

const Text kShellFolders = u"\\Software\\MicroSoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

}  // namespace

Text ShellFolderForLocation(uint8_t Location) {
  switch (Location) {
    case LinkOnDesktop:
      return WithSeparator(ReadUserShellValue(kShellFolders, u"Desktop"));
    case LinkInQuickLaunch:
      return ReadUserShellValue(u"\\Software\\MicroSoft\\Windows\\CurrentVersion\\GrpConv\\MapGroups",
                                u"Quick Launch");
    case LinkInSendTo:
      return WithSeparator(ReadUserShellValue(kShellFolders, u"SendTo"));
    case LinkInStartMenu:
      return WithSeparator(ReadUserShellValue(kShellFolders, u"Start Menu"));
    default:
      return Text();
  }
}

Text ShortcutPath(const Text& Target, const Text& LinkName, uint8_t Location, const Text& Folder) {
  const Text folder = Location == LinkInFolder ? WithSeparator(Folder) : ShellFolderForLocation(Location);
  if (folder.empty()) return Text();
  Text fullPath = folder;
  // For the shell folders, Folder names a sub-folder: base "C:\Desk\" and Folder "Tools" give
  // "C:\Desk\Tools\" before the file name.
  if (!Folder.empty() && Location != LinkInFolder) fullPath += Folder + u"\\";
  return fullPath + ShortcutFileName(LinkName, Target);
}

void CreateShortcut(const Text& Target, const Text& LinkName, uint8_t Location, const Text& Folder,
                    const Text& WorkingDir, const Text& Arguments, const Text& Description, Text& LinkPath,
                    const std::function<void()>& BetweenCalls) {
  const auto pause = [&] {
    // Calling an empty std::function throws, and BetweenCalls is empty by default.
    if (BetweenCalls) BetweenCalls();
  };
  // The owner releases the link object on every way out, also when BetweenCalls throws.
  win::ComPtr<IShellLinkW> link;
  const HRESULT created =
      CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW, link.PutVoid());
  if (FAILED(created) || !link) RaiseSystemError(static_cast<uint32_t>(created));
  pause();
  link->SetPath(W(Target));  // S_FALSE when the target does not exist yet
  pause();
  link->SetArguments(W(Arguments));
  pause();
  link->SetDescription(W(Description));
  pause();

  const Text fullPath = ShortcutPath(Target, LinkName, Location, Folder);
  if (fullPath.empty()) {
    SetLastError(ERROR_PATH_NOT_FOUND);  // what a logged caller records
    return;
  }

  const Text workingFolder = WorkingDir.empty() ? FolderPart(Target) : WorkingDir;
  link->SetWorkingDirectory(W(workingFolder));
  pause();

  // The settings above live only in the link object until Save writes them, so they must all be
  // made before this point.
  if (win::ComPtr<IPersistFile> file = link.As<IPersistFile>(IID_IPersistFile)) {
    file->Save(W(fullPath), FALSE);
  }
  pause();
  LinkPath = fullPath;
  pause();
}
