// The game's store moves a game with everything in its folder (its "move
// install folder", to another library, often on another drive): the
// add-on's uninstall folder moves with it, while uninstall.dat still names
// every path where the game was at installation. The records are rebased
// then, from the game folder that the script's header names to the folder
// that holds the uninstall folder now. The format stays: a rebased record
// is the line the setup would have written at the new place.
#pragma once

#include <vector>

#include "text/Text.h"

// The game folder that the script's header line "Destination=<uninstall
// folder>" names (with its separator), when that uninstall folder's name is
// UninstallFolderName; empty text otherwise.
Text RecordedGameFolder(const std::vector<Text>& Lines, const Text& UninstallFolderName);

// Path with From (a folder, with its separator) at its start in To's place
// (letter case of a-z and the Latin-1 letters ignored, whole segments
// only); Path itself when it does not lie in From.
Text RebasedPath(const Text& Path, const Text& From, const Text& To);

// The lines with every path in From rebased to To: the paths of the file
// and folder records ("Delete;", "Move;" both, "RenDel;", "rmDir;"), of the
// content lines ("Inhalt;") and of the header "Destination=". Registry
// records, notes and paths elsewhere (the start-menu group, the setup's
// "Quelle=") stay as they are.
std::vector<Text> RebasedLines(const std::vector<Text>& Lines, const Text& From, const Text& To);
