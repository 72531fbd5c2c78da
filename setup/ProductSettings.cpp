#include "ProductSettings.h"

#include <windows.h>
#include <shlobj.h>

#include <vector>

#include "DebugLog.h"

#ifndef ADDON_ARCHIVE_PASSWORD
#error "ADDON_ARCHIVE_PASSWORD must be defined by the build"
#endif

namespace setup {

namespace {

Text Utf8(const char* S) { return TextFromUtf8(S); }

}  // namespace

const Text DesignProductTitle = u"KOVARI 2 \u2013 Addon Brunox";

TProductSettings ProductSettings = [] {
  TProductSettings s;
  s.ProductFullTitle = u"KOVARI 2 \u2013 Addon Brunox Update V1.3";
  s.ManualFileName = u"KOVARI-Brunox_Handbuch_DE_v1-3.pdf";
  s.ProductFolderName = u"KOVARI2 Addon Brunox V1.3";
  s.PublisherText = u"Copyright \u00A9 2026 Zelvar Media GmbH";
  s.ArchivePassword = Utf8(ADDON_ARCHIVE_PASSWORD);
  return s;
}();

void EstablishProductSettings() {
  ProductSettings.ProductRegistryKey = u"\\SOFTWARE\\Zelvar Media\\KOVARI2 Addon Brunox V1.3\\\\";
  ProductSettings.UninstallFolderName = u"Uninstall_KOVARI2 Addon Brunox V1.3 V1.3\\";
  ProductSettings.DataFileName = Text(u"Brunox-Update-V1-3") + u".dat";
  ProductSettings.StartMenuGroup = u"Zelvar Media\\KOVARI2 Addon Brunox V1.3\\";
  ProductSettings.ProductTitle = DesignProductTitle;
  ProductSettings.ManualSubfolder.clear();
}

void BuildStartMenuGroupFolder() {
  std::vector<wchar_t> buffer(2048, L'\0');
  if (SHGetSpecialFolderPathW(nullptr, buffer.data(), CSIDL_COMMON_PROGRAMS, TRUE)) {
    ProductSettings.StartMenuGroupFolder = FromW(buffer.data()) + u"\\" + ProductSettings.StartMenuGroup;
  } else {
    DebugLog(3, 0, u"Der Programme-Ordner des Startmenüs ist nicht bekannt");
  }
}

}  // namespace setup
