#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "text/StoreKeyValues.h"

namespace {

namespace fs = std::filesystem;

// A fixture below tests/unit/store-files (files as the store writes them).
std::string Fixture(const char* Name) {
  std::ifstream in(fs::path(ADDON_SOURCE_DIR) / "tests" / "unit" / "store-files" / Name, std::ios::binary);
  EXPECT_TRUE(in) << Name << " not found";
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<std::string> Utf8(const std::vector<Text>& Texts) {
  std::vector<std::string> out;
  for (const Text& t : Texts) out.push_back(TextToUtf8(t));
  return out;
}

TEST(StoreKeyValues, LibraryListsOfBothForms) {
  struct Case {
    const char* File;
    std::vector<std::string> Paths;
  };
  const Case cases[] = {
      {"libraryfolders-2021.vdf", {"C:\\Program Files (x86)\\Steam", "E:\\Spiele\\SteamLibrary"}},
      // The older form: numbered keys hold the paths, the others are no
      // libraries; written with CR LF.
      {"libraryfolders-old.vdf", {"D:\\SteamLibrary", "F:\\Games\\Steam \"Alt\""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.File);
    StoreNode root;
    ASSERT_TRUE(ParseStoreKeyValues(Fixture(c.File), root));
    EXPECT_EQ(Utf8(StoreLibraryPaths(root)), c.Paths);
  }
}

TEST(StoreKeyValues, ManifestGivesTheFolderAndItsState) {
  StoreNode root;
  ASSERT_TRUE(ParseStoreKeyValues(Fixture("appmanifest_904117.acf"), root));
  StoreManifest manifest;
  ASSERT_TRUE(ReadStoreManifest(root, manifest));
  EXPECT_EQ(manifest.AppId, u"904117");
  EXPECT_EQ(manifest.InstallDir, u"KOVARI 2");
  EXPECT_TRUE(manifest.HasStateFlags);
  EXPECT_EQ(manifest.StateFlags, 4u);
  EXPECT_TRUE(manifest.FullyInstalled());
  // The nested blocks are read too, and keys compare in any case.
  const StoreNode* depots = root.Find(u"appstate")->Find(u"INSTALLEDDEPOTS");
  ASSERT_NE(depots, nullptr);
  EXPECT_EQ(depots->Find(u"904118")->ValueOf(u"size"), u"2147483648");
}

TEST(StoreKeyValues, ManifestStatesAndFolders) {
  struct Case {
    const char* Text;
    bool Usable;
    bool Installed;
  };
  const Case cases[] = {
      {R"("AppState" { "installdir" "KOVARI 2" "StateFlags" "4" })", true, true},
      // 6: an update that began and broke off; the game is still there.
      {R"("AppState" { "installdir" "KOVARI 2" "StateFlags" "6" })", true, true},
      {R"("AppState" { "installdir" "KOVARI 2" "StateFlags" "2" })", true, false},
      {R"("AppState" { "installdir" "KOVARI 2" "StateFlags" "1026" })", true, false},
      {R"("AppState" { "installdir" "KOVARI 2" "StateFlags" "kaputt" })", true, false},
      {R"("AppState" { "installdir" "KOVARI 2" "StateFlags" "99999999999" })", true, false},
      // No state: nothing speaks against the folder.
      {R"("appstate" { "INSTALLDIR" "KOVARI 2" })", true, true},
      {R"("AppState" { "installdir" "" "StateFlags" "4" })", false, false},
      {R"("AppState" { "StateFlags" "4" })", false, false},
      {R"("AppState" { "installdir" ".." "StateFlags" "4" })", false, false},
      {R"("AppState" { "installdir" "..\\..\\Windows" "StateFlags" "4" })", false, false},
      {R"("AppState" { "installdir" "C:KOVARI" "StateFlags" "4" })", false, false},
      {R"("AppState" { "installdir" "a/b" "StateFlags" "4" })", false, false},
      {R"("AppState" "KOVARI 2")", false, false},
      {R"("Anderes" { "installdir" "KOVARI 2" })", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    StoreNode root;
    ASSERT_TRUE(ParseStoreKeyValues(c.Text, root));
    StoreManifest manifest;
    EXPECT_EQ(ReadStoreManifest(root, manifest), c.Usable);
    if (c.Usable) EXPECT_EQ(manifest.FullyInstalled(), c.Installed);
  }
}

TEST(StoreKeyValues, SyntaxOfTheFormat) {
  StoreNode root;
  // A byte order mark, comments, words without quotes, conditions, escapes
  // and umlauts in UTF-8.
  ASSERT_TRUE(
      ParseStoreKeyValues("\xEF\xBB\xBF// Kopf\n"
                          "\"a\" { // nach der Klammer\n"
                          "  schluessel wert [$WIN32]\n"
                          "  \"pfad\" \"C:\\\\Spiele\\\\M\xC3\xBC"
                          "de\\tx\\q\\\"\"\n"
                          "  \"leer\" {}\n"
                          "}\n",
                          root));
  const StoreNode* a = root.Find(u"A");
  ASSERT_NE(a, nullptr);
  EXPECT_TRUE(a->IsBlock);
  EXPECT_EQ(a->ValueOf(u"schluessel"), u"wert");
  EXPECT_EQ(a->ValueOf(u"pfad"), u"C:\\Spiele\\M\u00FCde\tx\\q\"");
  EXPECT_TRUE(a->Find(u"leer")->IsBlock);
  EXPECT_EQ(a->ValueOf(u"leer"), u"");
  EXPECT_EQ(a->ValueOf(u"fehlt"), u"");
  EXPECT_EQ(a->Children.size(), 3u);
}

// A damaged file: false, and what stood before the damage is kept (a list
// cut short still names its first library).
TEST(StoreKeyValues, DamagedTextsAreRefused) {
  const char* damaged[] = {
      R"("a" { "b" "c")",      // the block does not close
      R"("a" { "b" "c" } })",  // one brace too many
      R"("a" "b" "c")",        // a key without its value at the end
      R"({ "a" "b" })",        // a block without its key
      R"("a" { "b" })",        // a key and then the closing brace
      R"("a" "unclosed)",      // a quote that does not close
      R"("a" [$WIN32)",        // a condition that does not close
  };
  for (const char* text : damaged) {
    SCOPED_TRACE(text);
    StoreNode root;
    EXPECT_FALSE(ParseStoreKeyValues(text, root));
  }
  std::string deep;
  for (int i = 0; i < 40; ++i) deep += "\"k\" {";
  StoreNode root;
  EXPECT_FALSE(ParseStoreKeyValues(deep, root));

  std::string cut = Fixture("libraryfolders-2021.vdf");
  cut.resize(cut.find("\"1\""));
  EXPECT_FALSE(ParseStoreKeyValues(cut, root));
  EXPECT_EQ(Utf8(StoreLibraryPaths(root)), std::vector<std::string>{"C:\\Program Files (x86)\\Steam"});
}

TEST(StoreKeyValues, AppIdFromTheEntryName) {
  EXPECT_EQ(StoreAppIdOfEntry(u"Steam App 904117"), u"904117");
  EXPECT_EQ(StoreAppIdOfEntry(u"steam app 7"), u"7");
  EXPECT_EQ(StoreAppIdOfEntry(u"Steam App "), u"");
  EXPECT_EQ(StoreAppIdOfEntry(u"Steam App 12a"), u"");
  EXPECT_EQ(StoreAppIdOfEntry(u"KOVARI 2"), u"");
}

}  // namespace
