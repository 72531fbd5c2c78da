// The text format of the game store's own files: its list of libraries
// (config\libraryfolders.vdf, in older stores steamapps\libraryfolders.vdf)
// and a game's manifest in a library (steamapps\appmanifest_<id>.acf).
//
// The format is a tree of quoted keys, each followed by a quoted value or by
// a block in braces:
//
//   "AppState"
//   {
//     "appid"      "904117"
//     "installdir" "KOVARI 2"
//   }
//
// Backslashes escape ("\\" is one backslash, "\"" a quote, "\n" and "\t"
// as usual); "//" starts a comment up to the end of the line; a word
// without quotes counts as a quoted one; a condition in brackets after a
// value ("[$WIN32]") is skipped. Keys compare without regard to case, as
// the store reads them. The reader is portable and takes whatever bytes it
// is given: a damaged file gives what stood before the damage and false.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "text/Text.h"

struct StoreNode {
  Text Key;
  Text Value;  // a value's text; empty for a block
  bool IsBlock = false;
  std::vector<StoreNode> Children;  // a block's keys in file order

  // The first child named Key (any case), or nullptr.
  const StoreNode* Find(TextView Key) const;
  // The text of the first child value named Key; empty when there is none
  // or it is a block.
  Text ValueOf(TextView Key) const;
};

// Reads Utf8 (a byte order mark at its start is skipped) into Root, a block
// holding the file's top-level keys. False when the text breaks off or is
// malformed (a brace that does not match, a key without its value, a block
// nested deeper than the store ever writes): Root then holds what was read
// before.
bool ParseStoreKeyValues(std::string_view Utf8, StoreNode& Root);

// The libraries that a library list names, in file order, as written (the
// backslashes unescaped): both forms, the one with a block per library
// ("libraryfolders" { "0" { "path" "C:\\..." ... } }) and the older one
// with the path as the value of a numbered key ("LibraryFolders" { "1"
// "D:\\SteamLibrary" }). Keys that are no numbers (the older form's
// "TimeNextStatsReport", "ContentStatsID") are no libraries.
std::vector<Text> StoreLibraryPaths(const StoreNode& Root);

// What a game's manifest says: the folder below the library's
// "steamapps\common" and its state.
struct StoreManifest {
  Text AppId;
  Text InstallDir;
  bool HasStateFlags = false;
  uint32_t StateFlags = 0;
  // The store counts the game as installed: the "fully installed" bit (4)
  // is set, or the manifest says nothing of its state.
  bool FullyInstalled() const { return !HasStateFlags || (StateFlags & 4u) != 0; }
};
// False when Root holds no "AppState" block or it names no usable folder
// (empty, or more than one folder name: a separator, a colon, "." or "..").
bool ReadStoreManifest(const StoreNode& Root, StoreManifest& Manifest);

// The store's number of a game from the name of its uninstall entry ("Steam
// App 904117" gives "904117"); empty when the name does not end in a
// number after "App ".
Text StoreAppIdOfEntry(TextView EntryName);
