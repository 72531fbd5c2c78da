// The add-on's identity as the build generates it: the header that both
// programs take their names, keys and folders from, and the version
// resources of the two programs, against the table of expected values.
#include <windows.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AddonIdentity.h"
#include "SetupTexts.h"
#include "support/Files.h"
#include "support/Identity.h"
#include "text/Text.win.h"

using namespace testsupport;

namespace {

// Checks one identity in several places: as constants compiled into this test, as version
// resources and manifests of the built programs, and as raw bytes in their files. BuiltProgram
// turns a build-relative name into a path; the version block is then loaded into a buffer, from
// which VersionEntry picks single strings. The programs are read from disk and not started, so
// they must have been built before these tests run. Tables drive most tests, with SCOPED_TRACE or
// a streamed name telling which row failed.
TEST(Identity, GeneratedHeaderHoldsTheExpectedValues) {
  struct Case {
    const char* Name;
    Text Generated, Expected;
  };
  const Case cases[] = {
      {"ProductTitle", AddonIdentity::ProductTitle, expected::ProductTitle},
      {"ProductFullTitle", AddonIdentity::ProductFullTitle, expected::ProductFullTitle},
      {"ProductFolderName", AddonIdentity::ProductFolderName, expected::ProductFolderName},
      {"PublisherText", AddonIdentity::PublisherText, expected::PublisherText},
      {"PublisherFolder", AddonIdentity::PublisherFolder, expected::PublisherFolder},
      {"ProductKeyPath", AddonIdentity::ProductKeyPath, expected::ProductKeyPath},
      {"ProductRegistryKey", AddonIdentity::ProductRegistryKey, expected::ProductRegistryKey},
      {"UninstallFolderName", AddonIdentity::UninstallFolderName, expected::UninstallFolderName},
      {"VendorKeyPath", AddonIdentity::VendorKeyPath, expected::VendorKeyPath},
      {"UninstallEntryKey", AddonIdentity::UninstallEntryKey, expected::UninstallKey},
      {"StartMenuGroup", AddonIdentity::StartMenuGroup, expected::StartMenuGroup},
      {"DataFileName", Text(AddonIdentity::DataFileStem) + u".dat", expected::DataFileName},
      {"ManualFileName", AddonIdentity::ManualFileName, expected::ManualFileName},
      {"GameTitle", AddonIdentity::GameTitle, expected::GameTitle},
      {"GameFolder", AddonIdentity::GameFolder, expected::GameFolder},
      {"GameStoreKey", u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + Text(AddonIdentity::GameStoreEntry),
       expected::GameStoreKey},
      {"Version", AddonIdentity::Version, expected::FileVersion},
  };
  // One expectation serves the whole table, so the streamed name is what identifies a failing row.
  // EXPECT lets the remaining rows be compared too.
  for (const Case& c : cases) EXPECT_EQ(U8(c.Generated), U8(c.Expected)) << c.Name;
  // The characters beyond ASCII arrive as single UTF-16 units.
  EXPECT_EQ(Text(AddonIdentity::ProductTitle).find(u'\u2013'), 9u);
  // The exact position matters, not just presence. UTF-8 stores this sign as C2 A9; read as
  // Latin-1 it would become two units, the second still 00A9, and the search would give 11 instead
  // of 10.
  EXPECT_EQ(Text(AddonIdentity::PublisherText).find(u'\u00A9'), 10u);
}

// A string entry of the version resource's block 040904E4.
Text VersionEntry(const std::vector<char>& Data, const wchar_t* Name) {
  void* value = nullptr;
  UINT length = 0;
  const std::wstring path = std::wstring(L"\\StringFileInfo\\040904E4\\") + Name;
  // VerQueryValueW sets value to a place inside Data and copies nothing, so Data must stay alive
  // until the text is made. A missing entry becomes a visible text that fails the caller's
  // comparison, and no null pointer is read.
  if (!VerQueryValueW(Data.data(), path.c_str(), &value, &length) || !value) return u"<missing>";
  return FromW(static_cast<const wchar_t*>(value));
}

Text BuiltProgram(const char* Relative) {
  // Wine maps drive Z: to the root of the Unix file system. With a build directory /b,
  // "setup/setup.exe" becomes Z:/b/setup/setup.exe here, and the loop below turns the slashes into
  // backslashes.
  Text path = u"Z:" + TextFromUtf8(std::string(ADDON_BINARY_DIR) + "/" + Relative);
  for (char16_t& c : path) {
    if (c == u'/') c = u'\\';
  }
  return path;
}

TEST(Identity, VersionResourcesOfBothPrograms) {
  for (const char* program : {"setup/setup.exe", "uninstall/uninstall.exe"}) {
    SCOPED_TRACE(program);
    const Text path = BuiltProgram(program);
    const DWORD size = GetFileVersionInfoSizeW(W(path), nullptr);
    // A size of 0 means that the file or its version resource could not be read. ASSERT ends the
    // whole test, so a second program is not looked at after this.
    ASSERT_GT(size, 0u) << U8(path);
    std::vector<char> data(size);
    ASSERT_TRUE(GetFileVersionInfoW(W(path), 0, size, data.data()));
    EXPECT_EQ(U8(VersionEntry(data, L"CompanyName")), U8(expected::ResourceCompany));
    EXPECT_EQ(U8(VersionEntry(data, L"FileVersion")), U8(expected::FileVersion));
    EXPECT_EQ(U8(VersionEntry(data, L"LegalCopyright")), U8(expected::ResourceCopyright));
    EXPECT_EQ(U8(VersionEntry(data, L"ProductName")), U8(expected::ResourceProductName));
    EXPECT_EQ(U8(VersionEntry(data, L"ProductVersion")), U8(expected::ResourceProductVersion));

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    // The path "\" asks for the fixed binary part of the resource. The pointer leads into data, so
    // it is valid only within this pass of the loop.
    ASSERT_TRUE(VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    const Text numbers = UIntToText(HIWORD(fixed->dwFileVersionMS)) + u"." + UIntToText(LOWORD(fixed->dwFileVersionMS)) +
                         u"." + UIntToText(HIWORD(fixed->dwFileVersionLS)) + u"." +
                         UIntToText(LOWORD(fixed->dwFileVersionLS));
    EXPECT_EQ(U8(numbers), U8(expected::FileVersion));
  }
}

// The manifest that each program carries: its assembly identity has the
// build's version, and it asks for administrator rights.
TEST(Identity, ManifestsOfBothProgramsCarryTheVersion) {
  struct Case {
    const char* Program;
    const char* AssemblySuffix;
  };
  // The suffixes include the closing quote, so they match only where an attribute value ends, not
  // in the middle of a longer name.
  for (const Case& c : {Case{"setup/setup.exe", ".AddonSetup\""}, Case{"uninstall/uninstall.exe", ".AddonUninstaller\""}}) {
    SCOPED_TRACE(c.Program);
    // Loading as a data file maps the program for its resources only: none of its code runs and
    // its imports are not resolved.
    HMODULE module = LoadLibraryExW(W(BuiltProgram(c.Program)), nullptr,
                                    LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(module, nullptr);
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));  // RT_MANIFEST
    ASSERT_NE(found, nullptr);
    const char* data = static_cast<const char*>(LockResource(LoadResource(module, found)));
    // The resource has no terminating zero to rely on, so its size is passed. The copy must be
    // made before FreeLibrary, after which data points to unmapped memory.
    const std::string manifest(data, SizeofResource(module, found));
    FreeLibrary(module);
    const size_t identity = manifest.find("<assemblyIdentity");
    ASSERT_NE(identity, std::string::npos);
    // Cutting out the first assemblyIdentity element keeps other version attributes from matching,
    // such as the one in an XML declaration or in a dependency.
    const std::string line = manifest.substr(identity, manifest.find("/>", identity) - identity);
    EXPECT_NE(line.find(c.AssemblySuffix), std::string::npos) << line;
    EXPECT_NE(line.find("version=\"" + U8(expected::FileVersion) + "\""), std::string::npos) << line;
    EXPECT_NE(manifest.find("level=\"requireAdministrator\""), std::string::npos);
  }
}

// The built-in licence and notes name the game, the publisher and its
// start-menu folder of the identity the program is linked with (the texts
// themselves are the same for every identity).
TEST(Identity, TheBuiltInTextsNameTheIdentitysGameAndPublisher) {
  const Text licence = setup::BuiltinLicenceText();
  const Text notes = setup::BuiltinNotes();
  EXPECT_NE(licence.find(u"das Addon zum Spiel \"" + expected::GameTitle + u"\" mit allen Objekten"), Text::npos);
  // Takes the last line with its line end. Starting at size - 2 skips the final line feed: for
  // "a\nb\n" the search starts at 2, finds 1, and the cut from 2 gives "b\n".
  EXPECT_EQ(U8(licence.substr(licence.rfind(u'\n', licence.size() - 2) + 1)), "Zelvar Media GmbH\n");
  EXPECT_NE(notes.find(u"Installationsverzeichnis von\r\n" + expected::GameTitle + u" kopiert.\r\n"), Text::npos)
      << U8(notes);
  EXPECT_NE(notes.find(u"Startmen\u00FC unter \"" + expected::PublisherFolder + u"\".\r\n"), Text::npos) << U8(notes);
  // Neither text may contain a percent sign at all, so wording that needs one would fail here.
  for (const Text* text : {&licence, &notes}) EXPECT_EQ(text->find(u'%'), Text::npos) << U8(*text);
}

// The programs of the test identities (tests/e2e/Identities.cmake), linked
// from the same libraries as this build's: each carries its own version and
// title in its version resource and manifest, and its own names in its code.
TEST(Identity, TheTestIdentitiesProgramsCarryTheirOwnIdentity) {
  struct Case {
    const char* Program;
    const char* FileVersion;
    const char* ProductName;
    const wchar_t* UninstallFolder;
  };
  // The first row must stay this build's own setup: its folder name is the one that the other
  // programs must not contain.
  const Case cases[] = {
      {"setup/setup.exe", "1.3.0.0", "KOVARI 2 Addon Brunox", L"Uninstall_KOVARI2 Addon Brunox V1.3 V1.3\\"},
      {"identities/tramox/setup/setup.exe", "1.0.0.0", "KOVARI 2 Addon Tramox",
       L"Uninstall_KOVARI2 Addon Tramox V1.0 V1.0\\"},
      {"identities/tramox/uninstall/uninstall.exe", "1.0.0.0", "KOVARI 2 Addon Tramox",
       L"Uninstall_KOVARI2 Addon Tramox V1.0 V1.0\\"},
      {"identities/brunox-1.4/setup/setup.exe", "1.4.0.0", "KOVARI 2 Addon Brunox",
       L"Uninstall_KOVARI2 Addon Brunox V1.4 V1.4\\"},
      {"identities/brunox-1.4/uninstall/uninstall.exe", "1.4.0.0", "KOVARI 2 Addon Brunox",
       L"Uninstall_KOVARI2 Addon Brunox V1.4 V1.4\\"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Program);
    const Text path = BuiltProgram(c.Program);
    const DWORD size = GetFileVersionInfoSizeW(W(path), nullptr);
    ASSERT_GT(size, 0u) << U8(path);
    std::vector<char> data(size);
    ASSERT_TRUE(GetFileVersionInfoW(W(path), 0, size, data.data()));
    EXPECT_EQ(U8(VersionEntry(data, L"FileVersion")), c.FileVersion);
    EXPECT_EQ(U8(VersionEntry(data, L"ProductName")), c.ProductName);

    HMODULE module = LoadLibraryExW(W(path), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(module, nullptr);
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));  // RT_MANIFEST
    ASSERT_NE(found, nullptr);
    const char* manifest = static_cast<const char*>(LockResource(LoadResource(module, found)));
    EXPECT_NE(
        std::string(manifest, SizeofResource(module, found)).find(std::string("version=\"") + c.FileVersion + "\""),
        std::string::npos);
    // The manifest pointer leads into the mapped module, so this may only follow the search above.
    FreeLibrary(module);

    // The identity's names in the program's code (UTF-16, as the program
    // holds its constants), and not this build's beside them.
    const auto utf16 = [](const std::wstring& S) {
      // The length is given explicitly because ASCII letters have a zero byte in UTF-16: "V1" is
      // 56 00 31 00. The terminator is left out, so the name is also found inside a longer
      // constant.
      return std::string(reinterpret_cast<const char*>(S.c_str()), S.size() * sizeof(wchar_t));
    };
    const std::string bytes = ReadBytes(path);
    EXPECT_NE(bytes.find(utf16(c.UninstallFolder)), std::string::npos);
    // c refers to the array element itself, so comparing addresses recognises the first row, which
    // does contain this name and would fail the check.
    if (&c != &cases[0]) EXPECT_EQ(bytes.find(utf16(cases[0].UninstallFolder)), std::string::npos);
  }
}

}  // namespace
