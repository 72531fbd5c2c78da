// An installation recorded the way the setup records it, saved, then
// replayed: the machine must be as before, but for the script itself, which
// no record names and which therefore keeps its folder.
#include <gtest/gtest.h>

#include "system/Registry.h"
#include "text/PathText.h"
#include "record/UninstallScript.h"
#include "support/ReplayFixture.h"
#include "UninstallRun.h"
#include "text/Text.win.h"

namespace {

using namespace replaytest;
using uninstall::RunUninstall;

struct Entry {
  Text Relative;  // below the game folder
  std::string Content;
};

// Puts one archive entry down: missing folders recorded, an existing file
// saved under the uninstall folder and recorded as a move, a new one
// recorded for deletion before it is written.
void InstallEntry(const Text& game, const Text& uninstallFolder, const Entry& entry, UninstallScript& script) {
  const Text target = game + entry.Relative;
  const Text folder = ParentFolder(target);
  if (!IsFolder(folder)) ASSERT_TRUE(ForceDirectoriesLogged(folder, &script));
  if (IsFile(target)) {
    const Text saved = uninstallFolder + u"Save\\" + entry.Relative;
    const Text savedFolder = ParentFolder(saved);
    if (!IsFolder(savedFolder)) ASSERT_TRUE(ForceDirectoriesLogged(savedFolder, &script));
    ASSERT_TRUE(CopyFileW(W(target), W(saved), TRUE));
    script.AppendMove(target, saved);
  } else {
    script.AppendDelete(target);
  }
  SetFileAttributesW(W(target), FILE_ATTRIBUTE_NORMAL);  // extraction overwrites read-only files too
  WriteBytes(target, entry.Content);
}

TEST(UninstallRoundTrip, LeavesTheMachineAsItWas) {
  ScratchFolder root;
  const Text keyRoot = u"\\SOFTWARE\\AddonRoundTrip-" + UIntToText(GetCurrentProcessId());
  struct KeyCleanup {
    Text key;
    ~KeyCleanup() { RemoveKeyTree(key.substr(1)); }
  } cleanup{keyRoot};

  // The machine before: a game folder with files of its own, a start menu,
  // a vendor key that other products share and an unrelated entry.
  const Text game = root / u"Spiel\\";
  for (const Text& f : {u"Spiel", u"Spiel\\Daten", u"Spiel\\Daten\\Leer", u"Startmen\u00FC"}) MakeFolder(root / f);
  WriteBytes(game + u"game.exe", "game");
  WriteBytes(game + u"Daten\\alt.txt", "original");
  WriteBytes(game + u"Daten\\schreibgesch\u00FCtzt.txt", "original ro");
  SetFileAttributesW(W(game + u"Daten\\schreibgesch\u00FCtzt.txt"), FILE_ATTRIBUTE_READONLY);
  SetValue(keyRoot.substr(1) + u"\\Firma\\Anderes", u"Wert", u"bleibt");
  SetValue(keyRoot.substr(1) + u"\\Uninstall\\Fremd", u"DisplayName", u"Fremd");
  const auto treeBefore = SnapshotTree(root.Path());
  const auto registryBefore = SnapshotRegistry(keyRoot.substr(1));
  ASSERT_EQ(registryBefore.size(), 7u);

  // The installation.
  const Text uninstallFolder = game + u"Addon\\Uninstall\\";
  UninstallScript script;
  script.Append(u"Program=Addon [Version=1.3,  Windows=10]");
  script.Append(u"Quelle=D:\\setup.exe");
  script.Append(u"Destination=" + uninstallFolder);
  ASSERT_TRUE(ForceDirectoriesLogged(uninstallFolder, &script));
  const Entry entries[] = {
      {u"Daten\\Neu\\a.txt", "a"},
      {u"Daten\\Neu\\Tief\\b.txt", "b"},
      {u"Daten\\alt.txt", "vom Addon"},
      {u"Daten\\schreibgesch\u00FCtzt.txt", "vom Addon ro"},
      {u"Daten\\Leer\\c.txt", "c"},
      {u"oben.txt", "oben"},
      {u"Z\u00E4une P\u0159erov\\\u00D6l.txt", "umlaut"},
  };
  for (const Entry& e : entries) InstallEntry(game, uninstallFolder, e, script);
  SetFileAttributesW(W(game + u"Daten\\schreibgesch\u00FCtzt.txt"), FILE_ATTRIBUTE_READONLY);

  WriteBytes(uninstallFolder + u"uninstall.exe", "uninstaller");
  script.AppendRenDel(uninstallFolder + u"uninstall.exe");
  const Text entryKey = keyRoot + u"\\Uninstall\\Addon\\";
  for (const Text& name : {u"DisplayName", u"UninstallString", u"Publisher"}) {
    ASSERT_TRUE(WriteRegString(entryKey, name, u"Addon " + name));
    script.AppendDelRegValue(entryKey + name);
  }
  script.AppendDelRegKey(entryKey);

  const Text group = root / u"Startmen\u00FC\\Addon Gruppe\\";
  ASSERT_TRUE(ForceDirectoriesLogged(group, &script));
  script.AppendDelete(group + u"Handbuch.lnk");
  WriteBytes(group + u"Handbuch.lnk", "link");

  const Text productKey = keyRoot + u"\\Firma\\Produkt\\\\";
  ASSERT_TRUE(WriteRegString(productKey, u"InstallPath", game));
  script.AppendDelRegValue(productKey + u"InstallPath");
  script.AppendDelRegKey(productKey);
  script.AppendDelRegKey(keyRoot + u"\\Firma\\Produkt\\");
  SaveScriptFile(script.Lines(), uninstallFolder + u"uninstall.dat");

  // The installation did change the machine.
  EXPECT_EQ(ReadBytes(game + u"Daten\\alt.txt"), "vom Addon");
  EXPECT_TRUE(IsFile(game + u"Z\u00E4une P\u0159erov\\\u00D6l.txt"));
  EXPECT_EQ(ReadRegString(productKey, u"InstallPath"), game);
  EXPECT_NE(SnapshotRegistry(keyRoot.substr(1)), registryBefore);

  // The roots of this installation: the real ones lie elsewhere.
  uninstall::UninstallScope scope;
  scope.Roots.Folders = {game, group};
  scope.Roots.SaveFolder = uninstallFolder;
  scope.Roots.RegistryKeys = {keyRoot + u"\\Firma\\Produkt", entryKey};
  RecordingView view;
  RunUninstall(uninstallFolder, u"Uninstall.dat", view, scope);
  EXPECT_TRUE(view.warnings.empty());
  EXPECT_TRUE(view.success);

  auto expectedTree = treeBefore;
  expectedTree[u"Spiel\\Addon\\"] = "<folder>";
  expectedTree[u"Spiel\\Addon\\Uninstall\\"] = "<folder>";
  expectedTree[u"Spiel\\Addon\\Uninstall\\uninstall.dat"] = ReadBytes(uninstallFolder + u"uninstall.dat");
  EXPECT_EQ(SnapshotTree(root.Path()), expectedTree);
  EXPECT_EQ(SnapshotRegistry(keyRoot.substr(1)), registryBefore);
}

}  // namespace
