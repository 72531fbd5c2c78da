// Whether the store has moved the game with an installation of the add-on
// (record/MovedGame.h), on the store's word and the script's digest.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "text/Text.h"

struct GameFolderMove {
  Text From;      // the game folder that the script names, with its separator
  Text To;        // the folder that holds the uninstall folder now, likewise
  Text Evidence;  // what of the store names To, for the log
};

// The move of the installation whose uninstall folder UninstallFolder holds
// the script Lines (read as Bytes), when all of this holds:
// - Bytes are what the digest in the uninstall entry EntryKey covers (a key
//   only administrators can write);
// - the script's header names another game folder (RecordedGameFolder);
// - the uninstaller that the entry names lies in the uninstall folder of
//   that game folder, and is not there any more;
// - the store names UninstallFolder's parent as the game's folder: its
//   uninstall entry, an administrators-only value, or (unless EntryOnly)
//   its library files;
// - that folder leads to itself (no link on the way).
// Nothing otherwise; Why then says what is missing, or is empty when
// nothing points to a move at all (the script names this game folder).
std::optional<GameFolderMove> StoreMovedGame(const Text& UninstallFolder, const Text& UninstallFolderName,
                                             const Text& EntryKey, std::string_view Bytes,
                                             const std::vector<Text>& Lines, bool EntryOnly, Text& Why);

// The same for the script in UninstallFolder, read here.
std::optional<GameFolderMove> StoreMovedGame(const Text& UninstallFolder, const Text& UninstallFolderName,
                                             const Text& EntryKey, bool EntryOnly, Text& Why);
