// The constants of this add-on build.
#pragma once

#include <cstdint>

#include "text/Text.h"

namespace setup {

struct TProductSettings {
  // Held from the start.
  Text ProductFullTitle;
  Text ManualFileName;
  Text ProductFolderName;
  Text PublisherText;
  Text ArchivePassword;  // never logged or shown
  // Established each time the wizard moves on from the notes page to the
  // settings page (EstablishProductSettings); empty before.
  Text ProductTitle;
  Text ProductRegistryKey;   // ends in two backslashes
  Text UninstallFolderName;  // ends in one backslash
  Text DataFileName;
  Text StartMenuGroup;       // ends in a backslash
  Text StartMenuGroupFolder; // common programs folder + "\" + StartMenuGroup
  Text ManualSubfolder;
};

extern TProductSettings ProductSettings;

// The product title as the window shows it before its first activation.
extern const Text DesignProductTitle;

// Fills the values of the step that establishes the product settings
// (all but StartMenuGroupFolder).
void EstablishProductSettings();

// StartMenuGroupFolder from the all-users programs folder (created when
// missing); keeps its previous value when the shell cannot name the folder.
void BuildStartMenuGroupFolder();

}  // namespace setup
