// Where the game's store keeps the game: its uninstall entry in the
// registry and its own library files. Only read.
#pragma once

#include <vector>

#include "text/Text.h"

// Where the game store keeps the game's install folder.
extern const Text GameStoreKey;
extern const Text GameStoreKeyWow;
// The value Val under the game store's uninstall entry, then under the
// 32-bit view's twin (both as the 32-bit view sees them), then under the
// entry in the native view (where the store keeps it on 64-bit Windows);
// empty when none holds a usable text (a value of another type or one that
// cannot be read counts as missing).
Text GameStoreLookup(const Text& Val);

// The store's own number of the game, from the name of its uninstall entry
// ("Steam App <number>"); empty when the name holds none.
Text GameStoreAppId();

// A folder in which the game store keeps the game, and what says so.
struct GameFolderCandidate {
  Text Folder;    // the entry's text as the store wrote it, or the full path
  Text Evidence;  // for the log: the entry and its view, or the library
  // Named by the store's uninstall entry, a value only administrators can
  // write (the library files lie in the store's folder, which its users may
  // change).
  bool FromEntry = false;
};

// The game folders that the store names and that exist, each once, in this
// order: the "InstallLocation" of its uninstall entry (32-bit view, then
// the native view); then, from the store's own folders ("SteamPath" below
// HKCU\Software\Valve\Steam, "InstallPath" below HKLM\SOFTWARE\Valve\Steam
// in the 32-bit and the native view), each library (the store's folder
// first, then those that config\libraryfolders.vdf and the older
// steamapps\libraryfolders.vdf list, in either form) whose
// steamapps\appmanifest_<number>.acf names a folder below
// steamapps\common that exists and that the store counts as fully
// installed. Libraries on drives that are gone, files that cannot be read
// and stale manifests are passed over.
std::vector<GameFolderCandidate> FindGameFolders();
