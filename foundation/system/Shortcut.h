// Shell links (".lnk" files) to a file, in one of the user's shell folders
// or in a named folder.
#pragma once

#include <cstdint>

#include "text/Text.h"

// Location codes: where the link goes.
enum : uint8_t {
  LinkOnDesktop = 0,      // "Desktop" of the user's Shell Folders
  LinkInQuickLaunch = 1,  // "Quick Launch" of the user's GrpConv\MapGroups
  LinkInSendTo = 2,       // "SendTo" of the user's Shell Folders
  LinkInStartMenu = 3,    // "Start Menu" of the user's Shell Folders
  LinkInFolder = 4,       // the Folder argument
};

// The link's file name: LinkName (or Target when LinkName is empty) with its
// extension replaced by ".lnk", without any folder part. The extension is
// the text from the last "." after the last backslash or colon.
Text ShortcutFileName(const Text& LinkName, const Text& Target);
