// Making shell links: the Windows part of Shortcut.h.
#pragma once

#include <functional>

#include "system/Shortcut.h"

// The folder (with trailing backslash, except for quick launch which is used
// as the registry holds it) that receives links for a location code 0..3;
// empty when the registry holds no value or for other codes.
Text ShellFolderForLocation(uint8_t Location);

// The full path that CreateShortcut gives the link; empty when no folder
// can be determined.
Text ShortcutPath(const Text& Target, const Text& LinkName, uint8_t Location, const Text& Folder);

// Creates the link and sets LinkPath to its full path. Folder is the target
// folder for code 4 and an optional existing sub-folder of the shell folder
// for codes 0..3. When no folder can be determined (unknown code, missing
// shell-folder value, empty Folder for code 4) no link is made and LinkPath
// is left as it was. An empty WorkingDir means the target's own folder.
// The save of the link file is not checked. Raises AppError when the shell
// link object cannot be created. COM must be initialised on the thread.
// BetweenCalls (when given) runs between the shell calls, so that a caller
// with windows can keep them responsive.
void CreateShortcut(const Text& Target, const Text& LinkName, uint8_t Location, const Text& Folder,
                    const Text& WorkingDir, const Text& Arguments, const Text& Description, Text& LinkPath,
                    const std::function<void()>& BetweenCalls = {});
