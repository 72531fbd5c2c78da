/*
 * Asks the shell for the start menu's common programs folder and for the target stored in a link
 * file.
 */
#include "support/Shell.h"

#include <windows.h>
#include <shlobj.h>
#include <shobjidl.h>

#include "system/WinHandle.h"
#include "text/Text.win.h"

namespace testsupport {

Text CommonProgramsFolder() {
  wchar_t path[MAX_PATH] = {};
  SHGetSpecialFolderPathW(nullptr, path, CSIDL_COMMON_PROGRAMS, TRUE);
  return FromW(path) + u"\\";
}

Text ShortcutTarget(const Text& LinkPath) {
  // Declared before the COM pointers, so it is destroyed after them and they are released while
  // COM is still initialised.
  win::ComScope com(COINIT_APARTMENTTHREADED);
  win::ComPtr<IShellLinkW> link;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW, link.PutVoid())))
    return Text();
  win::ComPtr<IPersistFile> file = link.As<IPersistFile>(IID_IPersistFile);
  if (!file || FAILED(file->Load(W(LinkPath), STGM_READ))) return Text();
  wchar_t target[MAX_PATH] = {};
  // The raw path comes back as stored, with environment variables unexpanded.
  if (FAILED(link->GetPath(target, MAX_PATH, nullptr, SLGP_RAWPATH))) return Text();
  return FromW(target);
}

}  // namespace testsupport
