#include "system/Registry.h"
#include "system/Registry.win.h"

#include <gtest/gtest.h>
#include <windows.h>

#include "text/AppError.h"
#include "support/DebugRecorder.h"
#include "support/Files.h"
#include "text/Text.win.h"

using namespace testsupport;

namespace {

// Every test works below its own key in HKLM\SOFTWARE (32-bit view) and
// removes it afterwards. Checks go through the plain registry API.
class RegistryTest : public testing::Test {
 protected:
  void SetUp() override {
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    Sub = u"AddonRegistryTests\\" + TextFromUtf8(info->name());
    Base = u"SOFTWARE\\" + Sub;
    RemoveTree();
  }
  void TearDown() override {
    RemoveTree();
    // The common parent goes with the last test that used it.
    for (const REGSAM view : {KEY_WOW64_32KEY, KEY_WOW64_64KEY}) {
      RegDeleteKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\AddonRegistryTests", view, 0);
    }
  }

  void RemoveTree() {
    for (const REGSAM view : {KEY_WOW64_32KEY, KEY_WOW64_64KEY}) {
      HKEY parent = nullptr;
      if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\AddonRegistryTests", 0, KEY_ALL_ACCESS | view, &parent) ==
          ERROR_SUCCESS) {
        RegDeleteTreeW(parent, W(Base.substr(Base.rfind(u'\\') + 1)));
        RegCloseKey(parent);
      }
    }
  }

  // Absolute path in the form the programs use.
  Text Path(const Text& Below = u"") const { return u"\\" + Base + (Below.empty() ? Text() : u"\\" + Below); }

  // Whether the key exists, opened the way a 64-bit program opens it.
  static bool KeyExists64(const Text& SystemPath) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, W(SystemPath), 0, KEY_READ | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS) {
      return false;
    }
    RegCloseKey(key);
    return true;
  }
  bool KeyExists32(const Text& Below = u"") const {
    return KeyExists64(u"SOFTWARE\\WOW6432Node\\" + Sub + (Below.empty() ? Text() : u"\\" + Below));
  }

  // Stores a raw value in the 32-bit view.
  void SetRaw(const Text& Below, const Text& Name, DWORD Type, const void* Data, DWORD Size) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, W(Path(Below).substr(1)), 0, nullptr, 0,
                              KEY_ALL_ACCESS | KEY_WOW64_32KEY, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(key, W(Name), 0, Type, static_cast<const BYTE*>(Data), Size), ERROR_SUCCESS);
    RegCloseKey(key);
  }

  Text Sub;   // below SOFTWARE
  Text Base;  // SOFTWARE\Sub
};

TEST_F(RegistryTest, WriteCreatesMissingKeysInThe32BitView) {
  const Text value = u"C:\\Spiele\\Bus 2\\Zäune Přerov\\";
  ASSERT_TRUE(WriteRegString(Path(u"Eins\\Zwei\\Drei"), u"InstallPath", value));

  // A plain 64-bit read finds it below WOW6432Node, not in the 64-bit tree.
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, W(u"SOFTWARE\\WOW6432Node\\" + Sub + u"\\Eins\\Zwei\\Drei"), 0,
                          KEY_READ | KEY_WOW64_64KEY, &key),
            ERROR_SUCCESS);
  DWORD type = 0;
  DWORD size = 0;
  wchar_t data[256] = {};
  size = sizeof(data);
  EXPECT_EQ(RegQueryValueExW(key, L"InstallPath", nullptr, &type, reinterpret_cast<BYTE*>(data), &size),
            ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(size, (value.size() + 1) * 2);  // characters and the closing NUL
  EXPECT_EQ(FromW(data), value);
  EXPECT_FALSE(KeyExists64(Base));

  EXPECT_EQ(ReadRegString(Path(u"Eins\\Zwei\\Drei"), u"InstallPath"), value);
  // Overwriting and the unnamed default value.
  ASSERT_TRUE(WriteRegString(Path(u"Eins\\Zwei\\Drei"), u"InstallPath", u"neu"));
  ASSERT_TRUE(WriteRegString(Path(u"Eins"), u"", u"Standard"));
  EXPECT_EQ(U8(ReadRegString(Path(u"Eins\\Zwei\\Drei"), u"InstallPath")), "neu");
  EXPECT_EQ(U8(ReadRegString(Path(u"Eins"), u"")), "Standard");
}

TEST_F(RegistryTest, ReadGivesEmptyTextForMissingAndEmptyValues) {
  ASSERT_TRUE(WriteRegString(Path(), u"Da", u"x"));
  SetRaw(u"", u"Leer", REG_SZ, nullptr, 0);
  const wchar_t expandable[] = L"%SystemRoot%\\Addon";
  SetRaw(u"", u"Erweiterbar", REG_EXPAND_SZ, expandable, sizeof(expandable));
  // Stored without a closing NUL, and with text after an inner NUL.
  const wchar_t unterminated[] = {L'a', L'b', L'c'};
  SetRaw(u"", u"Offen", REG_SZ, unterminated, sizeof(unterminated));
  const wchar_t inner[] = L"vor\0nach";
  SetRaw(u"", u"Innen", REG_SZ, inner, sizeof(inner));

  EXPECT_EQ(U8(ReadRegString(Path(u"Fehlt"), u"Da")), "");
  EXPECT_EQ(U8(ReadRegString(Path(), u"Fehlt")), "");
  EXPECT_EQ(U8(ReadRegString(Path(), u"Leer")), "");
  EXPECT_EQ(U8(ReadRegString(Path(), u"Erweiterbar")), "%SystemRoot%\\Addon");
  EXPECT_EQ(U8(ReadRegString(Path(), u"Offen")), "abc");
  EXPECT_EQ(U8(ReadRegString(Path(), u"Innen")), "vor");
  EXPECT_FALSE(KeyExists32(u"Fehlt"));  // reading creates nothing
}

TEST_F(RegistryTest, ReadOfAnotherTypeRaisesInvalidDataType) {
  const DWORD number = 42;
  SetRaw(u"", u"Zahl", REG_DWORD, &number, sizeof(number));
  const wchar_t multi[] = L"a\0b\0";
  SetRaw(u"", u"Liste", REG_MULTI_SZ, multi, sizeof(multi));
  for (const Text name : {Text(u"Zahl"), Text(u"Liste")}) {
    try {
      ReadRegString(Path(), name);
      ADD_FAILURE() << "no error for " << U8(name);
    } catch (const AppError& e) {
      EXPECT_EQ(e.Message(), u"Ungültiger Datentyp für '" + name + u"'");
    }
  }
}

// The variant that raises nothing: the same text wherever ReadRegString
// returns one, and empty text with ReadRegString's message where that
// raises.
TEST_F(RegistryTest, ReadNoThrowGivesTheMessageInsteadOfRaising) {
  ASSERT_TRUE(WriteRegString(Path(), u"Da", u"C:\\Spiel\\"));
  const wchar_t expandable[] = L"%SystemRoot%\\Addon";
  SetRaw(u"", u"Erweiterbar", REG_EXPAND_SZ, expandable, sizeof(expandable));
  const DWORD number = 42;
  SetRaw(u"", u"Zahl", REG_DWORD, &number, sizeof(number));
  struct Case {
    Text Key;
    Text Name;
    Text Value;
    Text Failure;
  };
  const Case cases[] = {
      {Path(), u"Da", u"C:\\Spiel\\", u""},
      {Path(), u"Erweiterbar", u"%SystemRoot%\\Addon", u""},
      {Path(), u"Fehlt", u"", u""},
      {Path(u"Fehlt"), u"Da", u"", u""},
      {Path(), u"Zahl", u"", u"Ungültiger Datentyp für 'Zahl'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(U8(c.Key + u" " + c.Name));
    Text failure = u"alt";
    EXPECT_EQ(ReadRegStringNoThrow(c.Key, c.Name, &failure), c.Value);
    EXPECT_EQ(failure, c.Failure);
    EXPECT_EQ(ReadRegStringNoThrow(c.Key, c.Name), c.Value);
    if (c.Failure.empty()) {
      EXPECT_EQ(ReadRegString(c.Key, c.Name), c.Value);
    } else {
      try {
        ReadRegString(c.Key, c.Name);
        ADD_FAILURE() << "ReadRegString raised nothing";
      } catch (const AppError& e) {
        EXPECT_EQ(e.Message(), c.Failure);
      }
    }
  }
  EXPECT_FALSE(KeyExists32(u"Fehlt"));  // reading creates nothing
}

TEST_F(RegistryTest, FailedStoreRaisesAndReleasesTheKey) {
  // The registry refuses value names above 16383 characters.
  const Text tooLong(20000, u'n');
  try {
    WriteRegString(Path(), tooLong, u"x");
    FAIL() << "no error";
  } catch (const AppError& e) {
    EXPECT_EQ(e.Message(), u"Fehler beim Setzen der Daten für '" + tooLong + u"'");
  }
  EXPECT_TRUE(KeyExists32());  // the key was created before the value failed
  // The key was closed on the way out: it can be deleted and is gone.
  DeleteRegKey(Path(), false);
  EXPECT_FALSE(KeyExists32());
}

TEST_F(RegistryTest, MissingKeysAreNoError) {
  EXPECT_NO_THROW(DeleteRegValue(Path(u"Fehlt\\Wert")));
  EXPECT_NO_THROW(DeleteRegKey(Path(u"Fehlt"), false));
  EXPECT_NO_THROW(DeleteRegKey(Path(u"Fehlt"), true));
  EXPECT_FALSE(KeyExists32(u"Fehlt"));
}

TEST_F(RegistryTest, DeleteValueSplitsAtTheLastBackslash) {
  ASSERT_TRUE(WriteRegString(Path(u"K"), u"Eins", u"1"));
  ASSERT_TRUE(WriteRegString(Path(u"K"), u"Zwei", u"2"));
  DeleteRegValue(Path(u"K\\Eins"));
  EXPECT_EQ(U8(ReadRegString(Path(u"K"), u"Eins")), "");
  EXPECT_EQ(U8(ReadRegString(Path(u"K"), u"Zwei")), "2");
  DeleteRegValue(Path(u"K\\Fehlt"));  // missing value: nothing happens
  EXPECT_EQ(U8(ReadRegString(Path(u"K"), u"Zwei")), "2");
}

// The setup writes InstallPath under a key text that ends in two
// backslashes, records the value and both forms of the key, and the
// uninstaller replays them with the same texts.
TEST_F(RegistryTest, KeysEndingInBackslashesRoundTrip) {
  for (const Text ending : {Text(u"\\"), Text(u"\\\\")}) {
    SCOPED_TRACE(U8(ending));
    const Text key = Path(u"Produkt V1.3") + ending;
    ASSERT_TRUE(WriteRegString(key, u"InstallPath", u"C:\\Spiel\\"));
    EXPECT_EQ(U8(ReadRegString(key, u"InstallPath")), "C:\\Spiel\\");
    EXPECT_TRUE(KeyExists32(u"Produkt V1.3"));

    DeleteRegKey(key, true);  // still holds the value
    EXPECT_TRUE(KeyExists32(u"Produkt V1.3"));
    DeleteRegValue(key + u"InstallPath");
    EXPECT_EQ(U8(ReadRegString(key, u"InstallPath")), "");
    DeleteRegKey(key, true);
    DeleteRegKey(Path(u"Produkt V1.3") + u"\\", true);
    EXPECT_FALSE(KeyExists32(u"Produkt V1.3"));
    EXPECT_TRUE(KeyExists32());  // the parent stays
  }
}

TEST_F(RegistryTest, OnlyIfEmptyKeepsKeysWithValuesOrSubKeys) {
  ASSERT_TRUE(WriteRegString(Path(u"MitWert"), u"v", u"1"));
  ASSERT_TRUE(WriteRegString(Path(u"MitUnterschluessel\\Leer"), u"v", u"1"));
  DeleteRegValue(Path(u"MitUnterschluessel\\Leer\\v"));

  DeleteRegKey(Path(u"MitWert"), true);
  EXPECT_TRUE(KeyExists32(u"MitWert"));
  DeleteRegKey(Path(u"MitUnterschluessel"), true);
  EXPECT_TRUE(KeyExists32(u"MitUnterschluessel\\Leer"));

  // Emptied from the inside out, each call removes one level.
  DeleteRegValue(Path(u"MitWert\\v"));
  DeleteRegKey(Path(u"MitWert"), true);
  EXPECT_FALSE(KeyExists32(u"MitWert"));
  DeleteRegKey(Path(u"MitUnterschluessel\\Leer"), true);
  DeleteRegKey(Path(u"MitUnterschluessel"), true);
  EXPECT_FALSE(KeyExists32(u"MitUnterschluessel"));
}

TEST_F(RegistryTest, WholeTreeGoesWithoutOnlyIfEmpty) {
  for (const Text below : {Text(u"A\\B1\\C1"), Text(u"A\\B1\\C2\\D"), Text(u"A\\B2"), Text(u"A\\B3\\C3")}) {
    ASSERT_TRUE(WriteRegString(Path(below), u"Wert", below));
  }
  ASSERT_TRUE(WriteRegString(Path(u"A"), u"Oben", u"x"));
  ASSERT_TRUE(WriteRegString(Path(u"Nachbar"), u"Wert", u"bleibt"));

  DeleteRegKey(Path(u"A"), false);
  EXPECT_FALSE(KeyExists32(u"A"));
  EXPECT_EQ(U8(ReadRegString(Path(u"Nachbar"), u"Wert")), "bleibt");
}

TEST_F(RegistryTest, RelativePathOpensButDeletesNothing) {
  ASSERT_TRUE(WriteRegString(Path(u"Rel"), u"", u""));
  DeleteRegValue(Path(u"Rel\\"));
  DeleteRegKey(Base + u"\\Rel", false);  // no leading backslash
  EXPECT_TRUE(KeyExists32(u"Rel"));
  DeleteRegKey(Path(u"Rel"), false);
  EXPECT_FALSE(KeyExists32(u"Rel"));
}

TEST_F(RegistryTest, EmptyPathsTouchNothing) {
  ASSERT_TRUE(WriteRegString(Path(u"Kanarienvogel"), u"v", u"1"));
  EXPECT_EQ(U8(ReadRegString(u"", u"v")), "");
  EXPECT_EQ(U8(ReadRegString(u"\\", u"v")), "");
  DeleteRegKey(u"", true);
  DeleteRegKey(u"\\", true);
  DeleteRegValue(u"");
  DeleteRegValue(u"\\");
  EXPECT_EQ(U8(ReadRegString(Path(u"Kanarienvogel"), u"v")), "1");
  EXPECT_TRUE(KeyExists64(u"SOFTWARE\\Microsoft"));
}

// The accessor itself, rooted in this test's own key, so that deleting the
// root can be tried without risk to the rest of the registry.
class AccessorTest : public RegistryTest {
 protected:
  void SetUp() override {
    RegistryTest::SetUp();
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, W(Base), 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_32KEY, nullptr,
                              &Root, nullptr),
              ERROR_SUCCESS);
  }
  void TearDown() override {
    RegCloseKey(Root);
    RegistryTest::TearDown();
  }
  HKEY Root = nullptr;
};

TEST_F(AccessorTest, RelativePathsFollowTheOpenKey) {
  TRegistry registry(RegistryAccess32, Root);
  EXPECT_TRUE(registry.OpenKey(u"Eins", true));
  EXPECT_EQ(U8(registry.CurrentPath()), "Eins");
  EXPECT_TRUE(registry.OpenKey(u"Zwei", true));  // below Eins
  EXPECT_EQ(U8(registry.CurrentPath()), "Eins\\Zwei");
  EXPECT_TRUE(KeyExists32(u"Eins\\Zwei"));
  EXPECT_TRUE(registry.OpenKey(u"\\Drei", true));  // from the root again
  EXPECT_EQ(U8(registry.CurrentPath()), "Drei");
  EXPECT_TRUE(KeyExists32(u"Drei"));

  // A failed open changes nothing.
  const HKEY before = registry.CurrentKey();
  EXPECT_FALSE(registry.OpenKey(u"\\Fehlt", false));
  EXPECT_EQ(registry.CurrentKey(), before);
  EXPECT_EQ(U8(registry.CurrentPath()), "Drei");
  EXPECT_FALSE(KeyExists32(u"Fehlt"));

  // An empty path opens the base itself, also with Cancreate.
  EXPECT_TRUE(registry.OpenKey(u"", true));
  EXPECT_EQ(U8(registry.CurrentPath()), "Drei\\");
}

TEST_F(AccessorTest, ReadOnlyOpenKeepsTheViewAndRefusesWrites) {
  ASSERT_TRUE(WriteRegString(Path(u"Nur"), u"v", u"lesbar"));
  TRegistry registry(RegistryAccess32, Root);
  ASSERT_TRUE(registry.OpenKeyReadOnly(u"Nur"));
  EXPECT_EQ(registry.Access(), static_cast<REGSAM>(KEY_READ | KEY_WOW64_32KEY));
  EXPECT_EQ(U8(registry.ReadString(u"v")), "lesbar");
  EXPECT_THROW(registry.WriteString(u"w", u"x"), AppError);
  EXPECT_FALSE(registry.OpenKeyReadOnly(u"\\Fehlt"));
  EXPECT_EQ(U8(registry.CurrentPath()), "Nur");
}

TEST_F(AccessorTest, MultiStringsStopAtTheFirstEmptyText) {
  TRegistry registry(RegistryAccess32, Root);
  ASSERT_TRUE(registry.OpenKey(u"Listen", true));
  registry.WriteStrings(u"Liste", {u"a", u"", u"b"});
  std::vector<Text> read = {u"alt"};
  registry.ReadStrings(u"Liste", read);
  EXPECT_EQ(read, std::vector<Text>{u"a"});

  // Stored size: every text with its NUL, plus the closing NUL.
  DWORD type = 0;
  DWORD size = 0;
  ASSERT_EQ(RegQueryValueExW(registry.CurrentKey(), L"Liste", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, static_cast<DWORD>(REG_MULTI_SZ));
  EXPECT_EQ(size, 4u + 2u + 4u + 2u);

  const std::vector<Text> umlauts = {u"Größe", u"Übergang", u"ß"};
  registry.WriteStrings(u"Umlaute", umlauts);
  registry.ReadStrings(u"Umlaute", read);
  EXPECT_EQ(read, umlauts);

  registry.WriteStrings(u"Leer", {});
  read = {u"alt"};
  registry.ReadStrings(u"Leer", read);
  EXPECT_TRUE(read.empty());

  // Data without its closing NULs ends with the data.
  const wchar_t open[] = {L'x', 0, L'y', L'z'};
  SetRaw(u"Listen", u"Offen", REG_MULTI_SZ, open, sizeof(open));
  registry.ReadStrings(u"Offen", read);
  EXPECT_EQ(read, (std::vector<Text>{u"x", u"yz"}));
}

TEST_F(AccessorTest, MultiStringFailuresOnlyLog) {
  TRegistry registry(RegistryAccess32, Root);
  ASSERT_TRUE(registry.OpenKey(u"Listen", true));
  registry.WriteString(u"Text", u"kein Multi");
  DebugRecorder log;
  std::vector<Text> read = {u"alt"};
  registry.ReadStrings(u"Fehlt", read);
  EXPECT_TRUE(read.empty());
  EXPECT_TRUE(log.Contains(3, u"ReadStrings: Name nicht vorhanden oder Typ konnte nicht ermittelt werden"));
  read = {u"alt"};
  registry.ReadStrings(u"Text", read);
  EXPECT_TRUE(read.empty());
  EXPECT_TRUE(log.Contains(3, u"ReadStrings: REG_MULTI_SZ erwartet"));

  ASSERT_TRUE(registry.OpenKeyReadOnly(u"\\Listen"));
  EXPECT_NO_THROW(registry.WriteStrings(u"Neu", {u"a"}));
  EXPECT_TRUE(log.Contains(3, u"Unable to write MULTI_SZ value"));
}

TEST_F(AccessorTest, DeletingTheBaseKeyItselfIsRefused) {
  ASSERT_TRUE(WriteRegString(Path(u"Kind\\Enkel"), u"v", u"1"));
  TRegistry registry(RegistryAccess32, Root);
  EXPECT_FALSE(registry.DeleteKey(u""));
  EXPECT_FALSE(registry.DeleteKey(u"\\"));
  EXPECT_FALSE(registry.DeleteKey(u"\\\\"));
  ASSERT_TRUE(registry.OpenKey(u"Kind", false));
  EXPECT_FALSE(registry.DeleteKey(u""));  // the open key itself
  EXPECT_TRUE(KeyExists32(u"Kind\\Enkel"));
  EXPECT_TRUE(registry.DeleteKey(u"Enkel"));  // relative to the open key
  EXPECT_FALSE(KeyExists32(u"Kind\\Enkel"));
  EXPECT_TRUE(KeyExists32(u"Kind"));
}

// The system hands out the lowest free handle slot, so a handle opened after
// the calls has the value of one opened before them unless a call leaked.
HANDLE NextFreeHandle() {
  HKEY key = nullptr;
  RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE", 0, KEY_READ, &key);
  RegCloseKey(key);
  return key;
}

TEST_F(RegistryTest, EveryPathReleasesItsHandles) {
  const DWORD number = 7;
  SetRaw(u"", u"Zahl", REG_DWORD, &number, sizeof(number));
  const auto everyPath = [this] {
    WriteRegString(Path(u"H\\I"), u"v", u"x");
    ReadRegString(Path(u"H\\I"), u"v");
    ReadRegString(Path(u"Fehlt"), u"v");
    EXPECT_THROW(ReadRegString(Path(), u"Zahl"), AppError);
    EXPECT_THROW(WriteRegString(Path(), Text(17000, u'n'), u"x"), AppError);
    DeleteRegValue(Path(u"H\\I\\v"));
    DeleteRegKey(Path(u"H\\I"), true);
    DeleteRegKey(Path(u"H"), false);
  };
  everyPath();  // the system keeps a handle of its own to each root view it has opened
  const HANDLE before = NextFreeHandle();
  for (int i = 0; i < 3; ++i) everyPath();
  EXPECT_EQ(NextFreeHandle(), before);
}

}  // namespace
