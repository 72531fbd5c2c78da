// The constants of this add-on build.
#pragma once

#include <cstdint>

#include "text/Text.h"

namespace setup {

struct TProductSettings {
  Text ProductFullTitle;
  Text ManualFileName;
  Text ProductFolderName;
  Text PublisherText;
  Text ArchivePassword;  // never logged or shown
  Text ProductTitle;
  Text ProductRegistryKey;   // ends in two backslashes
  Text UninstallFolderName;  // ends in one backslash
  Text DataFileName;
  Text StartMenuGroup;       // ends in a backslash
  Text StartMenuGroupFolder; // common programs folder + "\" + StartMenuGroup
  Text ManualSubfolder;
};

// The product title as the window shows it before its first activation.
extern const Text DesignProductTitle;

// The settings of this build, made once as the program starts and handed to
// whatever needs them. StartMenuGroupFolder comes from the all-users
// programs folder (created when missing); it stays empty when the shell
// cannot name that folder.
TProductSettings MakeProductSettings();

}  // namespace setup
