// Where the programs load libraries from.
//
// Both programs run with administrator rights from folders that other users
// may be able to write (the game folder, a download folder). A library put
// beside the program under a system library's name (version.dll,
// uxtheme.dll, ...) must not be loaded in its place.
#pragma once

// Loads every library loaded from here on (by name, also on behalf of the
// system's own libraries) from the system folder only. The first call of
// both programs. False when the system offers neither way (then the
// current folder is at least taken off the search path).
bool LoadLibrariesFromSystemFolderOnly();
