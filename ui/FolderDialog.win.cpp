/*
 * Runs the shell's folder dialog and turns the chosen item into a path; the start folder reaches
 * the callback through a module-wide text and is selected once the dialog reports that it is
 * initialised.
 */
#include "FolderDialog.h"

#include <shlobj.h>

#include "system/WinHandle.h"
#include "text/Text.win.h"

namespace {

// The folder that the dialog's callback selects; stays set after the call.
Text gPreselectedFolder;

int CALLBACK PreselectCallback(HWND Dialog, UINT Message, LPARAM, LPARAM) {
  if (Message == BFFM_INITIALIZED) {
    // TRUE tells the dialog that the last argument is a path string and not an item list.
    SendMessageW(Dialog, BFFM_SETSELECTIONW, TRUE, reinterpret_cast<LPARAM>(W(gPreselectedFolder)));
  }
  return 0;
}

}  // namespace

Text BrowseForFolder(const Text& Title, const Text& InitialFolder, bool AllowNewFolder, HWND Owner) {
  gPreselectedFolder = InitialFolder;
  wchar_t buffer[MAX_PATH + 1] = {};
  BROWSEINFOW info{};
  info.hwndOwner = Owner != nullptr ? Owner : GetActiveWindow();
  info.pidlRoot = nullptr;
  info.pszDisplayName = buffer;
  info.lpszTitle = W(Title);
  info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
  if (!AllowNewFolder) info.ulFlags |= BIF_NONEWFOLDERBUTTON;
  info.lpfn = InitialFolder.empty() ? nullptr : &PreselectCallback;
  info.lParam = 0;

  // The shell allocates the item list that it returns; the wrapper owns it from here, whichever
  // return is taken.
  win::UniqueCoTaskMem item(SHBrowseForFolderW(&info));
  if (!item) return Text();
  if (!SHGetPathFromIDListW(static_cast<PCIDLIST_ABSOLUTE>(item.Get()), buffer)) return Text();
  buffer[MAX_PATH] = 0;
  return FromW(buffer);
}
