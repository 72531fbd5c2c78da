// Earlier versions of the same add-on in the game folder: an update (V1.4
// over V1.3) takes over the earlier version's record, saved originals and
// registration, so that Windows lists the add-on once and one uninstall
// takes everything away. Versions are told by the product folder's name,
// "<product> V<major>.<minor>", which names the uninstall folder, the
// uninstall entry, the product key and the start-menu group.
#pragma once

#include <optional>
#include <vector>

#include "ProductSettings.h"
#include "text/Text.h"

namespace setup {

struct ProductVersion {
  unsigned Major = 0;
  unsigned Minor = 0;
  auto operator<=>(const ProductVersion&) const = default;
};

// "KOVARI2 Addon Brunox V1.3" -> {"KOVARI2 Addon Brunox", 1.3}; nothing when
// the name ends in no version.
struct VersionedName {
  Text Base;
  ProductVersion Version;
};
std::optional<VersionedName> SplitVersionedName(const Text& ProductFolderName);

// An installation of another version of this add-on in the game folder.
struct OtherVersion {
  ProductVersion Version;
  Text VersionText;      // "1.3"
  Text UninstallFolder;  // full path, closing separator
  Text EntryKey;         // as the setup writes it, "\SoftWare\...\" with its closing separator
  Text ProductKey;       // "\SOFTWARE\<publisher>\<product> V1.3\\" (two closing separators)
  Text StartMenuGroupFolder;  // its group in the start menu, closing separator
};

// Every installation of another version of this add-on in Game (one whose
// uninstall folder holds an uninstall.dat), older and newer, in the order of
// their versions.
std::vector<OtherVersion> OtherVersionsIn(const Text& Game, const TProductSettings& Product);

// Whether the installation's uninstall.dat is the one its uninstall entry's
// digest covers: only such a record is taken over.
bool OtherVersionTrusted(const OtherVersion& Other);

// The records of an older version's uninstall.dat as the update continues
// them: its saved originals named where the update's uninstall folder keeps
// them, and without the records of its own uninstaller, uninstall folder,
// uninstall entry, product key and start-menu group (the update removes
// those once it is complete). Moves receives one "Move;<saved there>;<saved
// here>" for every saved original that moves over.
std::vector<Text> TakenOverRecords(const OtherVersion& Older, const std::vector<Text>& Records,
                                   const Text& UninstallFolder, std::vector<Text>& Moves);

// Removes what is left of an older version once the update is complete: its
// uninstall entry, its product key, its start-menu group's shortcuts and
// folder, its uninstaller and its uninstall folder. What cannot go is logged.
void RemoveTakenOverVersion(const OtherVersion& Older);

}  // namespace setup
