// The shell's folder dialog.
#pragma once

#include "text/Text.h"

#ifdef _WIN32
#include <windows.h>

// Shows the folder dialog with Title above the tree, InitialFolder selected
// (when not empty and existing) and a new-folder button when AllowNewFolder.
// Result: the chosen folder's file-system path as the shell gives it
// (without trailing backslash except for a drive root such as D:\), or
// empty text when the user cancels or the choice has no file-system path.
// Owner is the dialog's owner window; null means the thread's active window.
// Needs OLE initialised on the calling thread (single-threaded apartment).
// One dialog at a time: the preselected folder is kept module-wide.
Text BrowseForFolder(const Text& Title, const Text& InitialFolder, bool AllowNewFolder, HWND Owner = nullptr);
#endif
