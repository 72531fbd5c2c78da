// Where the programs load libraries from.
//
// Both programs run with administrator rights from folders that other users
// may be able to write (the game folder, a download folder). A library put
// beside the program under a system library's name (version.dll,
// msimg32.dll, ...) must not be loaded in its place.
//
// What holds, from the first instruction on:
// - the import table names only libraries the system itself keeps in its
//   list of known libraries (KnownDLLs: kernel32, user32, gdi32, advapi32,
//   shell32, ole32, oleaut32, msvcrt, and ntdll, which the system maps
//   before any other); those always come from the system folder, and
//   scripts/check-imports refuses a program that imports any other;
// - the other system libraries (comctl32, msimg32, version, bcrypt) are
//   not in the import table at all: the functions of theirs that the
//   programs (and libzip) call are defined in the program itself
//   (SystemImports.win.cpp, linked in place of their import libraries),
//   and each finds the real one on its first call in the library loaded
//   from the system folder only; comctl32 comes, as the manifest asks,
//   from the side-by-side store;
// - LoadLibrariesFromSystemFolderOnly(), the first call of both programs,
//   makes every later load by name (also on behalf of the system's own
//   libraries) search the system folder only;
// - a library the code loads itself goes through LoadSystemLibrary
//   (DllSearch.win.h).
#pragma once

// Loads every library loaded from here on (by name, also on behalf of the
// system's own libraries) from the system folder only. The first call of
// both programs. False when the system offers neither way (then the
// current folder is at least taken off the search path).
bool LoadLibrariesFromSystemFolderOnly();
