// What the tests expect of the add-on's identity: the one table of expected
// names, keys and folders (the values of the default identity settings in
// the top CMakeLists.txt). Everything else in the tests builds on it; the
// identity test compares the generated header and the programs' version
// resources with it.
#pragma once

#include <string>

#include "text/Text.h"

// X(name, literal): characters beyond ASCII as \u escapes.
#define ADDON_EXPECTED_IDENTITY(X)                                                   \
  X(ProductTitle, "KOVARI 2 \u2013 Addon Brunox")                                    \
  X(ProductFullTitle, "KOVARI 2 \u2013 Addon Brunox Update V1.3")                    \
  X(ProductFolderName, "KOVARI2 Addon Brunox V1.3")                                  \
  X(PublisherText, "Copyright \u00A9 2026 Zelvar Media GmbH")                       \
  X(PublisherFolder, "Zelvar Media")                                                 \
  X(ProductKeyPath, "\\SOFTWARE\\Zelvar Media\\KOVARI2 Addon Brunox V1.3")           \
  X(ProductRegistryKey, "\\SOFTWARE\\Zelvar Media\\KOVARI2 Addon Brunox V1.3\\\\")   \
  X(UninstallFolderName, "Uninstall_KOVARI2 Addon Brunox V1.3 V1.3\\")               \
  X(VendorKeyPath, "\\SOFTWARE\\Zelvar Media")                                         \
  X(StartMenuGroup, "Zelvar Media\\KOVARI2 Addon Brunox V1.3\\")                     \
  X(DataFileName, "Brunox-Update-V1-3.dat")                                          \
  X(ManualFileName, "KOVARI-Brunox_Handbuch_DE_v1-3.pdf")                            \
  X(GameTitle, "KOVARI 2 - Der Linovator")                                           \
  X(GameFolder, "KOVARI 2")                                                          \
  X(GameStoreKey, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Steam App 904117") \
  X(FileVersion, "1.3.0.0")                                                          \
  X(ResourceCompany, "Zelvar Media GmbH")                                            \
  X(ResourceCopyright, "Copyright (C) 2026 Zelvar Media GmbH")                       \
  X(ResourceProductName, "KOVARI 2 Addon Brunox")                                    \
  X(ResourceProductVersion, "1.3")

namespace expected {

#define ADDON_EXPECTED_TEXT(Name, Literal) inline const Text Name = u"" Literal;
ADDON_EXPECTED_IDENTITY(ADDON_EXPECTED_TEXT)
#undef ADDON_EXPECTED_TEXT

// The same values for code that works with wchar_t (the GUI driver).
namespace wide {
#define ADDON_EXPECTED_WIDE(Name, Literal) inline const std::wstring Name = L"" Literal;
ADDON_EXPECTED_IDENTITY(ADDON_EXPECTED_WIDE)
#undef ADDON_EXPECTED_WIDE
}  // namespace wide

// Key of the Windows uninstall entry (as the setup writes it: the spelling
// "SoftWare", a leading and a trailing backslash).
inline const Text UninstallKey =
    u"\\SoftWare\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + UninstallFolderName;
// The name of the manual's shortcut.
inline const Text LinkName = ProductFullTitle + u" PDF Handbuch ansehen.lnk";

}  // namespace expected
