// The uninstall script on the real file system: logged folder creation,
// saving in the ANSI code page, reading back.
#include <gtest/gtest.h>

#include "text/AppError.h"
#include "record/UninstallScript.h"
#include "support/ReplayFixture.h"
#include "text/Text.win.h"

namespace {

using namespace replaytest;

Text RmDir(const Text& folder) { return u"rmDir;" + folder; }

TEST(ForceDirectoriesLogged, RecordsMissingFoldersOutermostFirst) {
  ScratchFolder root;
  const Text& base = root.Path();

  UninstallScript script;
  EXPECT_TRUE(ForceDirectoriesLogged(base + u"X\\Y\\Z\\", &script));
  EXPECT_EQ(script.Lines(), (std::vector<Text>{RmDir(base + u"X\\"), RmDir(base + u"X\\Y\\"), RmDir(base + u"X\\Y\\Z\\")}));
  EXPECT_TRUE(IsFolder(base + u"X\\Y\\Z"));

  // Existing ancestors are not recorded; the asked-for folder is recorded
  // exactly as written, here without its backslash.
  script.Clear();
  EXPECT_TRUE(ForceDirectoriesLogged(base + u"X\\Y\\Neu\\Blatt", &script));
  EXPECT_EQ(script.Lines(), (std::vector<Text>{RmDir(base + u"X\\Y\\Neu\\"), RmDir(base + u"X\\Y\\Neu\\Blatt")}));
  EXPECT_TRUE(IsFolder(base + u"X\\Y\\Neu\\Blatt"));

  // An existing folder: recorded once when a script is given, else nothing.
  script.Clear();
  EXPECT_TRUE(ForceDirectoriesLogged(base + u"X\\", &script));
  EXPECT_EQ(script.Lines(), (std::vector<Text>{RmDir(base + u"X\\")}));
  EXPECT_TRUE(ForceDirectoriesLogged(base + u"X\\", nullptr));

  // Without a script the folders are still created.
  EXPECT_TRUE(ForceDirectoriesLogged(base + u"Ohne\\Liste\\", nullptr));
  EXPECT_TRUE(IsFolder(base + u"Ohne\\Liste"));

  // Umlauts in folder names.
  script.Clear();
  EXPECT_TRUE(ForceDirectoriesLogged(base + u"Zäune Přerov\\Öl\\", &script));
  EXPECT_EQ(script.Lines().size(), 2u);
  EXPECT_TRUE(IsFolder(base + u"Zäune Přerov\\Öl"));
}

TEST(ForceDirectoriesLogged, FailureIsReportedAndStillRecorded) {
  ScratchFolder root;
  const Text& base = root.Path();
  WriteBytes(base + u"datei", "x");

  // A file stands where a folder should be.
  UninstallScript script;
  EXPECT_FALSE(ForceDirectoriesLogged(base + u"datei\\unter\\", &script));
  EXPECT_EQ(script.Lines(), (std::vector<Text>{RmDir(base + u"datei\\"), RmDir(base + u"datei\\unter\\")}));

  // A drive that is not there: the walk stops at its root, which is never
  // recorded.
  const DWORD drives = GetLogicalDrives();
  char16_t letter = 0;
  for (char16_t c = u'Q'; c <= u'Y' && !letter; ++c)
    if (!(drives & (1u << (c - u'A')))) letter = c;
  ASSERT_NE(letter, 0);
  const Text drive = Text(1, letter) + u":";
  script.Clear();
  EXPECT_FALSE(ForceDirectoriesLogged(drive + u"\\A\\B\\", &script));
  EXPECT_EQ(script.Lines(), (std::vector<Text>{RmDir(drive + u"\\A\\"), RmDir(drive + u"\\A\\B\\")}));
  script.Clear();
  EXPECT_FALSE(ForceDirectoriesLogged(drive + u"\\", &script));
  EXPECT_FALSE(ForceDirectoriesLogged(u"", &script));
  EXPECT_TRUE(script.Lines().empty());
}

// A folder whose last separator follows a colon that is no drive's (a
// destination from the store entry such as D:\Games\X:\): the walk takes
// the colon for part of the name and ends at the drive; nothing above the
// existing folder is recorded.
TEST(ForceDirectoriesLogged, AColonThatIsNoDrivesEndsNoWalk) {
  ScratchFolder root;
  const Text& base = root.Path();
  UninstallScript script;
  const Text odd = base + u"X:\\";
  const bool made = ForceDirectoriesLogged(odd + u"Uninstall\\", &script);
  EXPECT_EQ(script.Lines(), (std::vector<Text>{RmDir(odd), RmDir(odd + u"Uninstall\\")}));
  EXPECT_EQ(made, IsFolder(odd + u"Uninstall"));
}

// A folder longer than the system takes (thousands of levels) is neither
// recorded nor created, and the walk uses no stack for its depth.
TEST(ForceDirectoriesLogged, APathBeyondTheSystemsLimitIsNeitherRecordedNorMade) {
  ScratchFolder root;
  const Text& base = root.Path();
  Text deep = base;
  for (int i = 0; i < 20000; ++i) deep += u"t\\";
  UninstallScript script;
  EXPECT_FALSE(ForceDirectoriesLogged(deep, &script));
  EXPECT_TRUE(script.Lines().empty());
  EXPECT_FALSE(IsFolder(base + u"t"));
}

// ---- Saving and loading ----------------------------------------------------

TEST(ScriptFile, SavesInTheAnsiCodePageWithCrLf) {
  ScratchFolder root;
  const Text path = root / u"uninstall.dat";
  const std::vector<Text> lines = {u"Program=Addon [Version=1.3,  Windows=10]", u"Delete;C:\\Zäune\\Öl.txt"};
  SaveScriptFile(lines, path);
  const std::string bytes = ReadBytes(path);
  if (GetACP() == 1252) {
    EXPECT_EQ(bytes, "Program=Addon [Version=1.3,  Windows=10]\r\nDelete;C:\\Z\xE4une\\\xD6l.txt\r\n");
  } else if (GetACP() == kCodePageUtf8) {
    EXPECT_EQ(bytes, "\xEF\xBB\xBF" + TextToUtf8(u"Program=Addon [Version=1.3,  Windows=10]\r\nDelete;C:\\Zäune\\Öl.txt\r\n"));
  }
  EXPECT_EQ(bytes, EncodeScript(lines, GetACP()));
  EXPECT_EQ(LoadScriptFile(path), lines);
}

TEST(ScriptFile, KeepsPathsTheCodePageCannotHold) {
  ScratchFolder root;
  const Text path = root / u"uninstall.dat";
  const std::vector<Text> lines = {u"Program=Addon", u"Delete;C:\\Spiele\\Přerov\\Łódź.txt", u"Delete;C:\\Zäune.txt"};
  SaveScriptFile(lines, path);
  const std::string bytes = ReadBytes(path);
  // The code page would have written "?" for ř, Ł and ź: the file is UTF-8
  // with its mark instead.
  EXPECT_EQ(bytes.substr(0, 3), "\xEF\xBB\xBF");
  EXPECT_EQ(bytes.find('?'), std::string::npos);
  EXPECT_EQ(LoadScriptFile(path), lines);
}

TEST(ScriptFile, ReplacesAnEarlierScriptInFull) {
  ScratchFolder root;
  const Text path = root / u"uninstall.dat";
  SaveScriptFile({u"Program=Erste", u"Delete;C:\\a.txt", u"Delete;C:\\b.txt"}, path);
  SaveScriptFile({u"Program=Zweite"}, path);
  EXPECT_EQ(ReadBytes(path), "Program=Zweite\r\n");
  // No temporary file stays behind.
  EXPECT_EQ(SnapshotTree(root.Path()).size(), 1u);
}

TEST(ScriptFile, SaveErrorsNameTheFileAndKeepTheOldScript) {
  ScratchFolder root;
  // The folder does not exist.
  try {
    SaveScriptFile({u"Program=A"}, root / u"fehlt\\uninstall.dat");
    FAIL() << "no error raised";
  } catch (const AppError& e) {
    EXPECT_NE(e.Message().find(u"fehlt\\uninstall.dat"), Text::npos);
    EXPECT_NE(e.Message().find(u"kann nicht erstellt werden"), Text::npos);
  }

  // The old script is held open without sharing: it cannot be replaced,
  // and it keeps its content.
  const Text path = root / u"uninstall.dat";
  WriteBytes(path, "Program=Alt\r\n");
  {
    win::UniqueHandle lock(CreateFileW(W(path), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(lock);
    EXPECT_THROW(SaveScriptFile({u"Program=Neu"}, path), AppError);
  }
  EXPECT_EQ(ReadBytes(path), "Program=Alt\r\n");
  EXPECT_EQ(SnapshotTree(root.Path()).size(), 1u);
}

TEST(ScriptFile, LoadErrors) {
  ScratchFolder root;
  const Text path = root / u"uninstall.dat";
  EXPECT_FALSE(ScriptFileExists(path));
  EXPECT_THROW(LoadScriptFile(path), AppError);

  WriteBytes(path, "Program=A\r\nDelete;C:\\x\r\n");
  EXPECT_TRUE(ScriptFileExists(path));
  {
    win::UniqueHandle lock(CreateFileW(W(path), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(lock);
    try {
      LoadScriptFile(path);
      FAIL() << "no error raised";
    } catch (const AppError& e) {
      EXPECT_NE(e.Message().find(path), Text::npos);
    }
  }
  EXPECT_EQ(LoadScriptFile(path).size(), 2u);

  // A folder of that name is no script.
  MakeFolder(root / u"ordner.dat");
  EXPECT_FALSE(ScriptFileExists(root / u"ordner.dat"));
}

TEST(ScriptFile, ReadsEveryEncodingAndLineBreak) {
  ScratchFolder root;
  const Text path = root / u"uninstall.dat";
  const std::vector<Text> lines = {u"Program=Addon", u"Delete;C:\\Zäune\\ß.txt", u"rmDir;C:\\Zäune\\"};
  const Text text = u"Program=Addon\r\nDelete;C:\\Zäune\\ß.txt\nrmDir;C:\\Zäune\\\r";
  std::string le = "\xFF\xFE", be = "\xFE\xFF";
  for (char16_t c : text) {
    le += static_cast<char>(c & 0xFF);
    le += static_cast<char>(c >> 8);
    be += static_cast<char>(c >> 8);
    be += static_cast<char>(c & 0xFF);
  }
  std::string ansi;
  ASSERT_TRUE(EncodeCodePage(text, GetACP(), ansi));
  for (const std::string& bytes : {std::string("\xEF\xBB\xBF") + TextToUtf8(text), le, be, ansi}) {
    WriteBytes(path, bytes);
    EXPECT_EQ(LoadScriptFile(path), lines);
  }
}

}  // namespace
