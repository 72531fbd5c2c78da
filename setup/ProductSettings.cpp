/*
 * Builds the settings value from the compile-time identity constants, the password macro the build
 * defines and one folder path asked from the shell, so a failed shell query leaves a single field
 * empty and the rest usable.
 */
#include "ProductSettings.h"

#include <windows.h>
#include <shlobj.h>

#include <vector>

#include "AddonIdentity.h"
#include "system/DebugLog.h"
#include "text/Text.win.h"

#ifndef ADDON_ARCHIVE_PASSWORD
#error "ADDON_ARCHIVE_PASSWORD must be defined by the build"
#endif

namespace setup {

namespace {

Text Utf8(const char* S) { return TextFromUtf8(S); }

}  // namespace

const Text DesignProductTitle = AddonIdentity::ProductTitle;

TProductSettings MakeProductSettings() {
  TProductSettings s;
  s.ProductFullTitle = AddonIdentity::ProductFullTitle;
  s.ManualFileName = AddonIdentity::ManualFileName;
  s.ProductFolderName = AddonIdentity::ProductFolderName;
  s.PublisherText = AddonIdentity::PublisherText;
  s.ArchivePassword = Utf8(ADDON_ARCHIVE_PASSWORD);
  s.ProductRegistryKey = AddonIdentity::ProductRegistryKey;
  s.UninstallFolderName = AddonIdentity::UninstallFolderName;
  s.DataFileName = Text(AddonIdentity::DataFileStem) + u".dat";
  s.StartMenuGroup = AddonIdentity::StartMenuGroup;
  s.ProductTitle = DesignProductTitle;
  s.ManualSubfolder.clear();
  std::vector<wchar_t> buffer(2048, L'\0');
  // The shell function needs room for at least MAX_PATH (260) characters, which the 2048 here
  // exceed.
  if (SHGetSpecialFolderPathW(nullptr, buffer.data(), CSIDL_COMMON_PROGRAMS, TRUE)) {
    // Reads StartMenuGroup, so that field must be filled before this point.
    s.StartMenuGroupFolder = FromW(buffer.data()) + u"\\" + s.StartMenuGroup;
  } else {
    DebugLog(3, 0, u"Der Programme-Ordner des Startmenüs ist nicht bekannt");
  }
  return s;
}

}  // namespace setup
